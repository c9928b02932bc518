// qsort of N ints (N is the first argument), in the order the second argument names:
// "random" (a fixed pseudo-random sequence) or "sorted". A third argument "fill"
// lays the array out without sorting it, so that the difference of the two runs is
// the sort alone. A sort prints how many comparisons it made; the exit status says
// whether the array came out ordered.
#include <stdio.h>
#include <stdlib.h>

#include "bench.h"

namespace {

constexpr uint32_t kMaxCount = 100000;
int g_values[kMaxCount];
uint32_t g_comparisons;

int compare(const void *a, const void *b) {
    ++g_comparisons;
    const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return (x > y) - (x < y);
}

}  // namespace

int main(int argc, char **argv) {
    const uint32_t count = bench::count_arg(argc, argv, 1);
    if (count > kMaxCount || argc < 3) return 2;
    const bool random = bench::same_text(argv[2], "random");
    uint32_t state = 12345;
    for (uint32_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        g_values[i] = random ? static_cast<int>(state >> 1) : static_cast<int>(i);
    }
    bench::clobber();
    if (argc > 3 && bench::same_text(argv[3], "fill")) return 0;
    qsort(g_values, count, sizeof(int), compare);
    for (uint32_t i = 1; i < count; ++i)
        if (g_values[i - 1] > g_values[i]) return 1;
    printf("%u\n", g_comparisons);
    return 0;
}
