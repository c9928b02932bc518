// atan, atan2, asin and acos through one extended-precision arctangent.
#include <math.h>

#include "internal.h"

using namespace qevos::math;

namespace {

// Applies the sign in extended precision, then rounds to double once through narrow.
double with_sign(long double v, bool negative) { return narrow(negative ? -v : v); }

}  // namespace

extern "C" double atan(double x) {
    if (isnan(x)) return x;
    return with_sign(atan_extended(fabs(x)), signbit(x));
}

extern "C" double atan2(double y, double x) {
    // x + y passes on whichever operand is NaN.
    if (isnan(x) || isnan(y)) return x + y;
    const bool negative = signbit(y);
    // With y zero, the result is pi when x is negative (-0 included), else 0, and it carries y's
    // sign.
    if (y == 0) return with_sign(signbit(x) ? kPi : 0, negative);
    if (x == 0) return with_sign(kHalfPi, negative);
    if (isinf(y)) {
        // When both are infinite, the angle is 3pi/4 toward negative x and pi/4 toward positive x.
        if (isinf(x)) return with_sign(signbit(x) ? 3 * kPi / 4 : kPi / 4, negative);
        return with_sign(kHalfPi, negative);
    }
    if (isinf(x)) return with_sign(signbit(x) ? kPi : 0, negative);
    // The quotient of two doubles neither overflows nor underflows in extended.
    const long double a = atan_extended(static_cast<long double>(fabs(y)) / fabs(x));
    // In the left half-plane the reference angle a is measured from pi: x = -1, y = 1 gives a =
    // pi/4, so pi - pi/4 = 3pi/4.
    return with_sign(signbit(x) ? kPi - a : a, negative);
}

extern "C" double asin(double x) {
    if (isnan(x)) return x;
    const double ax = fabs(x);
    if (ax > 1) return NAN;
    if (ax == 0) return x;
    const long double c = square_root((1.0L - ax) * (1.0L + ax));
    // asin x = atan(x / sqrt(1 - x^2)); at |x| = 1 the cosine c is zero, so pi/2 is returned
    // directly.
    return with_sign(c == 0 ? kHalfPi : atan_extended(ax / c), signbit(x));
}

extern "C" double acos(double x) {
    if (isnan(x)) return x;
    const double ax = fabs(x);
    if (ax > 1) return NAN;
    const long double s = square_root((1.0L - ax) * (1.0L + ax));
    const long double a = ax == 0 ? kHalfPi : atan_extended(s / ax);
    return narrow(signbit(x) ? kPi - a : a);
}
