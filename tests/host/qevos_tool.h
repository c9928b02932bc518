// Runs the qevos tool the way a user does, for the tests of its commands.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace qevos::testing {

struct Command {
    int status;
    std::string output;  // standard output and standard error together
};

// A shell command: its exit status (-1 when it did not exit) and output, both streams.
inline Command shell_command(const std::string &command) {
    FILE *p = ::popen((command + " 2>&1").c_str(), "r");
    Command result{-1, {}};
    if (p == nullptr) return result;
    char chunk[4096];
    for (size_t n; (n = ::fread(chunk, 1, sizeof chunk, p)) > 0;) result.output.append(chunk, n);
    const int status = ::pclose(p);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// `qevos ARGS` through the shell, after `before` (a command that runs it, such as
// `timeout`).
inline Command qevos_command(const std::string &args, const std::string &before = "") {
    return shell_command(before + std::string(QEVOS_BIN_DIR) + "/qevos " + args);
}

}  // namespace qevos::testing
