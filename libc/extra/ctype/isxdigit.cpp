/*
 * Accepts the decimal digits plus 'a' to 'f' and 'A' to 'F', the ASCII hexadecimal digits.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isxdigit(int c) { return digit(c) || within(c, 'a', 'f') || within(c, 'A', 'F'); }
