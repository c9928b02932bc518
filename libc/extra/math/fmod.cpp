// fmod by long division of the mantissas: exact for any quotient, as the remainder
// of a division always is.
#include <math.h>

#include "internal.h"

using namespace qevos::math;

namespace {

// A finite nonzero |x| as mantissa * 2^power with bit 52 of the mantissa set.
uint64_t normalized(double x, int &power) {
    uint64_t m = bits_of(x) & ((uint64_t{1} << 52) - 1);
    const unsigned biased = biased_exponent(x);
    if (biased != 0) {
        power = static_cast<int>(biased) - 1075;
        return m | uint64_t{1} << 52;
    }
    power = -1074;
    while ((m & uint64_t{1} << 52) == 0) {
        m <<= 1;
        --power;
    }
    return m;
}

}  // namespace

extern "C" double fmod(double x, double y) {
    if (isnan(x) || isnan(y)) return x + y;
    if (isinf(x) || y == 0) return NAN;
    if (isinf(y) || x == 0) return x;
    if (fabs(x) < fabs(y)) return x;
    int px, py;
    uint64_t r = normalized(x, px);
    const uint64_t d = normalized(y, py);
    for (int steps = px - py; steps > 0; --steps) {
        if (r >= d) r -= d;
        r <<= 1;
    }
    if (r >= d) r -= d;
    // r * 2^py is below |y|, so it is a double; ldexp is then exact.
    const double magnitude = ldexp(static_cast<double>(r), py);
    return signbit(x) ? -magnitude : magnitude;
}
