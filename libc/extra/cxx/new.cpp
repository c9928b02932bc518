// C++ allocation over the heap. Every block is aligned to what its type needs, at
// least __STDCPP_DEFAULT_NEW_ALIGNMENT__, while heap payloads are only 4-aligned:
// a block is carved from a larger payload, whose address is kept in the word before
// the block so that delete (delete.cpp) hands free what malloc gave.
#include <stdint.h>
#include <stdlib.h>

#include <new>

const std::nothrow_t std::nothrow{};

namespace {

constexpr size_t kDefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Null when the heap is exhausted or the alignment is no power of two.
void *allocate(size_t size, size_t alignment) {
    if (alignment < kDefaultAlignment) alignment = kDefaultAlignment;
    if ((alignment & (alignment - 1)) != 0 || size > SIZE_MAX - alignment) return nullptr;
    // A payload is a multiple of 4, so the first aligned address past its first word
    // lies at most `alignment` bytes in.
    void *payload = malloc(size + alignment);
    if (payload == nullptr) return nullptr;
    const uintptr_t block =
        (reinterpret_cast<uintptr_t>(payload) + sizeof(void *) + alignment - 1) & ~(alignment - 1);
    reinterpret_cast<void **>(block)[-1] = payload;
    return reinterpret_cast<void *>(block);
}

// Without exceptions a failed new has no one to tell: the process ends as abort ends it.
void *allocate_or_abort(size_t size, size_t alignment) {
    void *block = allocate(size, alignment);
    if (block == nullptr) abort();
    return block;
}

size_t to_size(std::align_val_t alignment) { return static_cast<size_t>(alignment); }

}  // namespace

void *operator new(size_t size) { return allocate_or_abort(size, kDefaultAlignment); }
void *operator new[](size_t size) { return allocate_or_abort(size, kDefaultAlignment); }
void *operator new(size_t size, std::align_val_t alignment) {
    return allocate_or_abort(size, to_size(alignment));
}
void *operator new[](size_t size, std::align_val_t alignment) {
    return allocate_or_abort(size, to_size(alignment));
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return allocate(size, kDefaultAlignment);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return allocate(size, kDefaultAlignment);
}
void *operator new(size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return allocate(size, to_size(alignment));
}
void *operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return allocate(size, to_size(alignment));
}
