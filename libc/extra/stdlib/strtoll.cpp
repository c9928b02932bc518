/*
 * Parses with the unsigned 64-bit parser and casts the result to long long.
 */
#include <stdlib.h>

#include "stdlib/strto.h"

long long strtoll(const char *str, char **endptr, int base) {
    return static_cast<long long>(qevos::strto::parse_unsigned<uint64_t>(str, endptr, base));
}
