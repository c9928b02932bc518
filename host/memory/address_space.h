// One process's memory: a Unicorn engine in 32-bit protected mode and the list of
// ranges mapped into it with their permissions. Every pointer and count an image
// passes to the kernel is checked here against that list, never trusted.
//
// The pages are host memory of the address space's own, lent to the engine, so that
// the kernel reads what an image hands it with a plain copy: going through the
// engine costs a service call more than the service itself.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qevos {

enum Access : uint32_t { kRead = UC_PROT_READ, kWrite = UC_PROT_WRITE, kExec = UC_PROT_EXEC };

struct Mapping {
    uint32_t start;
    uint32_t size;
    uint32_t access;
    // Made by the image with mmap, as opposed to the loader's segments and stack.
    bool anonymous = false;
    // The host pages behind [start, end()), owned by the address space.
    uint8_t *host = nullptr;
    uint64_t end() const { return uint64_t{start} + size; }
};

class AddressSpace {
  public:
    AddressSpace();
    ~AddressSpace();
    AddressSpace(const AddressSpace &) = delete;
    AddressSpace &operator=(const AddressSpace &) = delete;

    uc_engine *engine() const { return engine_.get(); }

    // Maps [start, start + size) with the given access; both page multiples. False
    // when any of it is mapped already.
    bool map(uint32_t start, uint32_t size, uint32_t access, bool anonymous = false);
    // Unmaps whatever is mapped in [start, start + size) (page multiples); holes in
    // the range are skipped.
    bool unmap(uint32_t start, uint64_t size);
    const std::vector<Mapping> &mappings() const { return mappings_; }
    uint64_t mapped_bytes() const;

    // True when nothing in [start, start + size) is mapped.
    bool is_free(uint32_t start, uint64_t size) const;
    // True when every mapping that meets [start, start + size) is anonymous.
    bool only_anonymous(uint32_t start, uint64_t size) const;
    // The highest start of a free range of `size` bytes within [low, high), page
    // aligned; nullopt when there is none.
    std::optional<uint32_t> find_free(uint32_t size, uint32_t low, uint32_t high) const;

    // True when every byte of [addr, addr + len) is mapped with `access`.
    bool allows(uint32_t addr, uint64_t len, uint32_t access) const;
    // True when the page holding addr is mapped writable and not executable: no code
    // can ever be translated from it.
    bool plain_data(uint32_t addr) const;

    // Runs the engine from `begin` until it reaches `until` or is stopped, with stores
    // to plain data at full speed (fast_stores.h).
    uc_err run(uint32_t begin, uint64_t until);

    // Checked copies; false when the range is not wholly accessible.
    bool read(uint32_t addr, std::span<uint8_t> out) const;
    bool write(uint32_t addr, std::span<const uint8_t> bytes);
    // Fills memory regardless of its access (the loader's view).
    bool poke(uint32_t addr, std::span<const uint8_t> bytes);
    std::optional<uint32_t> read_u32(uint32_t addr) const;

    // A NUL-terminated string of at most `max` bytes; nullopt when it reaches
    // unreadable memory or runs longer.
    std::optional<std::string> read_cstring(uint32_t addr, size_t max) const;
    // Its length alone, for a caller that only asks whether the string is there.
    std::optional<size_t> cstring_length(uint32_t addr, size_t max) const;
    // Up to `len` readable bytes from addr (fewer when memory ends): for the tracer.
    std::string peek(uint32_t addr, size_t len) const;

    uint32_t reg(int id) const;
    void set_reg(int id, uint32_t value);

  private:
    // The mapping that holds addr, or null.
    const Mapping *containing(uint64_t addr) const;

    struct Close {
        void operator()(uc_engine *uc) const { uc_close(uc); }
    };
    std::unique_ptr<uc_engine, Close> engine_;
    std::vector<Mapping> mappings_;  // sorted by start, never overlapping
};

}  // namespace qevos
