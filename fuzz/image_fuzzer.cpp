// The loader on any bytes: it either refuses them with a reason or gives segments
// that lie where it promises (above the first page, below the stack, in order, within
// the memory limit, their file bytes no more than their size).
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "elf_image.h"

namespace {

constexpr uint32_t kLimit = 0xC0000000u - (1u << 20);

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const auto result = qevos::parse_image(file, kLimit);
    if (const auto *error = std::get_if<qevos::ImageError>(&result)) {
        require(error->exit_code == 126 && !error->reason.empty());
        return 0;
    }
    const qevos::Image &image = std::get<qevos::Image>(result);
    require(!image.segments.empty() && image.segments.size() <= 3);
    require(image.entry == image.segments.front().vaddr);
    uint64_t previous_end = qevos::kPageSize, total = 0;
    for (const qevos::Segment &s : image.segments) {
        const uint64_t end = uint64_t{s.vaddr} + s.memsz;
        require(s.memsz > 0 && s.bytes.size() <= s.memsz);
        require(s.vaddr % qevos::kPageSize == 0 && s.vaddr >= previous_end && end <= kLimit);
        previous_end = (end + qevos::kPageSize - 1) / qevos::kPageSize * qevos::kPageSize;
        total += previous_end - s.vaddr;
    }
    require(total <= qevos::kMaxSegmentBytes);
    return 0;
}
