#include "cli.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace qevos::tool {
namespace {

// Where descriptions begin, counted from the two spaces of indent.
constexpr size_t kOptionColumn = 24;
constexpr size_t kCommandColumn = 10;

// The usage lines: the text up to its first blank line.
std::string usage_lines(std::string_view text) {
    return std::string(text.substr(0, text.find("\n\n")));
}

// One row of a list: the label, then the description's lines in a column of their own.
std::string row(const std::string &label, std::string_view description, size_t column) {
    std::string out = "  " + label;
    bool first = true;
    while (true) {
        const size_t end = description.find('\n');
        const std::string_view line = description.substr(0, end);
        if (first && label.size() + 1 > column)
            out += "\n" + std::string(2 + column, ' ');
        else if (first)
            out += std::string(column - label.size(), ' ');
        else
            out += std::string(2 + column, ' ');
        out += std::string(line) + "\n";
        first = false;
        if (end == std::string_view::npos) break;
        description.remove_prefix(end + 1);
    }
    return out;
}

// `-h, --help`, `--timeout SECONDS`, and for a flag that may carry a value only
// after '=' (it never takes the next argument), `--trace[=FILE]`.
std::string option_label(const CLI::Option &opt) {
    std::string out;
    for (const std::string &s : opt.get_snames()) out += (out.empty() ? "-" : ", -") + s;
    for (const std::string &l : opt.get_lnames()) out += (out.empty() ? "--" : ", --") + l;
    const std::string type = opt.get_type_name();
    if (opt.get_expected_max() == 0 && !type.empty())
        out += "[=" + type + "]";
    else if (opt.get_expected_min() > 0 && !type.empty())
        out += " " + type;
    return out;
}

// Each command's help is its own text around the lists the parser knows; the
// description CLI11 keeps is the one-line summary its parent lists.
class Help : public CLI::Formatter {
  public:
    Help(std::string_view text, std::string_view footer) : text_(text), footer_(footer) {}
    const std::string &text() const { return text_; }

    std::string make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const override {
        std::string out = text_;
        if (!out.ends_with('\n')) out += '\n';
        std::string commands;
        for (const CLI::App *sub : app->get_subcommands({}))
            if (!sub->get_group().empty())
                commands += row(sub->get_name(), sub->get_description(), kCommandColumn);
        if (!commands.empty()) out += "\nCommands:\n" + commands;
        // Help and version come last: what is particular to the command comes first.
        std::vector<const CLI::Option *> options, general;
        for (const CLI::Option *opt : app->get_options()) {
            if (opt->get_positional() || opt->get_group().empty()) continue;
            (opt == app->get_help_ptr() || opt == app->get_version_ptr() ? general : options)
                .push_back(opt);
        }
        options.insert(options.end(), general.begin(), general.end());
        if (!options.empty()) {
            out += "\nOptions:\n";
            for (const CLI::Option *opt : options)
                out += row(option_label(*opt), opt->get_description(), kOptionColumn);
        }
        if (!footer_.empty()) out += "\n" + footer_ + (footer_.ends_with('\n') ? "" : "\n");
        return out;
    }

  private:
    std::string text_;
    std::string footer_;
};

std::string help_text(const CLI::App &app) {
    return app.get_formatter()->make_help(&app, "", CLI::AppFormatMode::Normal);
}

std::string usage_line(const CLI::App &app) {
    const auto *help = dynamic_cast<const Help *>(app.get_formatter().get());
    return help == nullptr ? std::string() : usage_lines(help->text());
}

// "qevos run", "qevos desktop init": how the command names itself in its messages.
std::string command_path(const CLI::App &app) {
    std::string path = app.get_name();
    for (const CLI::App *p = app.get_parent(); p != nullptr; p = p->get_parent())
        path = p->get_name() + " " + path;
    return path;
}

// The deepest subcommand the parser reached: a mistake belongs to it.
const CLI::App &reached(const CLI::App &app) {
    const CLI::App *at = &app;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
    return *at;
}

std::string command_names(const CLI::App &app) {
    std::string names;
    for (const CLI::App *sub : app.get_subcommands({}))
        if (!sub->get_group().empty()) names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

std::string after(const std::string &text, std::string_view marker) {
    const size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

// CLI11's words for a mistake, made to name the thing and what was expected.
std::string explain(const CLI::App &app, const CLI::ParseError &e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr) {
        // The first of them as typed (CLI11's message lists them last first).
        const std::vector<std::string> left = app.remaining();
        std::string extra = after(what, ": ");
        extra = left.empty() ? extra.substr(extra.rfind(' ') + 1) : left.front();
        if (extra.starts_with('-') && extra != "-") return "unknown option '" + extra + "'";
        if (!app.get_subcommands({}).empty() && app.get_subcommands().empty())
            return "unknown command '" + extra + "' (" + command_names(app) + ")";
        return "unexpected argument '" + extra + "'";
    }
    if (dynamic_cast<const CLI::RequiredError *>(&e) != nullptr && what.ends_with(" is required"))
        return "no " + what.substr(0, what.size() - 12) + " given";
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr) {
        // "--trace-json: 1 required FILE missing"
        const size_t colon = what.find(':');
        const std::string type = after(what, " required ");
        if (colon != std::string::npos && type.ends_with(" missing"))
            return what.substr(0, colon) + ": expected " + type.substr(0, type.size() - 8);
        // "--no-sleep: too many arguments" and the like: a flag given a value.
    }
    return what;
}

}  // namespace

void describe(CLI::App &app, std::string_view text, std::string_view footer) {
    app.formatter(std::make_shared<Help>(text, footer));
    app.set_help_flag("-h,--help", "show this help");
    app.set_version_flag("--version", std::string("qevos ") + QEVOS_VERSION,
                         "show the version of qevos");
}

int usage_error(const CLI::App &app, const std::string &message) {
    const std::string path = command_path(app);
    std::fprintf(stderr, "%s: %s\n%s (see '%s --help')\n", path.c_str(), message.c_str(),
                 usage_line(app).c_str(), path.c_str());
    return 2;
}

int no_command(const CLI::App &app) {
    return usage_error(app, "expected a command: " + command_names(app));
}

void refuse(std::string_view option, const std::string &why) {
    throw CLI::ValidationError(std::string(option), why);
}

int parse_and_run(CLI::App &app, int argc, const char *const *argv,
                  const std::function<int()> &run) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // A hidden subcommand ('qevos help') shows its parent's help.
        const CLI::App *at = &reached(app);
        if (at->get_group().empty() && at->get_parent() != nullptr) at = at->get_parent();
        std::fputs(help_text(*at).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError &e) {
        const CLI::App &at = reached(app);
        return usage_error(at, explain(at, e));
    }
    // Nothing at all: the whole help, as a reminder of what there is.
    if (argc <= 1) {
        std::fputs(help_text(app).c_str(), stderr);
        return 2;
    }
    return run();
}

}  // namespace qevos::tool
