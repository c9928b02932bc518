#include <string.h>

#include "bytes.h"

// strstr with both sides folded to lower case (only A to Z fold).
char *strcasestr(const char *h, const char *p) {
    if (h == nullptr || p == nullptr) return nullptr;
    using qevos::bytes::fold;
    const unsigned char *x = reinterpret_cast<const unsigned char *>(h);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(p);
    if (*y == 0) return const_cast<char *>(h);
    for (; *x != 0; ++x) {
        size_t k = 0;
        while (y[k] != 0 && fold(x[k]) == fold(y[k])) ++k;
        if (y[k] == 0) return reinterpret_cast<char *>(const_cast<unsigned char *>(x));
    }
    return nullptr;
}
