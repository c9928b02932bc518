// sin, cos and tan: x is reduced to r = x - n pi/2 with |r| <= pi/4, then a Taylor
// polynomial in extended precision. The reduction multiplies x's 53-bit mantissa by
// 192 bits of 2/pi taken at x's exponent, so that it keeps 120 bits of the fraction
// of x 2/pi for any double: a double comes within 2^-61 of a multiple of pi/2 at
// worst, and then 64 bits of r remain.
#include <math.h>

#include "internal.h"

using namespace qevos::math;

namespace {

// 2/pi in binary, 1280 bits after the point.
constexpr uint32_t kTwoOverPi[40] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d};

// 32 bits of 2/pi starting at bit `from` after the point (0 is the first).
uint32_t two_over_pi_bits(int from) {
    const int word = from / 32, shift = from % 32;
    if (shift == 0) return kTwoOverPi[word];
    return kTwoOverPi[word] << shift | kTwoOverPi[word + 1] >> (32 - shift);
}

// 32 bits of a little-endian number starting at bit `from`.
uint32_t bits_at(const uint32_t *words, int from) {
    const int word = from / 32, shift = from % 32;
    if (shift == 0) return words[word];
    return words[word] >> shift | words[word + 1] << (32 - shift);
}

struct SinSeries {  // (sin r) / r - 1 in r^2, highest power first
    long double c[11];
    constexpr SinSeries() : c() {
        long double term = 1;
        for (int n = 1; n <= 11; ++n) {
            term /= (2 * n) * (2 * n + 1);
            c[11 - n] = n % 2 != 0 ? -term : term;
        }
    }
};
struct CosSeries {  // cos r - 1 in r^2, highest power first, without the last factor
    long double c[12];
    constexpr CosSeries() : c() {
        long double term = 1;
        for (int n = 1; n <= 12; ++n) {
            term /= (2 * n - 1) * (2 * n);
            c[12 - n] = n % 2 != 0 ? -term : term;
        }
    }
};
constexpr SinSeries kSin;
constexpr CosSeries kCos;

long double sin_reduced(long double r) {
    const long double s = r * r;
    return r + r * s * horner(s, kSin.c);
}

long double cos_reduced(long double r) {
    const long double s = r * r;
    return 1 + s * horner(s, kCos.c);
}

// r and the quadrant n (mod 4) of |x| = n pi/2 + r.
int reduce(double ax, long double &r) {
    if (ax <= 0.785398163397448279) {
        r = ax;
        return 0;
    }
    const uint64_t bits = bits_of(ax);
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
    const int power = static_cast<int>(biased_exponent(ax)) - 1075;  // ax = mantissa * 2^power
    // Bits of 2/pi before `first` (counted from 1) add multiples of 4 to x 2/pi.
    const int first = power - 1 > 1 ? power - 1 : 1;
    uint32_t window[6];  // little-endian
    for (int k = 0; k < 6; ++k) window[5 - k] = two_over_pi_bits(first - 1 + 32 * k);
    uint32_t product[9] = {};
    const uint32_t m[2] = {static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)};
    for (int i = 0; i < 2; ++i) {
        uint32_t carry = 0;
        for (int j = 0; j < 6; ++j) {
            const uint64_t t = static_cast<uint64_t>(m[i]) * window[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(t);
            carry = static_cast<uint32_t>(t >> 32);
        }
        product[i + 6] = carry;
    }
    // The product's point lies `point` bits from its bottom.
    const int point = first + 191 - power;
    int quadrant = static_cast<int>(bits_at(product, point) & 3);
    uint32_t fraction[4];  // 128 bits below the point, little-endian
    for (int k = 0; k < 4; ++k) fraction[k] = bits_at(product, point - 128 + 32 * k);
    bool negative = false;
    if (fraction[3] >> 31 != 0) {  // past one half: r is taken from the next quadrant down
        ++quadrant;
        negative = true;
        uint32_t borrow = 1;
        for (uint32_t &w : fraction) {
            w = ~w + borrow;
            borrow = borrow != 0 && w == 0;
        }
    }
    int zeros = 0;
    int top = 3;
    while (top > 0 && fraction[top] == 0) {
        --top;
        zeros += 32;
    }
    uint64_t high = static_cast<uint64_t>(fraction[top]) << 32 | (top > 0 ? fraction[top - 1] : 0);
    const uint32_t next = top > 1 ? fraction[top - 2] : 0;
    if (high == 0) {
        r = 0;
        return quadrant & 3;
    }
    int shift = 0;
    while ((high >> 63) == 0) {
        high <<= 1;
        ++shift;
    }
    if (shift != 0) high |= next >> (32 - shift);
    const long double f = from_parts(high, static_cast<unsigned>(16383 - 1 - zeros - shift));
    r = f * kHalfPi;
    if (negative) r = -r;
    return quadrant & 3;
}

}  // namespace

extern "C" double sin(double x) {
    if (!isfinite(x)) return x - x;
    long double r;
    const int quadrant = reduce(fabs(x), r);
    long double v = quadrant % 2 == 0 ? sin_reduced(r) : cos_reduced(r);
    if (quadrant >= 2) v = -v;
    return narrow(signbit(x) ? -v : v);
}

extern "C" double cos(double x) {
    if (!isfinite(x)) return x - x;
    long double r;
    const int quadrant = reduce(fabs(x), r);
    long double v = quadrant % 2 == 0 ? cos_reduced(r) : sin_reduced(r);
    if (quadrant == 1 || quadrant == 2) v = -v;
    return narrow(v);
}

extern "C" double tan(double x) {
    if (!isfinite(x)) return x - x;
    long double r;
    const int quadrant = reduce(fabs(x), r);
    const long double v =
        quadrant % 2 == 0 ? sin_reduced(r) / cos_reduced(r) : -cos_reduced(r) / sin_reduced(r);
    return narrow(signbit(x) ? -v : v);
}
