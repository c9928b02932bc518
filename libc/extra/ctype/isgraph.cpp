/*
 * Tests for a visible ASCII character, '!' through '~'; EOF gives 0.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isgraph(int c) { return graph(c); }
