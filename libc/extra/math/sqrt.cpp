// sqrt correctly rounded: the unit's square root to 64 bits, rounded to double. That
// double rounding can only go wrong when the 64-bit root lies exactly halfway between
// two doubles; the true root is never a halfway point, and the sign of
// halfway^2 - x, computed exactly, says on which side it lies.
#include <math.h>

#include "internal.h"

using namespace qevos::math;

extern "C" double sqrt(double x) {
    const long double root = square_root(x);
    if (!(x > 0) || isinf(x)) return narrow(root);
    Extended e = parts_of(root);
    if ((e.mantissa & 0x7ff) != 0x400) return narrow(root);
    // The halfway point has 54 bits: two halves of 27 bits square exactly.
    const long double high = from_parts(e.mantissa & ~((uint64_t{1} << 37) - 1), e.sign_exponent);
    const long double low = root - high;
    const long double above =
        ((high * high - static_cast<long double>(x)) + 2 * high * low) + low * low;
    e.mantissa &= ~uint64_t{0x7ff};
    const long double below = from_parts(e.mantissa, e.sign_exponent);
    if (above > 0) return narrow(below);
    return narrow(below + from_parts(uint64_t{1} << 63, e.sign_exponent - 52u));
}
