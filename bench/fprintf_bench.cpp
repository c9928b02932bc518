// The stream formatter on the buffer formatter's mixed format, onto one memory
// stream that collects every call's output: `fprintf_bench N` makes N calls with
// i = 0, 1, ... N - 1.
#include <stdio.h>

#include "bench.h"

int main(int argc, char **argv) {
    const uint32_t calls = bench::count_arg(argc, argv);
    char *buf = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buf, &size);
    for (uint32_t n = 0; n < calls; ++n) {
        const int i = static_cast<int>(n);
        // The buffer formatter's format as it is, though %-8u is echoed here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        bench::keep(fprintf(stream, "%d %5s %x|%-8u|%.3d", i, "abc", i * 7, i, i & 7));
#pragma GCC diagnostic pop
    }
    return stream != nullptr ? 0 : 1;
}
