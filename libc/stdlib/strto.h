// The integer parsers of the stdlib area, shared with their 64-bit forms: the width
// is a template argument and the only difference.
#pragma once

#include <stdint.h>

namespace qevos::strto {

constexpr int kNotADigit = INT32_MAX;

inline bool is_decimal(char c) { return static_cast<unsigned>(c - '0') < 10u; }

// 0 to 15 for a hexadecimal digit; kNotADigit, which no base exceeds, for anything else.
inline int digit_value(char c) {
    const unsigned u = static_cast<unsigned char>(c);
    if (u - '0' < 10u) return static_cast<int>(u - '0');
    const unsigned lower = u | 0x20u;
    if (lower - 'a' < 6u) return static_cast<int>(lower - 'a' + 10);
    return kNotADigit;
}

// Only 'X' and 'x' fold to 'x', only 'E' and 'e' to 'e', only 'P' and 'p' to 'p'.
inline bool is_letter(char c, char lower) { return (c | 0x20) == lower; }

// In 32 bits for atoi and atol, in 64 for atoll: the width is the only difference.
template <class Unsigned>
Unsigned parse_int(const char *str) {
    if (str == nullptr) return 0;
    const char *s = str;
    while (*s == '\t' || *s == '\n' || *s == ' ') ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    Unsigned value = 0;
    for (; is_decimal(*s); ++s) value = value * 10 + static_cast<Unsigned>(*s - '0');
    return negative ? 0 - value : value;
}

// In 32 bits for strtoul and strtol, in 64 for strtoull and strtoll.
template <class Unsigned>
Unsigned parse_unsigned(const char *str, char **endptr, int base) {
    if (str == nullptr) {
        if (endptr != nullptr) *endptr = nullptr;
        return 0;
    }
    const char *s = str;
    while (*s == '\t' || *s == '\n' || *s == '\r' || *s == ' ') ++s;
    const bool hex_prefix = s[0] == '0' && is_letter(s[1], 'x');
    if (base == 0) {
        if (hex_prefix) {
            base = 16;
            s += 2;
        } else if (*s == '0') {
            base = 8;
            ++s;
        } else {
            base = 10;
        }
    } else if (base == 16 && hex_prefix) {
        s += 2;
    }
    Unsigned value = 0;
    for (int digit; (digit = digit_value(*s)) < base; ++s) {
        value = value * static_cast<Unsigned>(base) + static_cast<Unsigned>(digit);
    }
    if (endptr != nullptr) *endptr = const_cast<char *>(s);
    return value;
}

}  // namespace qevos::strto
