// The stream formatter: printf-style text written straight onto a stream, piece by
// piece as the format is walked, through the one write primitive. Nothing is
// assembled first, so on a descriptor stream every piece is a system call of its
// own: each literal character, fill space, sign, character of 0x and precision zero
// is a one-byte write, and only a string or a run of digits goes out in one write.
//
// Its directive language is its own and smaller than the buffer formatter's: a
// width, a precision, `l` and `ll`, and no flags, so %05d fills with spaces and
// %-5d is the unrecognised conversion %- followed by literal text. `ll` takes one
// 64-bit argument, and every integer is formatted in 64 bits.
//
// A format that begins with %c on a descriptor stream for descriptor 1 starts with
// the console prefix: the byte 0xFF and the low bytes of three arguments, in one
// four-byte write that the result does not count.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "stream.h"

namespace {

using qevos::stdio::file_write_bytes;

constexpr char kDigits[] = "0123456789abcdef";
constexpr char kNullText[] = "(null)";
constexpr unsigned char kConsoleMark = 0xFF;

// 2^64 - 1 has 20 decimal digits; the area has room to spare.
constexpr int kDigitArea = 32;

// The stream and the bytes written onto it so far.
struct Sink {
    FILE *stream;
    uint32_t count;

    bool put(const char *bytes, size_t n) {
        if (file_write_bytes(stream, bytes, n) != 0) return false;
        count += static_cast<uint32_t>(n);
        return true;
    }

    bool put(char c) { return put(&c, 1); }

    // n copies of c, each its own write.
    bool repeat(char c, uint32_t n) {
        for (; n != 0; --n) {
            if (!put(c)) return false;
        }
        return true;
    }
};

// A run of decimal digits at f, accumulated in 32 bits with wrap-around; f is left
// on the first character after it.
int32_t parse_count(const char *&f) {
    uint32_t count = 0;
    for (; *f >= '0' && *f <= '9'; ++f) count = count * 10 + static_cast<uint32_t>(*f - '0');
    return static_cast<int32_t>(count);
}

// The digits of value, most significant first, at the end of the area; returns where
// they begin. Division is always 64-bit, so the largest values print whole.
char *render(uint64_t value, uint32_t base, char (&area)[kDigitArea]) {
    char *digit = area + kDigitArea;
    do {
        uint64_t quotient = value / base;
        // The remainder is below the base, so its low word alone is exact.
        *--digit = kDigits[static_cast<uint32_t>(value) - static_cast<uint32_t>(quotient) * base];
        // Tests the quotient itself; otherwise the compiler tests value >= base in
        // 64 bits and keeps the old value as well.
        asm("" : "+r"(quotient));
        value = quotient;
    } while (value != 0 && digit != area);
    return digit;
}

// The fill that brings n characters up to the width; none for a width of 0 or less.
uint32_t spaces(int32_t width, uint32_t n) {
    return width > 0 && static_cast<uint32_t>(width) > n ? static_cast<uint32_t>(width) - n : 0;
}

bool put_string(Sink &out, const char *s, int32_t width, int32_t precision) {
    if (s == nullptr) s = kNullText;
    // strlen measures an absent address below 4096 as empty.
    size_t n = strlen(s);
    if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
    return out.repeat(' ', spaces(width, n)) && out.put(s, n);
}

// Spaces to the width, the sign, 0x for a pointer, precision zeros, then the digits.
bool put_integer(Sink &out, uint64_t magnitude, bool negative, char conversion, int32_t width,
                 int32_t precision) {
    char area[kDigitArea];
    const char *digits = render(magnitude, conversion == 'x' || conversion == 'p' ? 16 : 10, area);
    const uint32_t count = static_cast<uint32_t>(area + kDigitArea - digits);
    const uint32_t zeros =
        precision > static_cast<int32_t>(count) ? static_cast<uint32_t>(precision) - count : 0;
    // At most 2^31 + 34: no wrap.
    const uint32_t core = (negative ? 1 : 0) + (conversion == 'p' ? 2 : 0) + zeros + count;
    if (!out.repeat(' ', spaces(width, core))) return false;
    if (negative && !out.put('-')) return false;
    if (conversion == 'p' && !(out.put('0') && out.put('x'))) return false;
    return out.repeat('0', zeros) && out.put(digits, static_cast<size_t>(count));
}

bool starts_console_prefix(const FILE *stream, const char *format) {
    return stream->kind == STREAM_FD && stream->fd == 1 && format[0] == '%' && format[1] == 'c';
}

}  // namespace

int vfprintf(FILE *stream, const char *format, va_list ap) {
    if (stream == nullptr || format == nullptr) return -1;
    const char *f = format;
    if (starts_console_prefix(stream, format)) {
        char prefix[4] = {static_cast<char>(kConsoleMark), 0, 0, 0};
        for (int i = 1; i < 4; ++i) prefix[i] = static_cast<char>(va_arg(ap, int));
        if (file_write_bytes(stream, prefix, sizeof prefix) != 0) return -1;
        f += 2;
    }
    Sink out{stream, 0};
    for (; *f != 0; ++f) {
        if (*f != '%') {
            if (!out.put(*f)) return -1;
            continue;
        }
        ++f;
        int32_t width = 0;
        if (*f == '*') {
            width = va_arg(ap, int32_t);
            ++f;
        } else {
            width = parse_count(f);
        }
        int32_t precision = -1;
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                precision = va_arg(ap, int32_t);
                ++f;
            } else {
                precision = parse_count(f);
            }
        }
        bool wide = false;
        if (*f == 'l') {
            ++f;
            if (*f == 'l') {
                wide = true;
                ++f;
            }
        }
        // The end of the format inside a directive ends the output; the lone or
        // cut-off directive writes nothing.
        const char conversion = *f;
        if (conversion == 0) break;

        bool ok;
        switch (conversion) {
            case '%':
                ok = out.put('%');
                break;
            case 'c':
                ok = out.put(static_cast<char>(va_arg(ap, int)));
                break;
            case 's':
                ok = put_string(out, va_arg(ap, const char *), width, precision);
                break;
            case 'd':
            case 'i': {
                const int64_t value = wide ? va_arg(ap, int64_t) : va_arg(ap, int32_t);
                // 0 - value wraps, so the most negative value keeps its magnitude 2^63.
                const uint64_t magnitude =
                    value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
                ok = put_integer(out, magnitude, value < 0, conversion, width, precision);
                break;
            }
            case 'u':
            case 'x':
            case 'p': {
                const uint64_t value = wide ? va_arg(ap, uint64_t) : va_arg(ap, uint32_t);
                ok = put_integer(out, value, false, conversion, width, precision);
                break;
            }
            default:
                // Not a conversion of this formatter (X, flags, h, z, floating point):
                // written back as the percent sign and the character, without the
                // width, precision or length between them.
                ok = out.put('%') && out.put(conversion);
                break;
        }
        if (!ok) return -1;
    }
    return static_cast<int>(out.count);
}

int fprintf(FILE *stream, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int count = vfprintf(stream, format, ap);
    va_end(ap);
    return count;
}

int printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int count = vfprintf(stdout, format, ap);
    va_end(ap);
    return count;
}
