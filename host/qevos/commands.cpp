/*
 * Keeps every subcommand of qevos in one table, each row giving a name, a one-line summary and the
 * function that declares its options; commands() hands the table out in row order for main to
 * register.
 */
#include "commands.h"

namespace qevos::tool {

namespace {
const Command kCommands[] = {
    {"run", "run an image in the kernel", define_run},
    {"info", "show what an image's command and package records say", define_info},
    {"check", "check an image's layout and its metadata records", define_check},
    {"desktop", "show the tiling desktop, or write the default one to a file", define_desktop},
    {"services", "list the kernel's services: number, arguments, what each does", define_services},
};
}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace qevos::tool
