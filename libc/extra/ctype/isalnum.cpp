/*
 * Standalone isalnum that answers through the alnum test in within.h.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isalnum(int c) { return alnum(c); }
