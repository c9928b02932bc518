#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

constexpr size_t kFirstSize = 128;

// Room for at least `need` bytes in *lineptr, doubling from kFirstSize; false when the
// heap cannot give it (the buffer stays as it was).
bool reserve(char **lineptr, size_t *n, size_t need) {
    if (*n >= need) return true;
    size_t size = *n != 0 ? *n : kFirstSize;
    while (size < need) {
        if (size > SIZE_MAX / 2) return false;
        size *= 2;
    }
    char *grown = static_cast<char *>(realloc(*lineptr, size));
    if (grown == nullptr) return false;
    *lineptr = grown;
    *n = size;
    return true;
}

}  // namespace

// A byte at a time through fgetc, so nothing past the delimiter leaves the stream.
ssize_t getdelim(char **lineptr, size_t *n, int delim, FILE *stream) {
    if (lineptr == nullptr || n == nullptr || stream == nullptr) return -1;
    if (*lineptr == nullptr) *n = 0;
    const int end = static_cast<unsigned char>(delim);
    size_t length = 0;
    for (;;) {
        const int c = fgetc(stream);
        if (c < 0) break;
        if (!reserve(lineptr, n, length + 2)) return -1;
        (*lineptr)[length++] = static_cast<char>(c);
        if (c == end) break;
    }
    if (length == 0) return -1;
    (*lineptr)[length] = 0;
    return static_cast<ssize_t>(length);
}
