/*
 * Scans the n bytes forward for ch taken as an unsigned char, returning the first match or null.
 */
#include <string.h>

void *memchr(const void *s, int ch, size_t n) {
    if (s == nullptr) return nullptr;
    const unsigned char *p = static_cast<const unsigned char *>(s);
    const unsigned char c = static_cast<unsigned char>(ch);
    for (size_t i = 0; i < n; ++i)
        if (p[i] == c) return const_cast<unsigned char *>(p + i);
    return nullptr;
}
