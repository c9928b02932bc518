// What the watchers that count by address (the profiler, coverage) share: which image
// file a process runs, so that the processes of one file add up, and a table by
// address over that image's code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "address_space.h"

namespace qevos {

class Process;

// The image file `p` runs, under one name however the run named it (a relative path,
// the root's view of it); empty when the kernel could not name it.
std::filesystem::path image_identity(const Process &p);

// The start and length of the code the image file maps (its executable, file-backed
// mappings); a length of 0 when there is none or it spans more than `limit` bytes.
struct CodeSpan {
    uint32_t start = 0;
    uint64_t length = 0;
};
CodeSpan code_span(const AddressSpace &memory, uint64_t limit);

// Code spans up to this size get a table by address (a pointer per code byte); larger
// ones, which no image of this system has, are looked up by hashing.
constexpr uint64_t kMaxIndexedCode = 2u << 20;

// A slot per byte of an image's code, found without hashing: every process of the
// image has its code where the file puts it. Made once, from the first process; an
// address outside it has no slot.
template <class T>
class CodeTable {
  public:
    void index(const AddressSpace &memory) {
        if (!slots_.empty()) return;
        const CodeSpan span = code_span(memory, kMaxIndexedCode);
        start_ = span.start;
        slots_.assign(span.length, nullptr);
    }
    T *at(uint32_t address) const {
        const uint32_t offset = address - start_;
        return offset < slots_.size() ? slots_[offset] : nullptr;
    }
    void put(uint32_t address, T *value) {
        const uint32_t offset = address - start_;
        if (offset < slots_.size()) slots_[offset] = value;
    }
    // For a hook that keeps them at hand: the table never changes size once made.
    T *const *data() const { return slots_.data(); }
    uint32_t start() const { return start_; }
    size_t size() const { return slots_.size(); }

  private:
    uint32_t start_ = 0;
    std::vector<T *> slots_;
};

}  // namespace qevos
