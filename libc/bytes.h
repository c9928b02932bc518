// Byte tests that the string functions of both archives share.
#pragma once

namespace qevos::bytes {

// Only A to Z fold, to lower case.
inline int fold(unsigned char c) {
    return static_cast<unsigned>(c - 'A') < 26 ? c + ('a' - 'A') : c;
}

// Whether c is one of the bytes of set before its NUL. A null set holds no byte, for
// strtok, strsep and the span functions alike.
inline bool in_set(char c, const char *set) {
    if (set == nullptr) return false;
    for (; *set != 0; ++set)
        if (*set == c) return true;
    return false;
}

}  // namespace qevos::bytes
