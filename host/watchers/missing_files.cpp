/*
 * Counts path-taking service calls that failed with ENOENT and keeps the first path missed.
 */
#include "missing_files.h"

#include <qevos/abi.h>

#include "kernel.h"

namespace qevos {

// Paths are shown up to this many bytes.
constexpr size_t kPathLimit = 256;

void MissingFiles::service_left(Process &p, const ServiceCall &c) {
    if (c.result != fail(QEVOS_ENOENT) || c.injected) return;
    const ServiceRow *row = p.kernel.services().find(c.number);
    if (row == nullptr || row->args[0] != ArgKind::Str) return;
    // Only the first miss reads its path; later ones are just counted.
    if (count_++ > 0) return;
    first_ = p.memory.peek(c.ebx, kPathLimit);
    first_.resize(first_.find('\0') == std::string::npos ? first_.size() : first_.find('\0'));
}

}  // namespace qevos
