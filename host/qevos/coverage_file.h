// The tracefile `qevos run --coverage=FILE` adds a run's line and function counts to.
#pragma once

#include <optional>
#include <string>

#include "coverage.h"

namespace qevos::tool {

// What keeps FILE from being added to, or nullopt when it can be: it does not exist
// yet, or it holds a tracefile.
std::optional<std::string> tracefile_problem(const std::string &file);

// Adds the run's counts to those FILE holds (FILE is made when missing) and replaces it
// whole, atomically, while no other run adds to it. False, reported on stderr, when it
// cannot be read, holds no tracefile or cannot be written; it is then left as it was.
bool add_to_tracefile(const Coverage &coverage, const std::string &file);

}  // namespace qevos::tool
