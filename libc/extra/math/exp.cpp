/*
 * exp and exp2 go through the shared extended-precision e^x core, each rounded to double once.
 */
#include <math.h>

#include "internal.h"

using namespace qevos::math;

extern "C" double exp(double x) {
    if (isnan(x)) return x;
    return narrow(exp_extended(x));
}

// 2^x = 2^k * e^((x - k) ln 2), x - k exact.
extern "C" double exp2(double x) {
    if (isnan(x)) return x;
    // Past ±20000 the result lies far outside any double.
    if (x > 20000) return INFINITY;
    if (x < -20000) return 0;
    const long double k = nearest(x);
    return narrow(scale2(exp_extended((x - k) * kLn2), static_cast<int>(k)));
}
