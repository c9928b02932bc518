/*
 * Each AddressSpace owns one 32-bit x86 emulator instance and mirrors its memory map in mappings_,
 * kept sorted by start and free of overlaps. Range questions such as is_free, allows and find_free
 * are answered from that list without asking the engine. map and unmap change both the engine and
 * the list together. read and write check access against mappings_ before touching emulator
 * memory, while poke skips that check.
 */
#include "address_space.h"

#include <algorithm>
#include <stdexcept>

namespace qevos {

AddressSpace::AddressSpace() {
    uc_engine *uc = nullptr;
    if (uc_err err = uc_open(UC_ARCH_X86, UC_MODE_32, &uc); err != UC_ERR_OK)
        throw std::runtime_error(std::string("cannot start the CPU emulator: ") + uc_strerror(err));
    engine_.reset(uc);
}

bool AddressSpace::map(uint32_t start, uint32_t size, uint32_t access, bool anonymous) {
    // Ranges are half-open and must end at or below 2^32. The sum is taken in 64 bits so it cannot
    // wrap.
    if (size == 0 || uint64_t{start} + size > (uint64_t{1} << 32)) return false;
    if (!is_free(start, size)) return false;
    if (uc_mem_map(engine(), start, size, access) != UC_ERR_OK) return false;
    Mapping added{start, size, access, anonymous};
    // upper_bound keeps mappings_ sorted by start, which allows and find_free rely on.
    mappings_.insert(
        std::upper_bound(mappings_.begin(), mappings_.end(), added,
                         [](const Mapping &a, const Mapping &b) { return a.start < b.start; }),
        added);
    return true;
}

bool AddressSpace::unmap(uint32_t start, uint64_t size) {
    const uint64_t end = uint64_t{start} + size;
    std::vector<Mapping> kept;
    bool ok = true;
    for (const Mapping &m : mappings_) {
        if (m.end() <= start || m.start >= end) {
            kept.push_back(m);
            continue;
        }
        // The emulator unmaps only what is wholly mapped: one piece per mapping.
        const uint64_t from = std::max<uint64_t>(m.start, start), to = std::min(m.end(), end);
        // A piece the engine refuses keeps its whole mapping and makes the result false, while the
        // other overlapped mappings are still cut.
        if (uc_mem_unmap(engine(), from, to - from) != UC_ERR_OK) {
            kept.push_back(m);
            ok = false;
            continue;
        }
        // The parts of m outside [from, to) survive as up to two mappings with the same access.
        if (m.start < from)
            kept.push_back({m.start, static_cast<uint32_t>(from - m.start), m.access, m.anonymous});
        if (m.end() > to)
            kept.push_back({static_cast<uint32_t>(to), static_cast<uint32_t>(m.end() - to),
                            m.access, m.anonymous});
    }
    mappings_ = std::move(kept);
    return ok;
}

bool AddressSpace::is_free(uint32_t start, uint64_t size) const {
    const uint64_t end = uint64_t{start} + size;
    return std::none_of(mappings_.begin(), mappings_.end(),
                        [&](const Mapping &m) { return start < m.end() && m.start < end; });
}

bool AddressSpace::only_anonymous(uint32_t start, uint64_t size) const {
    const uint64_t end = uint64_t{start} + size;
    return std::all_of(mappings_.begin(), mappings_.end(), [&](const Mapping &m) {
        return m.anonymous || m.end() <= start || m.start >= end;
    });
}

// For example, take mappings [0x1000,0x2000) and [0x5000,0x6000) with high 0x8000. A size of
// 0x1000 fits in the gap above 0x6000 and gives 0x7000. A size of 0x3000 does not fit there, so
// top drops to 0x5000, and the gap above 0x2000 gives 0x2000.
std::optional<uint32_t> AddressSpace::find_free(uint32_t size, uint32_t low, uint32_t high) const {
    // Down from `high`, past each mapping in the way: the mappings are sorted by start.
    uint64_t top = high;
    for (auto m = mappings_.rbegin(); m != mappings_.rend(); ++m) {
        if (m->start >= top) continue;
        if (m->end() <= top && top - m->end() >= size) break;
        top = m->start;
    }
    // top is now the end of the highest gap that fits, or the lowest mapping start reached; when
    // that is below low + size, nothing fits.
    if (top < uint64_t{low} + size) return std::nullopt;
    return static_cast<uint32_t>(top - size);
}

uint64_t AddressSpace::mapped_bytes() const {
    uint64_t total = 0;
    for (const Mapping &m : mappings_) total += m.size;
    return total;
}

// Walks the sorted mappings from addr, requiring each one to start exactly where the last ended
// and to grant every requested access bit. A length of 0 is always allowed.
bool AddressSpace::allows(uint32_t addr, uint64_t len, uint32_t access) const {
    uint64_t at = addr;
    const uint64_t end = at + len;
    if (end > (uint64_t{1} << 32)) return false;
    for (const Mapping &m : mappings_) {
        if (at >= end) break;
        if (m.end() <= at) continue;
        // For example, with [0x1000,0x2000) read-write followed by [0x2000,0x3000) read-only, a
        // 0x1000-byte write at 0x1800 fails here on the second mapping, while a read of the same
        // range succeeds.
        if (m.start > at || (m.access & access) != access) return false;
        at = m.end();
    }
    return at >= end;
}

bool AddressSpace::read(uint32_t addr, std::span<uint8_t> out) const {
    if (!allows(addr, out.size(), kRead)) return false;
    return out.empty() || uc_mem_read(engine(), addr, out.data(), out.size()) == UC_ERR_OK;
}

bool AddressSpace::write(uint32_t addr, std::span<const uint8_t> bytes) {
    if (!allows(addr, bytes.size(), kWrite)) return false;
    return poke(addr, bytes);
}

bool AddressSpace::poke(uint32_t addr, std::span<const uint8_t> bytes) {
    return bytes.empty() || uc_mem_write(engine(), addr, bytes.data(), bytes.size()) == UC_ERR_OK;
}

std::optional<uint32_t> AddressSpace::read_u32(uint32_t addr) const {
    uint8_t b[4];
    if (!read(addr, b)) return std::nullopt;
    // The bytes are assembled little-endian.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// For example, with max 3 at most 4 bytes are read: "abc" followed by a NUL gives "abc", while
// four non-NUL bytes give nullopt.
std::optional<std::string> AddressSpace::read_cstring(uint32_t addr, size_t max) const {
    std::string s;
    uint8_t chunk[256];
    uint64_t at = addr;
    // At most max + 1 bytes are looked at: the string and its NUL, or one byte too many.
    while (s.size() <= max) {
        // Read up to the end of the current page at most, so that a string ending
        // just before unmapped memory is still read whole.
        const uint64_t page_end = (at / 4096 + 1) * 4096;
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>({sizeof chunk, page_end - at, uint64_t{max} + 1 - s.size()}));
        if (at + n > (uint64_t{1} << 32) || !read(static_cast<uint32_t>(at), {chunk, n}))
            return std::nullopt;
        for (size_t i = 0; i < n; ++i) {
            if (chunk[i] == 0) return s;
            s.push_back(static_cast<char>(chunk[i]));
        }
        at += n;
    }
    return std::nullopt;
}

std::string AddressSpace::peek(uint32_t addr, size_t len) const {
    std::string s;
    uint8_t b;
    // Stops at the first unreadable byte or at 2^32, returning whatever was read so far.
    for (size_t i = 0; i < len && uint64_t{addr} + i < (uint64_t{1} << 32); ++i) {
        if (!read(static_cast<uint32_t>(addr + i), {&b, 1})) break;
        s.push_back(static_cast<char>(b));
    }
    return s;
}

uint32_t AddressSpace::reg(int id) const {
    uint32_t v = 0;
    uc_reg_read(engine(), id, &v);
    return v;
}

void AddressSpace::set_reg(int id, uint32_t value) { uc_reg_write(engine(), id, &value); }

}  // namespace qevos
