/*
 * The shared parser's uint64_t result is cast to long long.
 */
#include <stdlib.h>

#include "stdlib/strto.h"

long long atoll(const char *str) {
    return static_cast<long long>(qevos::strto::parse_int<uint64_t>(str));
}
