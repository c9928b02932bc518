// What the math functions share: the bits of a double and of an x87 extended
// number, rounding an extended result to double once, and the extended-precision
// cores (e^x, ln x, atan x) that several functions build on.
#pragma once

#include <stdint.h>

namespace qevos::math {

inline uint64_t bits_of(double x) {
    uint64_t b;
    __builtin_memcpy(&b, &x, sizeof b);
    return b;
}

inline double from_bits(uint64_t b) {
    double x;
    __builtin_memcpy(&x, &b, sizeof x);
    return x;
}

// The biased exponent field of a double.
inline unsigned biased_exponent(double x) {
    return static_cast<unsigned>(bits_of(x) >> 52) & 0x7ff;
}

// An extended number as it lies in memory: an explicit 64-bit mantissa, then the sign
// and the 15-bit biased exponent.
struct Extended {
    uint64_t mantissa;
    uint16_t sign_exponent;
};

inline Extended parts_of(long double x) {
    Extended e;
    __builtin_memcpy(&e, &x, sizeof e);
    return e;
}

inline long double from_parts(uint64_t mantissa, unsigned sign_exponent) {
    long double x = 0;
    const Extended e{mantissa, static_cast<uint16_t>(sign_exponent)};
    __builtin_memcpy(&x, &e, sizeof e);
    return x;
}

// The compiler may keep a double in an x87 register at full precision; the store to
// memory rounds it to double, once.
inline double narrow(long double v) {
    double d = static_cast<double>(v);
    asm("" : "+m"(d));
    return d;
}

// x * 2^n, exact while the result is a normal extended number.
inline long double scale2(long double x, int n) {
    if (n > 16000) n = 16000;
    if (n < -16000) n = -16000;
    while (n > 16000 / 2 || n < -16000 / 2) {
        const int step = n > 0 ? 8000 : -8000;
        x *= from_parts(uint64_t{1} << 63, static_cast<unsigned>(16383 + step));
        n -= step;
    }
    return x * from_parts(uint64_t{1} << 63, static_cast<unsigned>(16383 + n));
}

// The nearest integer, ties to even (the unit's rounding mode).
inline long double nearest(long double x) {
    long double r;
    asm("frndint" : "=t"(r) : "0"(x));
    return r;
}

inline long double square_root(long double x) {
    long double r;
    asm("fsqrt" : "=t"(r) : "0"(x));
    return r;
}

// Horner's rule over coefficients given from the highest power down.
template <int N>
inline long double horner(long double x, const long double (&c)[N]) {
    long double r = c[0];
    for (int i = 1; i < N; ++i) r = r * x + c[i];
    return r;
}

constexpr long double kLn2 = 0xb17217f7d1cf79acp-64L;
// ln 2 in two parts; the first has 44 bits, so that k * kLn2High is exact for
// |k| < 2^19.
constexpr long double kLn2High = 0xb17217f7d1c00000p-64L;
constexpr long double kLn2Low = 0xf79abc9e3b39803fp-108L;
constexpr long double kLog2E = 0xb8aa3b295c17f0bcp-63L;
constexpr long double kHalfPi = 0xc90fdaa22168c235p-63L;
constexpr long double kPi = 0xc90fdaa22168c235p-62L;

// e^(high + low) for |high + low| up to about 11350 (beyond, infinity or 0); low is a
// correction far below high.
long double exp_extended(long double high, long double low = 0);
// ln x for finite x > 0, as a sum high + low accurate to about 2^-75 relative; x must
// be a double's value.
void log_extended(long double x, long double &high, long double &low);
// atan t for finite t >= 0.
long double atan_extended(long double t);

}  // namespace qevos::math
