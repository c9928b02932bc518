// The extended-precision cores of the transcendental functions. Each is a short
// polynomial on a reduced argument, evaluated in the x87 unit's 64-bit precision with
// +, -, * and / only: their results are the same on every x87, whatever its
// transcendental instructions do.
#include "internal.h"

namespace qevos::math {
namespace {

// Taylor coefficients 1/n!, highest power first, for e^r with |r| <= ln2 / 2:
// the first term left out is below 2^-75 of the result.
struct ExpSeries {
    long double c[18];
    constexpr ExpSeries() : c() {
        long double term = 1;
        c[17] = 1;
        for (int n = 1; n < 18; ++n) {
            term /= n;
            c[17 - n] = term;
        }
    }
};
constexpr ExpSeries kExp;

// (atanh f) / f - 1 = f^2/3 + f^4/5 + ... in s = f^2, highest power first, for
// |f| <= 0.1716 (ln m with sqrt(1/2) <= m < sqrt(2)).
struct AtanhSeries {
    long double c[14];
    constexpr AtanhSeries() : c() {
        for (int n = 1; n <= 14; ++n) c[14 - n] = 1.0L / (2 * n + 1);
    }
};
constexpr AtanhSeries kAtanh;

// (atan t) / t - 1 = -t^2/3 + t^4/5 - ... in u = t^2, for |t| <= tan(pi/12).
struct AtanSeries {
    long double c[20];
    constexpr AtanSeries() : c() {
        for (int n = 1; n <= 20; ++n) c[20 - n] = (n % 2 != 0 ? -1.0L : 1.0L) / (2 * n + 1);
    }
};
constexpr AtanSeries kAtan;

constexpr long double kSixthPi = 0x860a91c16b9b2c23p-64L;
constexpr long double kSqrt3 = 0xddb3d742c265539ep-63L;
// tan(pi/12) = 2 - sqrt(3)
constexpr long double kTanTwelfth = 0.2679491924311227065L;

// Sum and rounding error of a + b, both exact.
inline void two_sum(long double a, long double b, long double &sum, long double &error) {
    sum = a + b;
    const long double bb = sum - a;
    error = (a - (sum - bb)) + (b - bb);
}

// The upper 32 bits of an extended number's mantissa and the rest: each part times
// a number of up to 32 bits is exact.
inline void split(long double x, long double &high, long double &low) {
    Extended e = parts_of(x);
    e.mantissa &= 0xffffffff00000000ull;
    high = from_parts(e.mantissa, e.sign_exponent);
    low = x - high;
}

long double atan_small(long double t) {
    const long double u = t * t;
    return t + t * u * horner(u, kAtan.c);
}

}  // namespace

long double exp_extended(long double high, long double low) {
    if (high != high) return high;
    if (high > 11400) return __builtin_infl();
    if (high < -11400) return 0;
    const long double k = nearest(high * kLog2E);
    const long double r = ((high - k * kLn2High) - k * kLn2Low) + low;
    return scale2(horner(r, kExp.c), static_cast<int>(k));
}

void log_extended(long double x, long double &high, long double &low) {
    Extended e = parts_of(x);
    // Every double, subnormals too, is a normal extended number.
    int power = static_cast<int>(e.sign_exponent & 0x7fff) - 16383;
    // m in [sqrt(1/2), sqrt(2)): the mantissa's top bits say whether m >= sqrt(2).
    unsigned biased = 16383;
    if (e.mantissa >= 0xb504f333f9de6484ull) {
        biased = 16382;
        ++power;
    }
    const long double m = from_parts(e.mantissa, biased);
    // f = (m - 1) / (m + 1) as f_high + f_low: m has at most 53 bits, so m - 1 and
    // m + 1 are exact, and the division's error comes back exactly from the product.
    const long double u = m - 1, v = m + 1;
    const long double f = u / v;
    long double f1, f2, v1, v2;
    split(f, f1, f2);
    split(v, v1, v2);
    const long double residual = (((u - f1 * v1) - f1 * v2) - f2 * v1) - f2 * v2;
    const long double f_low = residual / v;
    const long double s = f * f;
    const long double tail = 2 * f * s * horner(s, kAtanh.c);
    // power * ln2 + 2f + tail, carried as high + low.
    long double sum, error;
    two_sum(power * kLn2High, 2 * f, sum, error);
    high = sum;
    low = error + power * kLn2Low + 2 * f_low + tail;
    two_sum(high, low, high, low);
}

long double atan_extended(long double t) {
    if (t > 1) return kHalfPi - atan_extended(1 / t);
    if (t > kTanTwelfth) return kSixthPi + atan_small((t * kSqrt3 - 1) / (t + kSqrt3));
    return atan_small(t);
}

}  // namespace qevos::math
