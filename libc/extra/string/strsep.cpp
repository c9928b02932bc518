#include <string.h>

#include "bytes.h"

// The token at *sp; the first delimiter after it becomes a NUL and *sp moves past it,
// or to null when the string ends first. Empty tokens between adjacent delimiters
// are returned as they are, unlike strtok's.
char *strsep(char **sp, const char *delim) {
    if (sp == nullptr || *sp == nullptr) return nullptr;
    char *token = *sp;
    char *end = token;
    while (*end != 0 && !qevos::bytes::in_set(*end, delim)) ++end;
    if (*end == 0) {
        *sp = nullptr;
    } else {
        *end = 0;
        *sp = end + 1;
    }
    return token;
}
