// floor, ceil, trunc and round on the bits: exact, and -0 stays -0.
#include <math.h>

#include "internal.h"

using namespace qevos::math;

extern "C" double trunc(double x) {
    const int power = static_cast<int>(biased_exponent(x)) - 1023;
    if (power >= 52) return x;  // integers, infinities and NaNs
    const uint64_t bits = bits_of(x);
    if (power < 0) return from_bits(bits & uint64_t{1} << 63);
    return from_bits(bits & ~((uint64_t{1} << (52 - power)) - 1));
}

extern "C" double floor(double x) {
    const double t = trunc(x);
    return x < 0 && t != x ? t - 1 : t;
}

extern "C" double ceil(double x) {
    const double t = trunc(x);
    return x > 0 && t != x ? t + 1 : t;
}

extern "C" double round(double x) {
    const int power = static_cast<int>(biased_exponent(x)) - 1023;
    if (power >= 52) return x;
    const uint64_t bits = bits_of(x);
    const uint64_t sign = bits & uint64_t{1} << 63;
    if (power < -1) return from_bits(sign);
    if (power == -1) return from_bits(sign | 0x3ff0000000000000ull);
    // Adding half of the unit in the last integer place carries into the exponent
    // when it must.
    const uint64_t fraction = (uint64_t{1} << (52 - power)) - 1;
    return from_bits((bits + (uint64_t{1} << (51 - power))) & ~fraction);
}
