/*
 * Standalone iscntrl: codes 0 through 31 and 127 are control characters.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int iscntrl(int c) { return within(c, 0, 31) || c == 127; }
