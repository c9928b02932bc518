#include <math.h>

#include "internal.h"

using namespace qevos::math;

// Scaled in extended precision, where nothing overflows or underflows, then rounded
// to double once (which gives infinity, a subnormal or zero when it must).
extern "C" double ldexp(double x, int exponent) {
    if (x == 0 || !isfinite(x)) return x;
    const int n = exponent > 4000 ? 4000 : exponent < -4000 ? -4000 : exponent;
    return narrow(scale2(x, n));
}
