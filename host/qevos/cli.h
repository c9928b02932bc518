// What every qevos subcommand's command line has in common: the layout of its help,
// --version, and how a mistake in it is reported. The parsing itself is CLI11's, so
// every option takes `--opt value` and `--opt=value` and `--` ends the options.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>

namespace qevos::tool {

// What a subcommand does once its whole command line has been accepted: its exit
// status. Nothing is created, read or written before then.
using Action = std::function<int()>;

// The text `app` shows as its help: `text` begins with the usage line and goes on
// with what the command does; its options and subcommands follow, one per line (a
// description may hold several lines), then `footer`.
void describe(CLI::App &app, std::string_view text, std::string_view footer = {});

// An option's value that cannot be used: reported as `OPTION: expected ...`.
[[noreturn]] void refuse(std::string_view option, const std::string &why);

// Reports a mistake in the command line of `app`: one line naming it, the usage line
// of the command; 2, the exit status for it.
int usage_error(const CLI::App &app, const std::string &message);
// The mistake of a command that has subcommands and was given none.
int no_command(const CLI::App &app);

// Parses the command line with `app` and, once it is accepted, calls `run`. --help and
// --version print and exit 0; a mistake prints one line naming it, the usage line of
// the command it belongs to, and exits 2. With no arguments at all it shows the help on
// stderr and exits 2.
int parse_and_run(CLI::App &app, int argc, const char *const *argv,
                  const std::function<int()> &run);

}  // namespace qevos::tool
