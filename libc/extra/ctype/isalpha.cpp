/*
 * Standalone isalpha that answers through the alpha test in within.h.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isalpha(int c) { return alpha(c); }
