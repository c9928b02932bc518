// Halving search of a sorted array of any element size.
#include <stdlib.h>

namespace {
using byte = unsigned char;
}  // namespace

void *bsearch(const void *key, const void *base, size_t count, size_t size,
              int (*compare)(const void *, const void *)) {
    if (key == nullptr || base == nullptr || compare == nullptr || size == 0) return nullptr;
    const byte *first = static_cast<const byte *>(base);
    while (count > 0) {
        // The index is halved before scaling by size: with a count of 5, the middle is element 2.
        const byte *middle = first + count / 2 * size;
        const int order = compare(key, middle);
        if (order == 0) return const_cast<byte *>(middle);
        if (order > 0) {
            first = middle + size;
            // Keeps only the elements past the middle: of 5, elements 3 and 4 remain.
            count -= count / 2 + 1;
        } else {
            // Keeps the count / 2 elements before the middle and excludes the middle itself.
            count /= 2;
        }
    }
    return nullptr;
}
