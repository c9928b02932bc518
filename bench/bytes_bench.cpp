// Byte-by-byte passes over a 64 KiB buffer: `bytes_bench N store` stores every byte N
// times, `bytes_bench N load` loads every byte N times. Each access is one byte
// instruction of its own: the compiler may neither widen nor drop them.
#include "bench.h"

namespace {

constexpr uint32_t kBuffer = 64u << 10;
char g_buffer[kBuffer];

}  // namespace

int main(int argc, char **argv) {
    const uint32_t passes = bench::count_arg(argc, argv);
    const char *kind = argc > 2 ? argv[2] : "";
    volatile char *const buffer = g_buffer;
    if (bench::same_text(kind, "store")) {
        for (uint32_t pass = 0; pass < passes; ++pass)
            for (uint32_t i = 0; i < kBuffer; ++i) buffer[i] = static_cast<char>(i + pass);
        return 0;
    }
    if (bench::same_text(kind, "load")) {
        uint32_t sum = 0;
        for (uint32_t pass = 0; pass < passes; ++pass)
            for (uint32_t i = 0; i < kBuffer; ++i) sum += static_cast<unsigned char>(buffer[i]);
        bench::keep(sum);
        return 0;
    }
    return 2;
}
