/*
 * Nonzero only for 'a' through 'z'; any other value, EOF included, gives 0.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int islower(int c) { return lower(c); }
