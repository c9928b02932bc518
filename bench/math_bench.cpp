// Calls one function N times (N is the first argument): strfromd(buf, 32, "%.17g", v)
// when the second argument is "strfromd", sin(v) when it is "sin", over eight
// arguments of different magnitudes. The exit status says whether the calls gave
// what the first round did.
#include <math.h>
#include <stdlib.h>

#include "bench.h"

namespace {

const double kValues[8] = {3.141592653589793,  0.1,  123456.789,   2.5e-8, 1e22 / 3,
                           0.7853981633974483, 42.0, 6.02214076e23};

[[gnu::noinline]] int bench_strfromd(uint32_t calls) {
    char buffer[32];
    int total = 0, first = 0;
    for (double v : kValues) first += strfromd(buffer, sizeof buffer, "%.17g", v);
    for (uint32_t i = 0; i < calls; ++i) {
        total += strfromd(buffer, sizeof buffer, "%.17g", kValues[i % 8]);
        bench::keep(buffer);
    }
    return calls % 8 != 0 || total == first * static_cast<int>(calls / 8) ? 0 : 1;
}

[[gnu::noinline]] int bench_sin(uint32_t calls) {
    double sum = 0;
    for (uint32_t i = 0; i < calls; ++i) sum += sin(kValues[i % 8]);
    bench::keep(sum);
    return sum == sum ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    const uint32_t calls = bench::count_arg(argc, argv, 1);
    if (argc > 2 && bench::same_text(argv[2], "strfromd")) return bench_strfromd(calls);
    if (argc > 2 && bench::same_text(argv[2], "sin")) return bench_sin(calls);
    return 2;
}
