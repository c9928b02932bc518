/*
 * The length of the leading run of s whose bytes are all in accept.
 */
#include <string.h>

#include "bytes.h"

size_t strspn(const char *s, const char *accept) {
    if (s == nullptr) return 0;
    size_t n = 0;
    while (s[n] != 0 && qevos::bytes::in_set(s[n], accept)) ++n;
    return n;
}
