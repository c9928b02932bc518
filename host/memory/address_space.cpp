#include "address_space.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "fast_stores.h"

namespace qevos {
namespace {

// Zero-filled host pages for `size` bytes of guest memory (a page multiple, and the
// host's pages are the guest's size); null when the host has none to give.
uint8_t *host_pages(uint64_t size) {
    void *const p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

void release(uint8_t *host, uint64_t size) {
    if (host != nullptr && size != 0) ::munmap(host, size);
}

}  // namespace

AddressSpace::AddressSpace() {
    uc_engine *uc = nullptr;
    if (uc_err err = uc_open(UC_ARCH_X86, UC_MODE_32, &uc); err != UC_ERR_OK)
        throw std::runtime_error(std::string("cannot start the CPU emulator: ") + uc_strerror(err));
    engine_.reset(uc);
}

AddressSpace::~AddressSpace() {
    // The engine lets go of the pages before they are given back.
    engine_.reset();
    for (const Mapping &m : mappings_) release(m.host, m.size);
}

bool AddressSpace::map(uint32_t start, uint32_t size, uint32_t access, bool anonymous) {
    if (size == 0 || uint64_t{start} + size > (uint64_t{1} << 32)) return false;
    if (!is_free(start, size)) return false;
    uint8_t *const host = host_pages(size);
    if (host == nullptr) return false;
    if (uc_mem_map_ptr(engine(), start, size, access, host) != UC_ERR_OK) {
        release(host, size);
        return false;
    }
    Mapping added{start, size, access, anonymous, host};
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
        // The engine lets go of the whole mapping and is lent back what is left of it on
        // either side, the same host pages: each piece keeps its contents.
        const uint64_t from = std::max<uint64_t>(m.start, start), to = std::min(m.end(), end);
        if (uc_mem_unmap(engine(), m.start, m.size) != UC_ERR_OK) {
            kept.push_back(m);
            ok = false;
            continue;
        }
        const Mapping pieces[] = {
            {m.start, static_cast<uint32_t>(from - m.start), m.access, m.anonymous, m.host},
            {static_cast<uint32_t>(to), static_cast<uint32_t>(m.end() - to), m.access, m.anonymous,
             m.host + (to - m.start)}};
        release(m.host + (from - m.start), to - from);
        for (const Mapping &piece : pieces) {
            if (piece.size == 0) continue;
            if (uc_mem_map_ptr(engine(), piece.start, piece.size, piece.access, piece.host) ==
                UC_ERR_OK) {
                kept.push_back(piece);
            } else {
                // Lost to the image as if it had unmapped it; the call reports failure.
                release(piece.host, piece.size);
                ok = false;
            }
        }
    }
    std::sort(kept.begin(), kept.end(),
              [](const Mapping &a, const Mapping &b) { return a.start < b.start; });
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

std::optional<uint32_t> AddressSpace::find_free(uint32_t size, uint32_t low, uint32_t high) const {
    // Down from `high`, past each mapping in the way: the mappings are sorted by start.
    uint64_t top = high;
    for (auto m = mappings_.rbegin(); m != mappings_.rend(); ++m) {
        if (m->start >= top) continue;
        if (m->end() <= top && top - m->end() >= size) break;
        top = m->start;
    }
    if (top < uint64_t{low} + size) return std::nullopt;
    return static_cast<uint32_t>(top - size);
}

uint64_t AddressSpace::mapped_bytes() const {
    uint64_t total = 0;
    for (const Mapping &m : mappings_) total += m.size;
    return total;
}

bool AddressSpace::allows(uint32_t addr, uint64_t len, uint32_t access) const {
    uint64_t at = addr;
    const uint64_t end = at + len;
    if (end > (uint64_t{1} << 32)) return false;
    for (const Mapping &m : mappings_) {
        if (at >= end) break;
        if (m.end() <= at) continue;
        if (m.start > at || (m.access & access) != access) return false;
        at = m.end();
    }
    return at >= end;
}

const Mapping *AddressSpace::containing(uint64_t addr) const {
    const auto after = std::upper_bound(mappings_.begin(), mappings_.end(), addr,
                                        [](uint64_t a, const Mapping &m) { return a < m.start; });
    if (after == mappings_.begin()) return nullptr;
    const Mapping &m = *std::prev(after);
    return addr < m.end() ? &m : nullptr;
}

bool AddressSpace::plain_data(uint32_t addr) const {
    const Mapping *m = containing(addr);
    return m != nullptr && (m->access & (kWrite | kExec)) == kWrite;
}

uc_err AddressSpace::run(uint32_t begin, uint64_t until) {
    const FastStores fast(*this);
    return uc_emu_start(engine(), begin, until, 0, 0);
}

bool AddressSpace::read(uint32_t addr, std::span<uint8_t> out) const {
    // Most reads lie within one mapping: one search finds and checks it.
    if (const Mapping *m = out.empty() ? nullptr : containing(addr);
        m != nullptr && uint64_t{addr} + out.size() <= m->end()) {
        if ((m->access & kRead) == 0) return false;
        std::memcpy(out.data(), m->host + (addr - m->start), out.size());
        return true;
    }
    if (!allows(addr, out.size(), kRead)) return false;
    for (size_t done = 0; done < out.size();) {
        const uint64_t at = uint64_t{addr} + done;
        const Mapping &m = *containing(at);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size() - done, m.end() - at));
        std::memcpy(out.data() + done, m.host + (at - m.start), n);
        done += n;
    }
    return true;
}

bool AddressSpace::write(uint32_t addr, std::span<const uint8_t> bytes) {
    if (!allows(addr, bytes.size(), kWrite)) return false;
    for (size_t done = 0; done < bytes.size();) {
        const uint64_t at = uint64_t{addr} + done;
        const Mapping &m = *containing(at);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size() - done, m.end() - at));
        std::memcpy(m.host + (at - m.start), bytes.data() + done, n);
        // Code the engine has translated from these bytes is stale now; writing through
        // the engine would not tell it so either.
        if ((m.access & kExec) != 0 && uc_ctl_remove_cache(engine(), at, at + n) != UC_ERR_OK)
            return false;
        done += n;
    }
    return true;
}

bool AddressSpace::poke(uint32_t addr, std::span<const uint8_t> bytes) {
    return bytes.empty() || uc_mem_write(engine(), addr, bytes.data(), bytes.size()) == UC_ERR_OK;
}

std::optional<uint32_t> AddressSpace::read_u32(uint32_t addr) const {
    uint8_t b[4];
    if (!read(addr, b)) return std::nullopt;
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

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
        // A chunk may run past max: a string that ends beyond it is too long, wherever
        // the chunk boundaries fall.
        for (size_t i = 0; i < n; ++i) {
            if (chunk[i] == 0) return s;
            if (s.size() == max) return std::nullopt;
            s.push_back(static_cast<char>(chunk[i]));
        }
        at += n;
    }
    return std::nullopt;
}

std::string AddressSpace::peek(uint32_t addr, size_t len) const {
    std::string s;
    uint8_t b;
    for (size_t i = 0; i < len && uint64_t{addr} + i < (uint64_t{1} << 32); ++i) {
        if (!read(static_cast<uint32_t>(addr + i), {&b, 1})) break;
        s.push_back(static_cast<char>(b));
    }
    return s;
}

std::optional<size_t> AddressSpace::cstring_length(uint32_t addr, size_t max) const {
    uint64_t at = addr;
    size_t length = 0;
    while (true) {
        // The readable rest of the mapping at `at`, searched in place.
        const Mapping *m = containing(at);
        if (m == nullptr || (m->access & kRead) == 0) return std::nullopt;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(m->end() - at, max + 1 - length));
        const uint8_t *from = m->host + (at - m->start);
        if (const void *nul = std::memchr(from, 0, n)) {
            length += static_cast<size_t>(static_cast<const uint8_t *>(nul) - from);
            return length <= max ? std::optional(length) : std::nullopt;
        }
        length += n;
        if (length > max) return std::nullopt;
        at = m->end();
    }
}

uint32_t AddressSpace::reg(int id) const {
    uint32_t v = 0;
    uc_reg_read(engine(), id, &v);
    return v;
}

void AddressSpace::set_reg(int id, uint32_t value) { uc_reg_write(engine(), id, &value); }

}  // namespace qevos
