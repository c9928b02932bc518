// strfromd for the host to compare with its own C library. Each case is a line
// "FORMAT BITS SIZE RESULT TEXT": the double's bits in hexadecimal, the buffer size
// passed, the result and what the buffer holds up to its terminator. A write past
// the size is a line "overrun".
//   strfromd_driven random COUNT SEED   COUNT random doubles and formats
//   strfromd_driven SIZE FORMAT BITS... the given cases with a buffer of SIZE bytes
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include "check.h"

namespace {

constexpr size_t kRoom = 2048;
char g_line[kRoom + 128];
size_t g_length;

void add(const char *s) {
    while (*s != 0 && g_length < sizeof g_line) g_line[g_length++] = *s++;
}

void add_hex(uint64_t v) {
    char text[17];
    for (int k = 15; k >= 0; --k, v >>= 4) text[k] = "0123456789abcdef"[v & 15];
    text[16] = 0;
    add(text);
}

void add_int(long long v) {
    char text[24];
    int k = 23;
    text[k] = 0;
    const bool negative = v < 0;
    unsigned long long u = negative ? 0 - static_cast<unsigned long long>(v) : v;
    do text[--k] = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    if (negative) text[--k] = '-';
    add(text + k);
}

void run_case(const char *format, uint64_t bits, size_t size) {
    static char buffer[kRoom + 8];
    for (char &c : buffer) c = 'x';
    double value;
    __builtin_memcpy(&value, &bits, sizeof value);
    const int result = strfromd(buffer, size, format, value);
    g_length = 0;
    bool overrun = false;
    for (size_t i = size; i < size + 8; ++i) overrun |= buffer[i] != 'x';
    if (overrun) {
        add("overrun ");
        add(format);
        add("\n");
    } else {
        add(format);
        add(" ");
        add_hex(bits);
        add(" ");
        add_int(static_cast<long long>(size));
        add(" ");
        add_int(result);
        add(" ");
        if (size != 0) add(buffer);
        add("\n");
    }
    write(1, g_line, g_length);
}

uint64_t g_state;

uint64_t next() {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    return g_state;
}

double from_bits(uint64_t bits) {
    double d;
    __builtin_memcpy(&d, &bits, sizeof d);
    return d;
}

// Doubles of the kinds that test a formatter: any bit pattern, short decimals,
// exact ties at some decimal place, moderate and subnormal magnitudes, neighbours of
// powers of ten.
double random_double() {
    const uint64_t r = next();
    const uint64_t s = next();
    switch (r % 6) {
        case 0:
            return from_bits(s);
        case 1: {
            double v = static_cast<double>(s % 1000000);
            for (unsigned k = (r >> 8) % 9; k != 0; --k) v /= 10;
            return (r >> 20) & 1 ? -v : v;
        }
        case 2: {
            double v = static_cast<double>(2 * (s % 100000) + 1);
            for (unsigned k = 1 + (r >> 8) % 12; k != 0; --k) v /= 2;
            return v;
        }
        case 3:
            return from_bits((s & 0x800fffffffffffffull) |
                             static_cast<uint64_t>(1023 - 30 + (r >> 8) % 90) << 52);
        case 4:
            return from_bits(s & 0x000fffffffffffffull >> ((r >> 8) % 52));
        default: {
            double v = 1;
            for (unsigned k = (r >> 8) % 23; k != 0; --k) v *= 10;
            uint64_t bits;
            __builtin_memcpy(&bits, &v, sizeof bits);
            return from_bits(bits + (s % 5) - 2);
        }
    }
}

void random_cases(uint32_t count) {
    char format[8];
    for (uint32_t i = 0; i < count; ++i) {
        const double v = random_double();
        const uint64_t r = next();
        int k = 0;
        format[k++] = '%';
        const unsigned shape = r % 8;
        if (shape != 0) {
            format[k++] = '.';
            unsigned precision = (r >> 8) % 21;
            if (shape == 7) precision = (r >> 8) % 800;
            if (shape != 1) {
                if (precision >= 100) format[k++] = static_cast<char>('0' + precision / 100);
                if (precision >= 10) format[k++] = static_cast<char>('0' + precision / 10 % 10);
                format[k++] = static_cast<char>('0' + precision % 10);
            }
        }
        format[k++] = "aeEfFgGA"[(r >> 20) % 8];
        format[k] = 0;
        uint64_t bits;
        __builtin_memcpy(&bits, &v, sizeof bits);
        run_case(format, bits, kRoom);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && check::same_text(argv[1], "random")) {
        g_state = strtoull(argv[3], nullptr, 10) | 1;
        random_cases(static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (argc < 2) return 2;
    const size_t size = strtoul(argv[1], nullptr, 10);
    if (size > kRoom) return 2;
    for (int i = 2; i + 1 < argc; i += 2)
        run_case(argv[i], strtoull(argv[i + 1], nullptr, 16), size);
    return 0;
}
