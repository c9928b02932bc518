// pow(x, y) = e^(y ln|x|), with ln|x| and the product carried in two extended parts:
// y ln|x| reaches 745 in magnitude, and 64 bits alone would lose the last bits of
// the result.
#include <math.h>

#include "internal.h"

using namespace qevos::math;

namespace {

// 0 for a non-integer, 1 for an odd integer, 2 for an even one.
int integer_kind(double y) {
    const int power = static_cast<int>(biased_exponent(y)) - 1023;
    if (power >= 53) return 2;
    if (power < 0) return y == 0 ? 2 : 0;
    const uint64_t bits = bits_of(y);
    if ((bits & ((uint64_t{1} << (52 - power)) - 1)) != 0) return 0;
    return power == 0 || ((bits >> (52 - power)) & 1) != 0 ? 1 : 2;
}

// Parts of a double of 26 and 27 bits, and of an extended number of 32 and 32 bits:
// the products of a part of each are exact.
void split_double(double y, long double &high, long double &low) {
    high = from_bits(bits_of(y) & ~((uint64_t{1} << 27) - 1));
    low = static_cast<long double>(y) - high;
}

void split_extended(long double x, long double &high, long double &low) {
    Extended e = parts_of(x);
    high = from_parts(e.mantissa & 0xffffffff00000000ull, e.sign_exponent);
    low = x - high;
}

}  // namespace

extern "C" double pow(double x, double y) {
    if (y == 0 || x == 1) return 1;
    if (isnan(x) || isnan(y)) return x + y;
    const int kind = integer_kind(y);
    const bool negative = signbit(x) && kind == 1;
    const double ax = fabs(x);
    if (isinf(y)) {
        if (ax == 1) return 1;
        return (ax > 1) == (y > 0) ? INFINITY : 0;
    }
    if (ax == 0 || isinf(ax)) {
        const double magnitude = (ax == 0) == (y < 0) ? INFINITY : 0;
        return negative ? -magnitude : magnitude;
    }
    if (signbit(x) && kind == 0) return NAN;
    long double l_high, l_low;
    log_extended(ax, l_high, l_low);
    // t = y * (l_high + l_low) as t_high + t_low, the first product exact by parts.
    long double y1, y2, h1, h2;
    split_double(y, y1, y2);
    split_extended(l_high, h1, h2);
    const long double t_high = y * l_high;
    const long double t_low = ((((y1 * h1 - t_high) + y1 * h2) + y2 * h1) + y2 * h2) + y * l_low;
    const double magnitude = narrow(exp_extended(t_high, t_low));
    return negative ? -magnitude : magnitude;
}
