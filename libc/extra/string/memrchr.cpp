#include <string.h>

// From the last of the n bytes down to the first.
void *memrchr(const void *s, int ch, size_t n) {
    if (s == nullptr) return nullptr;
    const unsigned char *p = static_cast<const unsigned char *>(s);
    const unsigned char c = static_cast<unsigned char>(ch);
    while (n != 0) {
        --n;
        if (p[n] == c) return const_cast<unsigned char *>(p + n);
    }
    return nullptr;
}
