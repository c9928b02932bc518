#include <string.h>

// Copies src with its terminator and returns the address of the terminator in dst, so
// that copies chain without measuring again. A null dst writes nothing; a null src
// writes only the terminator, as strcpy does.
char *stpcpy(char *dst, const char *src) {
    if (dst == nullptr) return nullptr;
    if (src != nullptr)
        for (; *src != 0; ++src, ++dst) *dst = *src;
    *dst = 0;
    return dst;
}
