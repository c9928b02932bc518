/*
 * Nonzero only for the ASCII capitals 'A' through 'Z'; EOF gives 0.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isupper(int c) { return upper(c); }
