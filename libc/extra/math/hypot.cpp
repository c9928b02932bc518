#include <math.h>

#include "internal.h"

using namespace qevos::math;

// The squares of doubles neither overflow nor underflow in extended precision.
extern "C" double hypot(double x, double y) {
    if (isinf(x) || isinf(y)) return INFINITY;
    if (isnan(x) || isnan(y)) return x + y;
    const long double a = x, b = y;
    return narrow(square_root(a * a + b * b));
}
