/*
 * Standalone isblank: true only for a space or a horizontal tab.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isblank(int c) { return c == ' ' || c == '\t'; }
