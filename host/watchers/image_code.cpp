/*
 * Gives the image file a process runs as one canonical path, and the span covered by its
 * file-backed executable mappings, for the watchers that count by address.
 */
#include "image_code.h"

#include <algorithm>
#include <system_error>

#include "kernel.h"

namespace qevos {

std::filesystem::path image_identity(const Process &p) {
    if (p.image_file.empty()) return {};
    std::error_code error;
    std::filesystem::path file = std::filesystem::weakly_canonical(p.image_file, error);
    // When the path cannot be made canonical, the kernel's own name for the file stands.
    return error ? p.image_file : file;
}

CodeSpan code_span(const AddressSpace &memory, uint64_t limit) {
    uint64_t low = UINT64_MAX, high = 0;
    for (const Mapping &m : memory.mappings())
        if ((m.access & kExec) != 0 && !m.anonymous) {
            low = std::min<uint64_t>(low, m.start);
            high = std::max(high, m.end());
        }
    // With no such mapping, low stays UINT64_MAX and high 0, so low >= high yields the empty span.
    if (low >= high || high - low > limit) return {};
    return {static_cast<uint32_t>(low), high - low};
}

}  // namespace qevos
