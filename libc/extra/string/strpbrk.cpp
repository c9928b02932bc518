/*
 * The first byte of s that is in set, or null when there is none.
 */
#include <string.h>

#include "bytes.h"

char *strpbrk(const char *s, const char *set) {
    if (s == nullptr || set == nullptr) return nullptr;
    for (; *s != 0; ++s)
        if (qevos::bytes::in_set(*s, set)) return const_cast<char *>(s);
    return nullptr;
}
