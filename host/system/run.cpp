#include "run.h"

#include "kernel.h"
#include "services.h"
#include "trace.h"

namespace qevos {

RunResult run_image(const std::filesystem::path &image, const RunOptions &options) {
    Tracer tracer(options);
    RunOptions traced = options;
    // The tracer hears of each call after every other watcher.
    if (tracer.active()) traced.watchers.push_back(&tracer);
    Kernel kernel(traced, services());
    return kernel.run(image);
}

}  // namespace qevos
