#include <math.h>

#include "internal.h"

using namespace qevos::math;

// Newton's iteration on y^3 = v for v = m * 2^r in [1, 8), then the exponent's third.
extern "C" double cbrt(double x) {
    if (x == 0 || !isfinite(x)) return x;
    const Extended e = parts_of(fabs(x));
    const int power = static_cast<int>(e.sign_exponent & 0x7fff) - 16383;
    const int third = power >= 0 ? power / 3 : -((2 - power) / 3);
    const long double v = from_parts(e.mantissa, static_cast<unsigned>(16383 + power - 3 * third));
    long double y = 1 + (v - 1) * 0.16L;  // within 25% of the root on [1, 8)
    for (int i = 0; i < 7; ++i) y -= (y * y * y - v) / (3 * y * y);
    const double root = narrow(scale2(y, third));
    return signbit(x) ? -root : root;
}
