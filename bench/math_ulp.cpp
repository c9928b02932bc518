// The host half of the full math sweep: reads math_driven's output for one function
// on standard input and prints the worst error in ulps, the cases, and the results
// that differ from what the standard fixes.
//   math_ulp NAME COUNT SEED < results
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "math_reference.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: math_ulp NAME COUNT SEED < results\n");
        return 2;
    }
    const math_reference::Sweep sweep = math_reference::check(
        argv[1], std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), std::cin);
    std::printf("%.3f %d %d\n", sweep.worst_ulps, sweep.cases, sweep.mismatches);
    return 0;
}
