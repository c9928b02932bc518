#include <string.h>

// The plain scan, as strstr's, over counted bytes: NULs are bytes like any other. An
// empty needle is found at the start of the haystack.
void *memmem(const void *haystack, size_t haystack_len, const void *needle, size_t needle_len) {
    if (haystack == nullptr || (needle == nullptr && needle_len != 0)) return nullptr;
    const unsigned char *h = static_cast<const unsigned char *>(haystack);
    if (needle_len == 0) return const_cast<unsigned char *>(h);
    const unsigned char *n = static_cast<const unsigned char *>(needle);
    for (size_t at = 0; haystack_len - at >= needle_len; ++at) {
        size_t k = 0;
        while (k < needle_len && h[at + k] == n[k]) ++k;
        if (k == needle_len) return const_cast<unsigned char *>(h + at);
    }
    return nullptr;
}
