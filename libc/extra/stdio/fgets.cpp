#include <stdio.h>

// A byte at a time through fgetc, so nothing past the line feed leaves the descriptor.
char *fgets(char *s, int size, FILE *stream) {
    if (s == nullptr || size <= 0 || stream == nullptr) return nullptr;
    int n = 0;
    while (n < size - 1) {
        const int c = fgetc(stream);
        if (c < 0) {
            if (n == 0) return nullptr;
            break;
        }
        s[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    s[n] = 0;
    return s;
}
