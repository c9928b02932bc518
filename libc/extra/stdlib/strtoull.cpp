/*
 * The unsigned 64-bit parser's result as it is, with endptr and base passed through.
 */
#include <stdlib.h>

#include "stdlib/strto.h"

unsigned long long strtoull(const char *str, char **endptr, int base) {
    return qevos::strto::parse_unsigned<uint64_t>(str, endptr, base);
}
