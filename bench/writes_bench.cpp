// N one-byte writes to descriptor 1: one service call each, made by `write` itself or,
// with "putchar" as the second argument, by the library's putchar.
#include <stdio.h>
#include <unistd.h>

#include "bench.h"

int main(int argc, char **argv) {
    const uint32_t n = bench::count_arg(argc, argv);
    if (argc > 2 && bench::same_text(argv[2], "putchar")) {
        for (uint32_t i = 0; i < n; ++i) putchar('.');
        return 0;
    }
    const char byte = '.';
    for (uint32_t i = 0; i < n; ++i) write(1, &byte, 1);
    return 0;
}
