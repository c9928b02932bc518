/*
 * Capitals shift by the ASCII case offset, so 'B' becomes 'b'; any other value returns unchanged.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int tolower(int c) { return upper(c) ? c + ('a' - 'A') : c; }
