/*
 * Standalone isdigit that answers through the digit test in within.h.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isdigit(int c) { return digit(c); }
