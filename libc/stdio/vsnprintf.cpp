// The buffer formatter: printf-style text into a caller's array of a given size. It
// works in memory alone (no stream, no allocation, no string function, no state
// between calls) and calls nothing but its digit renderer. Every produced character
// obeys one rule: it is stored at its position only while that position is below
// size - 1, and it is counted in every case, so the result is the length of the
// whole output and a result >= size tells the caller the text was cut.
//
// Every image links the formatter whole, so it is written for size: one parser and
// one layout for all conversions. A conversion is one field of five runs (spaces,
// sign or 0x, zeros, digits or string, spaces); a field that fits before the end of
// the buffer is written straight through, and only one that does not applies the
// storing rule by positions, run by run.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kNullText[] = "(null)";

// The ten decimal digits of 4294967295 are the longest rendering.
constexpr int kMaxDigits = 10;

// The unbounded forms still stop storing at 65535 characters and the terminator.
constexpr size_t kUnboundedSize = 0x10000;

// Digits of `value` in base 10 or 16, most significant first, without terminator:
// made least significant first, then reversed in place.
void snbuf_render_unsigned(uint32_t value, uint32_t base, int upper, char *out, int *count) {
    const char *alphabet = upper != 0 ? kUpperDigits : kLowerDigits;
    char *end = out;
    do {
        *end++ = alphabet[value % base];
        value /= base;
        // Tests the quotient where the division left it; otherwise the compiler
        // tests value >= base on the old value and moves both about on every digit.
        asm("" : "+r"(value));
    } while (value != 0);
    *count = static_cast<int>(end - out);
    // The outermost pair is swapped without a test: most numbers have three digits
    // or fewer, and a single digit swaps with itself.
    const char first = out[0];
    out[0] = end[-1];
    end[-1] = first;
    for (char *lo = out + 1, *hi = end - 2; lo < hi; ++lo, --hi) {
        const char digit = *lo;
        *lo = *hi;
        *hi = digit;
    }
}

enum Flag : uint32_t { kLeft = 1, kZeroFill = 2, kPlus = 4 };

// A run of decimal digits, accumulated in 32 bits with wrap-around; `c` is the first
// character and ends as the first one after the run.
[[gnu::always_inline]] inline uint32_t parse_count(unsigned char &c, const unsigned char *&f) {
    uint32_t count = 0;
    while (static_cast<unsigned>(c - '0') < 10) {
        count = count * 10 + (c - '0');
        c = *f++;
    }
    return count;
}

// Runs of a field that fits: no test of room per character.
[[gnu::always_inline]] inline char *fill(char *to, char c, uint32_t n) {
    for (; n != 0; --n) *to++ = c;
    return to;
}

[[gnu::always_inline]] inline char *copy(char *to, const char *from, uint32_t n) {
    for (; n != 0; --n) *to++ = *from++;
    return to;
}

}  // namespace

int vsnprintf(char *buf, size_t size, const char *format, va_list ap) {
    const bool can_store = buf != nullptr && size > 0;
    // Positions below the limit are stored. The position counts every produced
    // character modulo 2^32; it is kept as the store pointer `to`, which stops at
    // `end`, and the count of the characters produced since it stopped. When that
    // count brings the position round to 0, storing starts again at buf.
    const uint32_t limit = can_store ? size - 1 : 0;
    char *const end = buf + limit;
    char *to = buf;
    uint32_t beyond = 0;
    // A null format is empty output.
    const unsigned char *f =
        reinterpret_cast<const unsigned char *>(format != nullptr ? format : "");
    for (;;) {
        unsigned char c;
        while ((c = *f++) != '%') {
            if (c == 0) goto done;
            if (to != end) [[likely]] {
                *to++ = static_cast<char>(c);
            } else if (++beyond == 0 - limit) [[unlikely]] {
                to = buf;
                beyond = 0;
            }
        }
        {
            uint32_t flags = 0;
            uint32_t width = 0;  // a negative width is none
            // -1 is none. A precision written in digits is given even when it wraps
            // to another negative value; a negative one from `*` is none.
            int32_t precision = -1;
            bool parsed = false;
            const char *prefix = "";
            uint32_t prefix_length = 0;
            const char *body;
            uint32_t body_length;
            uint32_t zeros = 0;
            char digits[kMaxDigits];
            uint32_t value;
            uint32_t base = 10;
            int upper = 0;
            c = *f++;
        dispatch:
            switch (c) {
                case 0:
                    goto done;
                case '-':
                case '0':
                case '+':
                case '*':
                case '.':
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7':
                case '8':
                case '9':
                case 'l':
                case 'z':
                    // Met again after the options, as the l of %zld, an option
                    // character is the conversion character and is echoed.
                    if (parsed) goto echo;
                    parsed = true;
                    // A terminator fails every test below and reaches the dispatch,
                    // where it ends the whole output.
                    for (;; c = *f++) {
                        if (c == '-') {
                            flags |= kLeft;
                        } else if (c == '0') {
                            flags |= kZeroFill;
                        } else if (c == '+') {
                            flags |= kPlus;
                        } else {
                            break;
                        }
                    }
                    {
                        int32_t signed_width;
                        if (c == '*') {
                            signed_width = va_arg(ap, int);
                            c = *f++;
                        } else {
                            signed_width = static_cast<int32_t>(parse_count(c, f));
                        }
                        width = signed_width > 0 ? signed_width : 0;
                    }
                    if (c == '.') {
                        c = *f++;
                        if (c == '*') {
                            precision = va_arg(ap, int);
                            if (precision < 0) precision = -1;
                            c = *f++;
                        } else {
                            precision = static_cast<int32_t>(parse_count(c, f));
                        }
                    }
                    // Length modifiers change nothing: every conversion takes one
                    // 32-bit argument.
                    if (c == 'l') {
                        c = *f++;
                        if (c == 'l') c = *f++;
                    } else if (c == 'z') {
                        c = *f++;
                    }
                    goto dispatch;
                default:
                echo:
                    // Not a conversion: echoed with its percent sign, the options
                    // between them dropped.
                    if (to != end) [[likely]] {
                        *to++ = '%';
                    } else if (++beyond == 0 - limit) [[unlikely]] {
                        to = buf;
                        beyond = 0;
                    }
                    [[fallthrough]];
                case '%':
                    goto single;
                case 'c':
                    c = static_cast<unsigned char>(va_arg(ap, int));
                    goto single;
                case 's':
                    body = va_arg(ap, const char *);
                    if (body == nullptr) body = kNullText;
                    body_length = 0;
                    while (body[body_length] != 0) ++body_length;
                    if (precision >= 0 && static_cast<uint32_t>(precision) < body_length)
                        body_length = precision;
                    // Strings fill with spaces only; their precision cut them.
                    flags &= ~kZeroFill;
                    goto layout;
                case 'p':
                    prefix = "0x";
                    prefix_length = 2;
                    width = 0;
                    precision = -1;
                    base = 16;
                    value = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
                    break;
                case 'd':
                case 'i': {
                    const int32_t number = va_arg(ap, int32_t);
                    value = static_cast<uint32_t>(number);
                    if (number < 0) {
                        value = 0 - value;
                        prefix = "-";
                        prefix_length = 1;
                    } else if (flags & kPlus) {
                        prefix = "+";
                        prefix_length = 1;
                    }
                    break;
                }
                case 'X':
                    upper = 1;
                    [[fallthrough]];
                case 'x':
                    base = 16;
                    [[fallthrough]];
                case 'u':
                    value = va_arg(ap, uint32_t);
                    break;
            }
            {
                int count;
                snbuf_render_unsigned(value, base, upper, digits, &count);
                body = digits;
                body_length = count;
                if (precision > count) zeros = precision - count;
            }
        layout:
            uint32_t total = prefix_length + zeros + body_length;
            uint32_t lead = 0, trail = 0;
            if (width > total) {
                const uint32_t fill = width - total;
                total = width;
                if ((flags & (kLeft | kZeroFill)) == kZeroFill && precision == -1) {
                    zeros += fill;
                } else if (flags & kLeft) {
                    trail = fill;
                } else {
                    lead = fill;
                }
            }
            if (static_cast<uint32_t>(end - to) >= total) [[likely]] {
                to = fill(to, ' ', lead);
                to = copy(to, prefix, prefix_length);
                to = fill(to, '0', zeros);
                to = copy(to, body, body_length);
                to = fill(to, ' ', trail);
                continue;
            }
            // The field reaches the end of the buffer: each run stores the part of
            // it whose positions are below the limit, and when the position wraps
            // past 2^32 inside it, the part after the wrap has positions from 0 on
            // and is stored by the same rule.
            uint32_t pos = static_cast<uint32_t>(to - buf) + beyond;
            const char *const from[] = {" ", prefix, "0", body, " "};
            const uint32_t length[] = {lead, prefix_length, zeros, body_length, trail};
            for (int r = 0; r < 5; ++r) {
                const char *next = from[r];
                const uint32_t step = r & 1;  // the odd runs copy, the others repeat
                for (uint32_t n = length[r]; n != 0;) {
                    uint32_t k;
                    if (pos < limit) {
                        k = limit - pos < n ? limit - pos : n;
                        for (uint32_t i = 0; i < k; ++i, next += step) buf[pos + i] = *next;
                    } else {
                        // Unstored up to the wrap; 0 - pos is 0 when the wrap is 2^32
                        // away, farther than any run.
                        k = 0 - pos - 1 < n ? 0 - pos : n;
                        next += step * k;
                    }
                    pos += k;
                    n -= k;
                }
            }
            to = buf + (pos < limit ? pos : limit);
            beyond = pos - static_cast<uint32_t>(to - buf);
            continue;
        }
    single:
        if (to != end) [[likely]] {
            *to++ = static_cast<char>(c);
        } else if (++beyond == 0 - limit) [[unlikely]] {
            to = buf;
            beyond = 0;
        }
    }
done:
    if (can_store) *to = 0;
    return static_cast<int>(static_cast<uint32_t>(to - buf) + beyond);
}

int snprintf(char *buf, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int length = vsnprintf(buf, size, format, ap);
    va_end(ap);
    return length;
}

int vsprintf(char *buf, const char *format, va_list ap) {
    return vsnprintf(buf, kUnboundedSize, format, ap);
}

int sprintf(char *buf, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int length = vsnprintf(buf, kUnboundedSize, format, ap);
    va_end(ap);
    return length;
}
