// qevos run [OPTIONS] IMAGE [ARG...]
#include "run.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "check.h"
#include "commands.h"
#include "coverage_file.h"
#include "fault_report.h"
#include "files.h"
#include "gdb_server.h"
#include "missing_files.h"
#include "profile.h"
#include "services.h"
#include "trace.h"

namespace qevos::tool {
namespace {

constexpr std::string_view kRunText =
    "usage: qevos run [OPTIONS] IMAGE [ARG...]\n"
    "\n"
    "Runs IMAGE in the kernel with the arguments IMAGE ARG...; exits with the low 8 bits\n"
    "of its status, or 123 (deadlock: every process waits for another), 124 (time-out),\n"
    "126 (not runnable), 127 (no such image),\n"
    "132 (invalid instruction), 133 (an interrupt other than 0x80 or a halt),\n"
    "136 (divide error), 139 (memory fault),\n"
    "128 + N when stopped by signal N: 130 (SIGINT), 143 (SIGTERM), 129 (SIGHUP).\n"
    "A run stopped by a signal or a time-out still cleans up: its processes are\n"
    "stopped, unfinished file streams discarded, the scratch root removed and output\n"
    "flushed; a second signal meanwhile kills at once.\n"
    "A root, desktop, trace or coverage file that cannot be used stops the run before\n"
    "the image starts with one message and 126; nothing is written to any of them\n"
    "before the command line is accepted and the image loaded. A desktop, a profile or\n"
    "a coverage file that cannot be written after the run is reported, and turns a\n"
    "status of 0 into 125.\n"
    "A fault is reported with the function and source line where it happened (when the\n"
    "image keeps its symbols and line information), the registers and a backtrace, for\n"
    "every process of the run; so is abort() (status 1) and a failed new, and a\n"
    "time-out or a signal names where each process still running was.\n"
    "Options end at IMAGE or at '--': what follows is the image's.";

// Ctrl-C, kill and a closed terminal stop the run the way a time-out does, so that
// the scratch root, unfinished file streams and buffered output are dealt with before
// qevos exits. The handler only asks (StopRequest::request is safe in a handler) and
// gives the signals back their default action: a second one kills at once.
constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};
std::atomic<StopRequest *> handler_stop{nullptr};
std::array<std::atomic<bool>, kStopSignals.size()> handler_installed{};

extern "C" void on_stop_signal(int signal) {
    const int saved = errno;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (size_t i = 0; i < kStopSignals.size(); ++i)
        if (handler_installed[i]) ::sigaction(kStopSignals[i], &default_action, nullptr);
    if (StopRequest *stop = handler_stop.load()) stop->request(signal);
    errno = saved;
}

// While it lives, the stop signals request a stop of the run on `stop`. A signal the
// tool was started with ignored (by nohup, or as a background job) stays ignored.
class StopOnSignals {
  public:
    explicit StopOnSignals(StopRequest &stop) {
        handler_stop = &stop;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
        for (size_t i = 0; i < kStopSignals.size(); ++i) {
            ::sigaction(kStopSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler == SIG_IGN) continue;
            handler_installed[i] = true;
            ::sigaction(kStopSignals[i], &action, nullptr);
        }
    }
    ~StopOnSignals() {
        for (size_t i = 0; i < kStopSignals.size(); ++i) {
            if (!handler_installed[i]) continue;
            handler_installed[i] = false;
            ::sigaction(kStopSignals[i], &previous_[i], nullptr);
        }
        handler_stop = nullptr;
    }
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;

  private:
    std::array<struct sigaction, kStopSignals.size()> previous_{};
};

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr const char *kInjectForm = "SERVICE:retval=N[:when=K[+]]";

// SERVICE:retval=N[:when=K[+]]; what is wrong with it in `error`.
std::optional<Injection> parse_injection(std::string_view spec, std::string &error) {
    const size_t colon = spec.find(':');
    const std::string_view service = spec.substr(0, colon);
    const auto expected = [&](const std::string &why) {
        error =
            std::string("expected ") + kInjectForm + ", got '" + std::string(spec) + "': " + why;
        return std::nullopt;
    };
    Injection inj;
    if (const auto number = parse_number<uint32_t>(service)) {
        inj.service = *number;
    } else if (const ServiceRow *row = find_service(service)) {
        inj.service = row->number;
    } else if (const size_t eq = service.find('='); eq != std::string_view::npos) {
        // read=-5: the service and its first field run together.
        return expected("a ':' after the service, as in '" + std::string(service.substr(0, eq)) +
                        ":retval=" + std::string(service.substr(eq + 1)) + "'");
    } else {
        return expected("no service '" + std::string(service) + "' ('qevos services' lists them)");
    }
    if (inj.service == 2) {
        error = "_exit cannot be injected: it never returns";
        return std::nullopt;
    }
    bool have_retval = false;
    std::string_view rest = colon == std::string_view::npos ? "" : spec.substr(colon + 1);
    while (!rest.empty()) {
        const size_t next = rest.find(':');
        const std::string_view item = rest.substr(0, next);
        rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
        if (item.starts_with("retval=")) {
            const auto v = parse_number<int32_t>(item.substr(7));
            if (!v) return expected("retval must be a 32-bit integer");
            inj.retval = *v;
            have_retval = true;
        } else if (item.starts_with("when=")) {
            std::string_view k = item.substr(5);
            if (k.ends_with('+')) {
                inj.and_later = true;
                k.remove_suffix(1);
            }
            const auto v = parse_number<uint32_t>(k);
            if (!v || *v == 0) return expected("when must be K or K+ with K from 1");
            inj.when = *v;
        } else {
            return expected("unknown field '" + std::string(item) + "'");
        }
    }
    if (!have_retval) return expected("no retval=N");
    return inj;
}

// --trace-services: every word a service or a class; the services as bits.
std::bitset<256> parse_service_list(const std::string &list) {
    std::bitset<256> chosen;
    std::string_view rest = list;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        const std::vector<const ServiceRow *> rows = select_services(word);
        if (rows.empty())
            refuse("--trace-services",
                   word.empty()
                       ? "expected a service or a class, got an empty name in '" + list + "'"
                       : "no service or class '" + std::string(word) + "' (classes: " +
                             service_class_names() + "; 'qevos services' lists the services)");
        for (const ServiceRow *row : rows) chosen.set(row->number);
        if (comma == std::string_view::npos) return chosen;
        rest.remove_prefix(comma + 1);
    }
}

// The longest time-out a run takes: a day.
constexpr double kMaxTimeoutSeconds = 86400;

// What the command line asks for, checked; nothing is opened yet.
struct RunRequest {
    RunOptions options;
    std::string trace;  // "-" (or empty) for stderr
    bool tracing = false;
    std::string trace_json;
    bool summary = false;
    std::optional<std::string> profile;
    std::optional<std::string> coverage;
    std::string gdb;  // [HOST:]PORT, "-" for the default address
    std::optional<GdbAddress> gdb_address;
    std::optional<std::string> gdb_image;  // the image file's name, no directory
    std::vector<std::string> command;      // IMAGE ARG...
    // --check, and the status --check-exit-code gives a run that reported a problem.
    bool check = false;
    std::optional<int> check_exit_code;
};

// An option whose value names a file or a directory, which cannot be empty.
template <class Target>
void add_path_option(CLI::App &app, const std::string &name, Target &target,
                     const std::string &type, const std::string &description) {
    app.add_option_function<std::string>(
           name,
           [&target, name, type](const std::string &path) {
               if (path.empty()) refuse(name, "expected " + type + ", got an empty name");
               target = path;
           },
           description)
        ->type_name(type);
}

// What is wrong with a file the run writes once it is over: its directory must exist
// and it must not be one. Checked before the run; nothing is created until it is over.
std::optional<std::string> output_file_problem(const std::string &file) {
    if (file.empty()) return "expected FILE, got an empty name";
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    if (!dir.empty() && !std::filesystem::is_directory(dir))
        return "no directory '" + dir.string() + "'";
    if (std::filesystem::is_directory(file))
        return "expected FILE, got the directory '" + file + "'";
    return std::nullopt;
}

void add_output_option(CLI::App &app, const std::string &name, std::optional<std::string> &target,
                       const std::string &description) {
    app.add_option_function<std::string>(
           name,
           [&target, name](const std::string &file) {
               if (const auto problem = output_file_problem(file)) refuse(name, *problem);
               target = file;
           },
           description)
        ->type_name("FILE");
}

// The options of `qevos run`, one statement each, in the order the help lists them.
// A value is checked when the whole command line has been read; the refusal names the
// option and what it expected.
void add_options(CLI::App &app, RunRequest &r) {
    app.add_flag("--trace{-}", r.trace,
                 "one line per service call on stderr, or in FILE (given\n"
                 "only as --trace=FILE: the next argument stays the image)")
        ->type_name("FILE");
    add_path_option(app, "--trace-json", r.trace_json, "FILE",
                    "one JSON object per service call in FILE");
    // What the traces show and the summary, in one block.
    app.add_option_function<std::string>(
           "--trace-services",
           [&r](const std::string &list) { r.options.trace_services = parse_service_list(list); },
           "trace only these services: names, numbers or classes\n"
           "(file, process, pipe, console, memory, desktop, ...;\n"
           "'qevos services' lists them), comma-separated; traces\n"
           "on stderr when no other trace or summary is asked for")
        ->type_name("LIST");
    app.add_flag("--trace-time", r.options.trace_time,
                 "start each trace line with the seconds since the run\n"
                 "began and end it with the call's duration: <0.000012>");
    app.add_flag("--summary", r.summary,
                 "at the end, on stderr, a table of the calls of each\n"
                 "service: count, errors, total and mean time, the most\n"
                 "time first; with or without a trace");
    app.add_option_function<std::vector<std::string>>(
           "--inject",
           [&r](const std::vector<std::string> &specs) {
               for (const std::string &spec : specs) {
                   std::string error;
                   const auto inj = parse_injection(spec, error);
                   if (!inj) refuse("--inject", error);
                   r.options.injections.push_back(*inj);
               }
           },
           "calls of SERVICE (number or name) return N without being\n"
           "performed: every call, the K-th, or the K-th and later;\n"
           "may be given more than once")
        ->type_name(kInjectForm)
        // One rule each time it is given: the argument after it stays the image.
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::string>(
           "--timeout",
           [&r](const std::string &text) {
               const auto seconds = parse_number<double>(text);
               if (!seconds || !(*seconds > 0) || *seconds > kMaxTimeoutSeconds)
                   refuse("--timeout",
                          "expected a number of seconds above 0 and at most 86400, got '" + text +
                              "'");
               r.options.timeout =
                   std::chrono::milliseconds(static_cast<long>(std::ceil(*seconds * 1000)));
           },
           "stop an image still running after SECONDS, with every\n"
           "process it started; without it a run takes as long as\n"
           "it takes (Ctrl-C stops it)")
        ->type_name("SECONDS");
    app.add_flag("--count-instructions", r.options.count_instructions,
                 "print the number of instructions executed on stderr\n"
                 "(by every process of the run)");
    app.add_flag("--no-sleep", r.options.no_sleep, "usleep and sleep return at once, for tests");
    add_path_option(app, "--root", r.options.root, "DIR",
                    "the image sees DIR as /; without it an empty scratch\n"
                    "directory, removed at exit");
    add_path_option(app, "--desktop", r.options.desktop, "FILE",
                    "load the desktop from FILE (JSON, see 'qevos desktop\n"
                    "--help') and, when the image changed it, write the new\n"
                    "state back atomically at the end; without it the\n"
                    "built-in default desktop");
    add_output_option(app, "--profile", r.profile,
                      "write an instruction profile of every process to FILE\n"
                      "(the call-graph profile format of callgrind_annotate and\n"
                      "kcachegrind): per function and source line, with calls\n"
                      "and what they cost; written, whole, once the image ran");
    add_output_option(app, "--coverage", r.coverage,
                      "add the line and function counts of every image that\n"
                      "ran (children too; lines of its -g line table never\n"
                      "reached count 0) to the tracefile FILE (lcov's format,\n"
                      "for genhtml), made when missing; replaced whole,\n"
                      "atomically, once the image ran. QEVOS_COVERAGE=FILE in\n"
                      "the environment does the same (a test suite run whole)");
    CLI::Option *gdb =
        app.add_flag("--gdb{-}", r.gdb,
                     "serve the GDB remote protocol on HOST:PORT (default\n"
                     "127.0.0.1:1234, given only as --gdb=...; port 0 takes a\n"
                     "free one): the run waits at its start for 'gdb IMAGE\n"
                     "-ex \"target remote :PORT\"', which debugs the first\n"
                     "process (or see --gdb-image); no time-out\n"
                     "unless --timeout is given, and time held stopped by gdb\n"
                     "never counts; a kill from gdb ends the run with 137")
            ->type_name("[HOST:]PORT")
            ->check([&r](const std::string &text) {
                std::string error;
                r.gdb_address = parse_gdb_address(text == "-" ? "" : text, error);
                return r.gdb_address ? std::string() : "expected [HOST:]PORT: " + error;
            });
    app.add_option_function<std::string>(
           "--gdb-image",
           [&r](const std::string &name) {
               if (name.empty() || name == "." || name == ".." ||
                   name.find('/') != std::string::npos)
                   refuse("--gdb-image",
                          "expected the name of an image file (its last path component), got '" +
                              name + "'");
               r.gdb_image = name;
           },
           "with --gdb: serve gdb the first process started from an\n"
           "image file named NAME (the first process too, if its\n"
           "file is so named); the others run as without gdb. gdb\n"
           "connects at the start and sees that process not started\n"
           "yet; breakpoints set then hold once it starts; if it\n"
           "never does, gdb hears that the run exited")
        ->type_name("NAME")
        ->needs(gdb);
    app.add_flag("--check", r.check,
                 "report each call that steps outside the library's\n"
                 "contract (a format directive it does not convert, a sign\n"
                 "for strtol, a \"w\" stream never closed, the heap used up,\n"
                 "...) once per call site, with its line, what the library\n"
                 "does instead and what to write; needs the symbol table");
    app.add_option_function<std::string>(
           "--check-exit-code",
           [&r](const std::string &text) {
               const auto n = parse_number<int>(text);
               if (!n || *n < 0 || *n > 255)
                   refuse("--check-exit-code",
                          "expected a status from 0 to 255, got '" + text + "'");
               r.check = true;
               r.check_exit_code = *n;
           },
           "with --check (implied): exit with N when a problem was\n"
           "reported and the image did not fault")
        ->type_name("N");
    app.add_option("IMAGE", r.command, "the image, then its arguments")->required();
    // The first argument that is not an option is the image; all after it are its own.
    app.positionals_at_end();
}

// Opens what the run writes, once the image is loaded: until then a mistake or an
// image that does not load leaves every file as it was.
class TraceFiles {
  public:
    explicit TraceFiles(RunRequest &r) : request_(r) {
        if (r.tracing) r.options.trace = r.trace.empty() || r.trace == "-" ? &std::cerr : &text_;
        if (!r.trace_json.empty()) r.options.trace_json = &json_;
        r.options.before_start = [this] { return open(); };
    }

  private:
    std::optional<std::string> open() {
        if (request_.options.trace == &text_ && !open_one(text_, request_.trace))
            return "--trace: cannot write '" + request_.trace + "': " + std::strerror(errno);
        if (request_.options.trace_json == &json_ && !open_one(json_, request_.trace_json))
            return "--trace-json: cannot write '" + request_.trace_json +
                   "': " + std::strerror(errno);
        return std::nullopt;
    }
    static bool open_one(std::ofstream &out, const std::string &path) {
        errno = 0;
        out.open(path);
        if (!out && errno == 0) errno = EIO;
        return static_cast<bool>(out);
    }

    RunRequest &request_;
    std::ofstream text_, json_;
};

// The profile goes to FILE only once the run is over, whole or not at all.
bool write_profile(const Profiler &profiler, const std::string &file,
                   const std::vector<std::string> &command) {
    std::string line;
    for (const std::string &word : command) line += (line.empty() ? "" : " ") + word;
    std::ostringstream text;
    profiler.write(text, line);
    const std::string bytes = std::move(text).str();
    const int rc =
        replace_host_file(file, {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()});
    if (rc == 0) return true;
    std::fprintf(stderr, "qevos: %s: cannot write the profile (%s)\n", file.c_str(),
                 error_name(rc).c_str());
    return false;
}

// The gdb server, made once the image is loaded (RunOptions::before_start): a command
// line that names no image opens no port. Until then, and without it, it hears nothing.
class GdbOnceLoaded final : public Watcher {
  public:
    std::unique_ptr<GdbServer> server;

    void process_started(Process &p) override {
        if (server) server->process_started(p);
    }
    void service_entered(Process &p, const ServiceCall &c) override {
        if (server) server->service_entered(p, c);
    }
    void service_left(Process &p, const ServiceCall &c) override {
        if (server) server->service_left(p, c);
    }
    void faulted(Process &p, const Fault &f) override {
        if (server) server->faulted(p, f);
    }
    void process_ended(Process &p) override {
        if (server) server->process_ended(p);
    }
    void run_ended(Process &p, const RunResult &r) override {
        if (server) server->run_ended(p, r);
    }
    void paused(Process &p) override {
        if (server) server->paused(p);
    }
    bool pauses_from_outside() const override { return true; }
};

// A word as the shell reads it back: quoted when it holds anything but the usual.
std::string shell_word(const std::string &word) {
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789_+-=.,/:@%") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that connects gdb: to the address it listens on, the loopback one when it
// listens on every address.
std::string gdb_command(const std::string &image, std::string where) {
    if (where.starts_with("0.0.0.0:")) where = "127.0.0.1" + where.substr(7);
    if (where.starts_with("[::]:")) where = "[::1]" + where.substr(4);
    return "gdb " + shell_word(image) + " -ex " + shell_word("target remote " + where);
}

// A bare --trace or --gdb before a value meant for it makes that value the image: the
// line to type instead, when the image did not load and the word after it is a file.
std::optional<std::string> value_taken_for_image(const RunRequest &r, bool bare_trace) {
    if (r.command.size() < 2 || !std::filesystem::is_regular_file(r.command[1]))
        return std::nullopt;
    const std::string &word = r.command[0];
    if (bare_trace)
        return "a bare --trace takes no FILE, so '" + word +
               "' was taken for the image: type --trace=" + shell_word(word) + " " +
               shell_word(r.command[1]);
    std::string error;
    if (r.gdb_address && r.gdb == "-" && parse_gdb_address(word, error))
        return "a bare --gdb takes no PORT, so '" + word +
               "' was taken for the image: type --gdb=" + shell_word(word) + " " +
               shell_word(r.command[1]);
    return std::nullopt;
}

int run(RunRequest &r) {
    RunOptions &options = r.options;
    options.record_calls = false;
    options.argv.assign(r.command.begin(), r.command.end());
    const std::string &image = r.command.front();
    TraceFiles files(r);  // opened by the run, so not const

    StopRequest stop;
    if (!stop.usable()) {
        std::fprintf(stderr, "qevos: cannot watch for signals: %s\n", std::strerror(errno));
        return kExitNotRunnable;
    }
    options.stop = &stop;
    Profiler profiler;
    if (r.profile) options.watchers.push_back(&profiler);
    // Counts are added to the tracefile there is: one that is not a tracefile stops
    // the run before it starts, and is left as it was.
    Coverage coverage;
    if (const char *file = std::getenv("QEVOS_COVERAGE"); !r.coverage && file && *file) {
        if (const auto problem = output_file_problem(file)) {
            std::fprintf(stderr, "qevos: QEVOS_COVERAGE: %s\n", problem->c_str());
            return kExitNotRunnable;
        }
        r.coverage = file;
    }
    if (r.coverage) {
        if (const auto problem = tracefile_problem(*r.coverage)) {
            std::fprintf(stderr, "qevos: --coverage: %s\n", problem->c_str());
            return kExitNotRunnable;
        }
        options.watchers.push_back(&coverage);
    }
    GdbOnceLoaded gdb;
    if (r.gdb_address) {
        options.watchers.push_back(&gdb);
        options.before_start = [&r, &gdb, &stop, &image,
                                open_files = std::move(options.before_start)] {
            std::string error;
            gdb.server = GdbServer::listen(*r.gdb_address, stop, error);
            if (!gdb.server) return std::optional<std::string>(error);
            if (r.gdb_image) {
                gdb.server->choose_image(*r.gdb_image);
                std::fprintf(stderr,
                             "qevos: gdb: listening on %s: %s (for the first process started "
                             "from an image named %s)\n",
                             gdb.server->where().c_str(),
                             gdb_command(*r.gdb_image, gdb.server->where()).c_str(),
                             r.gdb_image->c_str());
            } else {
                std::fprintf(stderr, "qevos: gdb: listening on %s: %s\n",
                             gdb.server->where().c_str(),
                             gdb_command(image, gdb.server->where()).c_str());
            }
            return open_files ? open_files() : std::nullopt;
        };
    }
    MissingFiles missing;
    if (!options.root) options.watchers.push_back(&missing);
    std::ostringstream summary;  // printed after what the run ends with
    if (r.summary) options.summary = &summary;
    // A child's report goes out as the child ends; the first process's after the run.
    FaultReport report(&std::cerr);
    options.watchers.push_back(&report);
    ContractCheck check;
    if (r.check) options.watchers.push_back(&check);
    const RunResult result = [&] {
        const StopOnSignals stop_on_signals(stop);
        return run_image(image, options);
    }();
    if (options.count_instructions) {
        // Each process's own first when there were several; the total line keeps its
        // form whatever ran, and comes last.
        if (result.processes.size() > 1)
            for (const ProcessInstructions &c : result.processes)
                std::fprintf(stderr, "qevos: pid %d (%s): %llu instructions\n", c.pid,
                             c.image.c_str(), static_cast<unsigned long long>(c.instructions));
        std::fprintf(stderr, "qevos: instructions: %llu\n",
                     static_cast<unsigned long long>(result.instructions));
    }
    // Problems found by --check come before the outcome: a null pointer given to
    // memcpy is named before the fault it leads to.
    if (r.check) check.write(stderr);
    // The first process's fault, abort or stack smash, with its registers and
    // backtrace; for a run stopped from outside, where it and the others were.
    const FaultReport::Report *details = report.report(1);
    switch (result.outcome) {
        case Outcome::Exited:
            if (details != nullptr && details->aborted)
                std::fprintf(stderr, "qevos: %s: %s\n%s", image.c_str(), details->aborted->c_str(),
                             details->details.c_str());
            break;
        case Outcome::LoadFailed:
            if (result.setup_failed) {
                std::fprintf(stderr, "qevos: %s\n", result.message.c_str());
                break;
            }
            [[fallthrough]];
        case Outcome::Faulted:
        case Outcome::TimedOut:
        case Outcome::Interrupted:
            if (details != nullptr) {
                std::fprintf(stderr, "qevos: %s: %s%s\n%s", image.c_str(), result.message.c_str(),
                             details->where.c_str(), details->details.c_str());
                if (!report.still_running().empty()) std::fprintf(stderr, "stopped with it:\n");
                for (const std::string &line : report.still_running())
                    std::fprintf(stderr, "  %s\n", line.c_str());
                break;
            }
            [[fallthrough]];
        case Outcome::Deadlocked:
            std::fprintf(stderr, "qevos: %s: %s\n", image.c_str(), result.message.c_str());
            break;
    }
    const bool profiled = !r.profile || result.outcome == Outcome::LoadFailed ||
                          write_profile(profiler, *r.profile, r.command);
    const bool covered = !r.coverage || result.outcome == Outcome::LoadFailed ||
                         add_to_tracefile(coverage, *r.coverage);
    if (result.desktop_error) std::fprintf(stderr, "qevos: %s\n", result.desktop_error->c_str());
    if (result.outcome == Outcome::LoadFailed && !result.setup_failed)
        if (const auto hint = value_taken_for_image(r, r.tracing && r.trace == "-"))
            std::fprintf(stderr, "qevos: %s\n", hint->c_str());
    if (r.summary) std::cerr << summary.str() << std::flush;
    if (missing.count() > 0 && result.outcome != Outcome::LoadFailed)
        std::fprintf(stderr,
                     "qevos: %s ran in an empty scratch directory, where '%s'%s did not exist: "
                     "give it one with --root=DIR (DIR is its /)\n",
                     image.c_str(), missing.first().c_str(),
                     missing.count() > 1
                         ? (" and " + std::to_string(missing.count() - 1) + " more").c_str()
                         : "");
    if ((result.desktop_error || !profiled || !covered) && result.exit_code() == 0)
        return kExitDesktopNotSaved;
    if (r.check_exit_code && check.reported() && result.outcome == Outcome::Exited)
        return *r.check_exit_code;
    return result.exit_code();
}

}  // namespace

Action define_run(CLI::App &app) {
    describe(app, kRunText);
    auto request = std::make_shared<RunRequest>();
    add_options(app, *request);
    const CLI::Option *trace = app.get_option("--trace");
    return [request, trace] {
        request->tracing = trace->count() > 0;
        // Choosing what a trace shows asks for one, on stderr unless it has a place.
        const RunOptions &o = request->options;
        if ((o.trace_services || o.trace_time) && request->trace_json.empty() && !request->summary)
            request->tracing = true;
        return run(*request);
    };
}

}  // namespace qevos::tool
