// The subcommands of qevos: one row each.
#pragma once

#include <span>
#include <string_view>

#include "cli.h"

namespace qevos::tool {

struct Command {
    std::string_view name;
    std::string_view summary;
    // Declares the subcommand's options and arguments on `app` and returns what it
    // does with them once the command line is accepted.
    Action (*define)(CLI::App &app);
};

std::span<const Command> commands();

Action define_run(CLI::App &app);
Action define_info(CLI::App &app);
Action define_check(CLI::App &app);
Action define_desktop(CLI::App &app);
Action define_services(CLI::App &app);

}  // namespace qevos::tool
