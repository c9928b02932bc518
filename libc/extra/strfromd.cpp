// strfromd and strfromf: a double as text, `%[.precision]` then one of a e f g A E F G.
//
// The decimal forms are exact: the integer part is turned into decimal digits by
// division of a big integer by 10^9, the fraction (a numerator over a power of two)
// by multiplication by 10^9, taking the bits that pass the binary point. Only as many
// fraction digits are made as the precision needs, plus one to round by; whether
// anything follows is known from the numerator left over. Rounding is to nearest,
// ties to even, on the exact binary value.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

// The most decimal digits a double's exact expansion has: 309 before the point,
// 1074 after it; one more in front for a carry, and a chunk of 9 beyond.
constexpr int kMaxDigits = 1 + 309 + 1074 + 9 + 1;
// 32-bit words of the fraction's numerator: below 2^1074 times 10^9.
constexpr int kWords = 36;
constexpr uint32_t kChunk = 1000000000u;

// 64-by-32-bit division whose quotient fits 32 bits (hi < divisor): one instruction
// instead of the compiler's 64-bit division routine.
inline uint32_t divide(uint32_t hi, uint32_t lo, uint32_t divisor, uint32_t &rem) {
    uint32_t q;
    asm("divl %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(divisor));
    return q;
}

struct Output {
    char *str;
    size_t size;
    size_t length = 0;

    void put(char c) {
        if (length + 1 < size) str[length] = c;
        ++length;
    }
    void put(const char *s) {
        while (*s != 0) put(*s++);
    }
    void repeat(char c, size_t count) {
        for (; count != 0; --count) put(c);
    }
    int finish() {
        if (size != 0) str[length < size ? length : size - 1] = 0;
        return length > INT_MAX ? -1 : static_cast<int>(length);
    }
};

// The exact decimal digits of a finite, nonzero double, made as far as asked.
// digits[0] is a carry slot ('0'); the integer digits follow, then the fraction's;
// the point lies before digits[point]. Digits at or past `length` are 0 once the
// fraction is used up (fraction_left() is false).
class Decimal {
  public:
    Decimal(uint64_t mantissa, int exponent) {
        digits_[0] = '0';
        length_ = 1;
        uint32_t integer[kWords] = {};
        int words = 0;
        if (exponent >= 0) {
            words = shifted_into(integer, mantissa, exponent);
        } else {
            shift_ = -exponent;
            const uint64_t whole = shift_ >= 64 ? 0 : mantissa >> shift_;
            const uint64_t part =
                shift_ >= 64 ? mantissa : mantissa & ((uint64_t{1} << shift_) - 1);
            integer[0] = static_cast<uint32_t>(whole);
            integer[1] = static_cast<uint32_t>(whole >> 32);
            words = integer[1] != 0 ? 2 : integer[0] != 0 ? 1 : 0;
            fraction_[0] = static_cast<uint32_t>(part);
            fraction_[1] = static_cast<uint32_t>(part >> 32);
            top_ = shift_ / 32 + 1;
            while (fraction_[low_] == 0 && low_ < top_) ++low_;
        }
        put_integer(integer, words);
        point_ = length_;
    }

    int point() const { return point_; }
    int length() const { return length_; }
    bool fraction_left() const { return low_ < top_; }
    char digit(int i) const { return i < length_ ? digits_[i] : '0'; }

    // Makes digits until there are `count` or the fraction is used up.
    void make(int count) {
        while (length_ < count && fraction_left()) next_chunk();
    }

    // The first nonzero digit (the value is not zero).
    int first_significant() {
        for (int i = 1;; ++i) {
            make(i + 1);
            if (digit(i) != '0') return i;
        }
    }

    // Keeps the digits before `cut`, rounded to nearest, ties to even. A carry may
    // reach the slot in front.
    void round_at(int cut) {
        make(cut + 1);
        const char dropped = digit(cut);
        bool rest = fraction_left();
        for (int i = cut + 1; i < length_ && !rest; ++i) rest = digits_[i] != '0';
        if (length_ > cut) length_ = cut;
        const bool odd = (digit(cut - 1) - '0') & 1;
        if (dropped < '5' || (dropped == '5' && !rest && !odd)) return;
        int i = cut - 1;
        for (; i >= 0 && digit(i) == '9'; --i)
            if (i < length_) digits_[i] = '0';
        // Rounding up means a digit was dropped: cut - 1 < length_.
        ++digits_[i];
    }

  private:
    static int shifted_into(uint32_t *words, uint64_t value, int shift) {
        const int at = shift / 32, bits = shift % 32;
        for (int k = 0; k < 3; ++k) {
            const uint64_t part = bits == 0 ? (k < 2 ? value >> (32 * k) : 0)
                                            : (k == 0 ? value << bits : value >> (32 * k - bits));
            words[at + k] = static_cast<uint32_t>(part);
        }
        int n = at + 3;
        while (n > 0 && words[n - 1] == 0) --n;
        return n;
    }

    void put_integer(uint32_t *words, int n) {
        uint32_t chunks[36];
        int count = 0;
        while (n > 0) {
            uint32_t rem = 0;
            for (int i = n - 1; i >= 0; --i) words[i] = divide(rem, words[i], kChunk, rem);
            chunks[count++] = rem;
            while (n > 0 && words[n - 1] == 0) --n;
        }
        if (count == 0) return;
        // The leading chunk without its leading zeros, the rest with all nine digits.
        char lead[10];
        int k = 0;
        for (uint32_t v = chunks[count - 1]; v != 0; v /= 10)
            lead[k++] = static_cast<char>('0' + v % 10);
        while (k > 0) digits_[length_++] = lead[--k];
        for (int c = count - 2; c >= 0; --c) put_chunk(chunks[c]);
    }

    void put_chunk(uint32_t v) {
        for (int k = 8; k >= 0; --k) {
            digits_[length_ + k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        length_ += 9;
    }

    // Multiplies the fraction by 10^9 and moves what passes the point into digits.
    void next_chunk() {
        uint32_t carry = 0;
        for (int i = low_; i < top_; ++i) {
            const uint64_t t = static_cast<uint64_t>(fraction_[i]) * kChunk + carry;
            fraction_[i] = static_cast<uint32_t>(t);
            carry = static_cast<uint32_t>(t >> 32);
        }
        fraction_[top_] = carry;
        const int at = shift_ / 32, bits = shift_ % 32;
        const uint64_t above =
            (static_cast<uint64_t>(fraction_[at + 1]) << 32 | fraction_[at]) >> bits;
        fraction_[at] &= bits == 0 ? 0 : (uint32_t{1} << bits) - 1;
        for (int i = at + 1; i <= top_; ++i) fraction_[i] = 0;
        while (low_ < top_ && fraction_[low_] == 0) ++low_;
        put_chunk(static_cast<uint32_t>(above));
    }

    char digits_[kMaxDigits];
    int length_;
    int point_;
    // The fraction is fraction_ / 2^shift_; words below low_ are 0, words from top_ on
    // are 0 between steps.
    uint32_t fraction_[kWords + 1] = {};
    int shift_ = 0;
    int low_ = 0;
    int top_ = 0;
};

void put_exponent(Output &out, char letter, int exponent, int least) {
    out.put(letter);
    out.put(exponent < 0 ? '-' : '+');
    unsigned v =
        exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
    char text[12];
    int k = 0;
    do {
        text[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (k < least) text[k++] = '0';
    while (k > 0) out.put(text[--k]);
}

// Digits [from, to) of the fixed form, the point before index `point`; past the
// digits made, zeros.
void put_fixed(Output &out, const Decimal &d, int from, int point, int to) {
    for (int i = from; i < point; ++i) out.put(d.digit(i));
    if (to > point) out.put('.');
    const int made = d.length() < to ? (d.length() > point ? d.length() : point) : to;
    for (int i = point; i < made; ++i) out.put(d.digit(i));
    if (to > made) out.repeat('0', static_cast<size_t>(to - made));
}

// Where trailing zeros of the fraction end (%g drops them), not before `point`.
int strip_zeros(const Decimal &d, int point, int to) {
    if (to > d.length()) to = d.length() > point ? d.length() : point;
    while (to > point && d.digit(to - 1) == '0') --to;
    return to;
}

void put_decimal(Output &out, uint64_t mantissa, int exponent, char conversion, long precision) {
    const bool upper = conversion < 'a';
    const char kind = static_cast<char>(conversion | 0x20);
    const char e = upper ? 'E' : 'e';
    if (mantissa == 0) {
        const long digits = kind == 'g' ? 0 : precision;
        out.put('0');
        if (digits > 0) {
            out.put('.');
            out.repeat('0', static_cast<size_t>(digits));
        }
        if (kind == 'e') put_exponent(out, e, 0, 2);
        return;
    }
    Decimal d(mantissa, exponent);
    if (kind == 'f') {
        const int cut = d.point() + static_cast<int>(precision);
        d.round_at(cut);
        const int from = d.digit(0) != '0' || d.point() == 1 ? 0 : 1;
        put_fixed(out, d, from, d.point(), cut);
        return;
    }
    // The e form, or the g form's choice made on the exponent after rounding.
    // Past 767 significant digits a double's expansion is all zeros, which the g form
    // drops: a g precision beyond kMaxDigits changes nothing.
    const long g_precision = precision == 0 ? 1 : precision < kMaxDigits ? precision : kMaxDigits;
    const int significant = static_cast<int>(kind == 'g' ? g_precision : precision + 1);
    int first = d.first_significant();
    const int cut = first + significant;
    d.round_at(cut);
    if (d.digit(first - 1) != '0') --first;
    const int power = d.point() - 1 - first;
    if (kind == 'g' && power < significant && power >= -4) {
        const int from = d.digit(0) != '0' || d.point() == 1 ? 0 : 1;
        const int to = strip_zeros(d, d.point(), first + significant);
        put_fixed(out, d, from, d.point(), to);
        return;
    }
    const int to =
        kind == 'g' ? strip_zeros(d, first + 1, first + significant) : first + significant;
    put_fixed(out, d, first, first + 1, to);
    put_exponent(out, e, power, 2);
}

// The hexadecimal form: 0x1.hhhp+d for normal numbers, 0x0.hhhp-1022 below them;
// without a precision, as many digits as the value needs.
void put_hex(Output &out, uint64_t bits, bool upper, long precision) {
    const char *letters = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ff;
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    unsigned lead = biased != 0 ? 1 : 0;
    const int power = biased == 0 ? (fraction == 0 ? 0 : -1022) : static_cast<int>(biased) - 1023;
    int digits = 13;
    if (precision < 0) {
        while (digits > 0 && (fraction & 0xf) == 0) {
            fraction >>= 4;
            --digits;
        }
    } else if (precision < 13) {
        // The leading digit takes part: 0x1.8p+0 to no places is 0x2p+0.
        const int drop = 4 * (13 - static_cast<int>(precision));
        const uint64_t whole = static_cast<uint64_t>(lead) << 52 | fraction;
        const uint64_t half = uint64_t{1} << (drop - 1);
        const uint64_t rest = whole & ((half << 1) - 1);
        uint64_t kept = whole >> drop;
        if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
        digits = static_cast<int>(precision);
        lead = static_cast<unsigned>(kept >> (4 * digits));
        fraction = kept & ((uint64_t{1} << (4 * digits)) - 1);
    }
    out.put('0');
    out.put(upper ? 'X' : 'x');
    out.put(letters[lead]);
    if (digits > 0 || precision > 0) out.put('.');
    for (int k = digits - 1; k >= 0; --k) out.put(letters[(fraction >> (4 * k)) & 0xf]);
    if (precision > 13) out.repeat('0', static_cast<size_t>(precision - 13));
    put_exponent(out, upper ? 'P' : 'p', power, 1);
}

// `%[.precision]C`: the precision (-1 when absent) and the conversion, or 0 when the
// format is not of that shape or its text could not be counted in an int.
char parse_format(const char *format, long &precision) {
    precision = -1;
    if (format == nullptr || *format++ != '%') return 0;
    if (*format == '.') {
        ++format;
        int64_t value = 0;
        for (; *format >= '0' && *format <= '9'; ++format) {
            value = value * 10 + (*format - '0');
            if (value > INT_MAX - kMaxDigits) return 0;
        }
        precision = static_cast<long>(value);
    }
    const char c = *format;
    if (c == 0 || format[1] != 0) return 0;
    for (const char *known = "aeEfFgGA"; *known != 0; ++known)
        if (*known == c) return c;
    return 0;
}

}  // namespace

extern "C" int strfromd(char *str, size_t n, const char *format, double fp) {
    Output out{str, n};
    long precision;
    const char conversion = parse_format(format, precision);
    if (conversion == 0) {
        if (n != 0) str[0] = 0;
        return -1;
    }
    uint64_t bits;
    __builtin_memcpy(&bits, &fp, sizeof bits);
    const bool upper = conversion < 'a';
    if (bits >> 63 != 0) out.put('-');
    const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ff;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7ff) {
        out.put(fraction != 0 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"));
        return out.finish();
    }
    if ((conversion | 0x20) == 'a') {
        put_hex(out, bits, upper, precision);
        return out.finish();
    }
    if (precision < 0) precision = 6;
    const uint64_t mantissa = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
    const int exponent = biased == 0 ? -1074 : static_cast<int>(biased) - 1075;
    put_decimal(out, mantissa, exponent, conversion, precision);
    return out.finish();
}

extern "C" int strfromf(char *str, size_t n, const char *format, float fp) {
    return strfromd(str, n, format, static_cast<double>(fp));
}
