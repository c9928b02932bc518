// The kernel as a library: run an image with any argument vector, scripted results
// and traces, and look at everything that crossed the boundary afterwards. The run is
// served by the kernel's own service table, and traced when the options ask for it.
#pragma once

#include <filesystem>

#include "run_options.h"

namespace qevos {

RunResult run_image(const std::filesystem::path &image, const RunOptions &options);

}  // namespace qevos
