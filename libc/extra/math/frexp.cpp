/*
 * Splits x into a fraction in [0.5, 1) times 2^exponent by rewriting its exponent bits.
 */
#include <math.h>

#include "internal.h"

using namespace qevos::math;

extern "C" double frexp(double x, int *exponent) {
    *exponent = 0;
    if (x == 0 || !isfinite(x)) return x;
    int shift = 0;
    if (biased_exponent(x) == 0) {
        // Subnormals are first made normal; the 54 is subtracted back from the exponent.
        x *= 0x1p54;
        shift = 54;
    }
    const uint64_t bits = bits_of(x);
    *exponent = static_cast<int>(biased_exponent(x)) - 1022 - shift;
    return from_bits((bits & ~(uint64_t{0x7ff} << 52)) | uint64_t{1022} << 52);
}
