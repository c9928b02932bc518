// Sorting arrays of any element size. qsort is a quicksort on the
// median of three with a heapsort once the partitions have split badly too often,
// so no input makes it quadratic, and insertion sort for short runs. It sorts in
// place: the heap takes nothing back, so scratch memory would be lost for good.
#include <stdint.h>
#include <stdlib.h>

namespace {

using byte = unsigned char;
using word = uint32_t __attribute__((may_alias));
using Compare = int (*)(const void *, const void *);

// Below this many elements a run is finished by insertion sort.
constexpr size_t kShortRun = 8;
// From this many elements on, the pivot is the median of nine.
constexpr size_t kNintherRun = 40;

struct Array {
    size_t size;
    Compare compare;
    bool whole_words;  // every element is aligned words: swapped a word at a time

    bool less(const byte *a, const byte *b) const { return compare(a, b) < 0; }

    void swap(byte *a, byte *b) const {
        if (whole_words) {
            word *x = reinterpret_cast<word *>(a), *y = reinterpret_cast<word *>(b);
            for (size_t n = size / 4; n != 0; --n, ++x, ++y) {
                const uint32_t t = *x;
                *x = *y;
                *y = t;
            }
            return;
        }
        for (size_t n = size; n != 0; --n, ++a, ++b) {
            const byte t = *a;
            *a = *b;
            *b = t;
        }
    }
};

void insertion_sort(const Array &array, byte *first, size_t count) {
    const size_t size = array.size;
    byte *const end = first + count * size;
    for (byte *next = first + size; next < end; next += size)
        for (byte *p = next; p > first && array.less(p, p - size); p -= size)
            array.swap(p, p - size);
}

// Moves the element at `at` down the heap of `count` elements until neither child
// is greater.
void sift_down(const Array &array, byte *first, size_t at, size_t count) {
    const size_t size = array.size;
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= count) return;
        if (child + 1 < count && array.less(first + child * size, first + (child + 1) * size))
            ++child;
        if (!array.less(first + at * size, first + child * size)) return;
        array.swap(first + at * size, first + child * size);
        at = child;
    }
}

void heap_sort(const Array &array, byte *first, size_t count) {
    for (size_t at = count / 2; at-- > 0;) sift_down(array, first, at, count);
    for (size_t end = count - 1; end > 0; --end) {
        array.swap(first, first + end * array.size);
        sift_down(array, first, 0, end);
    }
}

// The median of three elements, moving none.
byte *median(const Array &array, byte *a, byte *b, byte *c) {
    if (array.less(a, b)) {
        if (array.less(b, c)) return b;
        return array.less(a, c) ? c : a;
    }
    if (array.less(a, c)) return a;
    return array.less(b, c) ? c : b;
}

// The pivot: the median of the first, middle and last elements, and in a long run
// the median of three such medians spread over it, which sorted, reversed and
// organ-pipe runs cannot lead astray.
byte *choose_pivot(const Array &array, byte *first, size_t count) {
    const size_t size = array.size;
    byte *low = first, *middle = first + count / 2 * size, *high = first + (count - 1) * size;
    if (count > kNintherRun) {
        const size_t step = count / 8 * size;
        low = median(array, low, low + step, low + 2 * step);
        middle = median(array, middle - step, middle, middle + step);
        high = median(array, high - 2 * step, high - step, high);
    }
    return median(array, low, middle, high);
}

// Splits the run around the median of three, which ends at the returned element:
// nothing before it is greater, nothing after it is less. Both scans stop at
// elements equal to the pivot, so a run of equal elements splits in the middle.
byte *partition(const Array &array, byte *first, size_t count) {
    const size_t size = array.size;
    array.swap(first, choose_pivot(array, first, count));
    byte *low = first + size, *high = first + (count - 1) * size;
    for (;;) {
        while (low <= high && array.less(low, first)) low += size;
        while (low <= high && array.less(first, high)) high -= size;
        if (low >= high) break;
        array.swap(low, high);
        low += size;
        high -= size;
    }
    array.swap(first, high);
    return high;
}

void intro_sort(const Array &array, byte *first, size_t count, unsigned depth) {
    while (count > kShortRun) {
        if (depth-- == 0) {
            heap_sort(array, first, count);
            return;
        }
        byte *pivot = partition(array, first, count);
        const size_t before = static_cast<size_t>(pivot - first) / array.size;
        const size_t after = count - before - 1;
        // The shorter side recurses, the longer one loops: the stack stays within
        // log2(count) frames.
        if (before < after) {
            intro_sort(array, first, before, depth);
            first = pivot + array.size;
            count = after;
        } else {
            intro_sort(array, pivot + array.size, after, depth);
            count = before;
        }
    }
    insertion_sort(array, first, count);
}

}  // namespace

void qsort(void *base, size_t count, size_t size, Compare compare) {
    if (base == nullptr || compare == nullptr || size == 0 || count < 2) return;
    if (count > SIZE_MAX / size) return;
    unsigned depth = 0;
    for (size_t n = count; n > 1; n /= 2) depth += 2;
    const bool whole_words = size % 4 == 0 && reinterpret_cast<uintptr_t>(base) % 4 == 0;
    intro_sort({size, compare, whole_words}, static_cast<byte *>(base), count, depth);
}
