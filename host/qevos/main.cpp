// qevos: runs images of the system on this machine and reads their records.
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char **argv) {
    using namespace qevos::tool;
    CLI::App app("", "qevos");
    describe(app,
             "usage: qevos COMMAND [OPTIONS] [ARGS]\n"
             "\n"
             "Runs images of the system on this machine and reads their records.",
             "Run 'qevos COMMAND --help' for the options of a command.");
    app.require_subcommand(0, 1);
    // Pairs each subcommand's parser with the action its define function returned, in table order.
    std::vector<std::pair<const CLI::App *, Action>> actions;
    for (const Command &c : commands()) {
        CLI::App *sub = app.add_subcommand(std::string(c.name), std::string(c.summary));
        // define sees only its own subcommand, so each command's options are declared on that
        // subcommand alone.
        actions.emplace_back(sub, c.define(*sub));
    }
    // 'qevos help' is 'qevos --help'.
    app.add_subcommand("help")->group("")->parse_complete_callback(
        [] { throw CLI::CallForHelp(); });
    // After a successful parse, the first subcommand marked as parsed runs its action; when none
    // was given, no_command decides the result.
    return parse_and_run(app, argc, argv, [&] {
        for (const auto &[sub, action] : actions)
            if (sub->parsed()) return action();
        return no_command(app);
    });
}
