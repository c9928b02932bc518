// Memory maps: mmap gives a process fresh zero-filled pages, anonymous and private
// to it, and munmap takes them back. The image's segments and its stack are never
// replaced or unmapped, and a process may not map more than a fixed amount.
#include <qevos/abi.h>

#include "services.h"

namespace qevos {
namespace {

// Maps lie in [kMapLow, kMapHigh): above the first 64 KiB, which stay unmapped so
// that small bad pointers keep faulting, and below 2 GiB, so that every address mmap
// answers is a positive result. The stack, at the top, is far above.
constexpr uint32_t kMapLow = 0x00010000;
constexpr uint32_t kMapHigh = 0x80000000;
// How many maps one process may have at a time; their bytes are limited by
// kMaxMappedBytes.
constexpr size_t kMaxMaps = 256;

constexpr uint32_t kProtections = QEVOS_PROT_READ | QEVOS_PROT_WRITE | QEVOS_PROT_EXEC;
constexpr uint32_t kMapFlags =
    QEVOS_MAP_SHARED | QEVOS_MAP_PRIVATE | QEVOS_MAP_FIXED | QEVOS_MAP_ANONYMOUS;

// Every refusal of mmap is -1, the value callers compare with MAP_FAILED: an error
// code would read as an address there.
constexpr int32_t kMapFailed = -1;

ServiceResult refused() { return ServiceResult::ret(kMapFailed); }

uint64_t whole_pages(uint64_t len) { return (len + kPageSize - 1) / kPageSize * kPageSize; }

bool in_map_area(uint32_t start, uint64_t size) {
    return start >= kMapLow && uint64_t{start} + size <= kMapHigh;
}

struct AnonymousUse {
    uint64_t bytes = 0;
    size_t maps = 0;
};

AnonymousUse anonymous_use(const AddressSpace &memory) {
    AnonymousUse use;
    for (const Mapping &m : memory.mappings()) {
        if (!m.anonymous) continue;
        use.bytes += m.size;
        ++use.maps;
    }
    return use;
}

}  // namespace

ServiceResult sys_mmap(Process &p, const Regs &r) {
    const uint32_t hint = r.ebx, len = r.ecx, prot = r.edx, flags = r.esi;
    const int32_t fd = static_cast<int32_t>(r.edi), offset = static_cast<int32_t>(r.ebp);
    if (len == 0 || len > kMaxMappedBytes) return refused();
    if ((prot & ~kProtections) != 0 || (flags & ~kMapFlags) != 0) return refused();
    // File-backed maps do not exist; an anonymous one names no file and no offset.
    if ((flags & QEVOS_MAP_ANONYMOUS) == 0 || fd != -1 || offset != 0) return refused();
    // Shared and private are the same here, nothing being shared with anyone, but a
    // map must say which it is.
    if (((flags & QEVOS_MAP_SHARED) != 0) == ((flags & QEVOS_MAP_PRIVATE) != 0)) return refused();

    const uint32_t size = static_cast<uint32_t>(whole_pages(len));
    const AnonymousUse use = anonymous_use(p.memory);
    if (use.bytes + size > kMaxMappedBytes || use.maps >= kMaxMaps) return refused();
    if (p.kernel.memory_in_use() + size > kMaxRunMemory) return refused();

    std::optional<uint32_t> start;
    const bool hint_usable = hint % kPageSize == 0 && in_map_area(hint, size);
    if ((flags & QEVOS_MAP_FIXED) != 0) {
        // Only where nothing is mapped yet: a fixed map never replaces anything.
        if (!hint_usable || !p.memory.is_free(hint, size)) return refused();
        start = hint;
    } else if (hint != 0 && hint_usable && p.memory.is_free(hint, size)) {
        start = hint;
    } else {
        start = p.memory.find_free(size, kMapLow, kMapHigh);
    }
    if (!start || !p.memory.map(*start, size, prot, true)) return refused();
    return ServiceResult::ret(static_cast<int32_t>(*start));
}

ServiceResult sys_munmap(Process &p, const Regs &r) {
    const uint32_t addr = r.ebx, len = r.ecx;
    if (len == 0 || addr % kPageSize != 0) return ServiceResult::ret(fail(QEVOS_EINVAL));
    const uint64_t size = whole_pages(len);
    if (addr + size > (uint64_t{1} << 32)) return ServiceResult::ret(fail(QEVOS_EINVAL));
    // The image's segments and the stack stay.
    if (!p.memory.only_anonymous(addr, size)) return ServiceResult::ret(fail(QEVOS_EINVAL));
    // A hole punched in a map splits it in two: that counts against the maps too.
    const uint64_t end = addr + size;
    size_t maps = anonymous_use(p.memory).maps;
    for (const Mapping &m : p.memory.mappings()) {
        if (!m.anonymous || m.end() <= addr || m.start >= end) continue;
        if (m.start < addr && m.end() > end) ++maps;
        if (m.start >= addr && m.end() <= end) --maps;
    }
    if (maps > kMaxMaps) return ServiceResult::ret(fail(QEVOS_ENOMEM));
    if (!p.memory.unmap(addr, size)) return ServiceResult::ret(fail(QEVOS_ENOMEM));
    return ServiceResult::ret(0);
}

}  // namespace qevos
