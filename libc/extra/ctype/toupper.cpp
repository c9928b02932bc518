/*
 * Lowercase letters shift down by the ASCII case offset, so 'q' becomes 'Q'; anything else returns
 * unchanged.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int toupper(int c) { return lower(c) ? c - ('a' - 'A') : c; }
