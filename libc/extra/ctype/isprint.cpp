/*
 * Visible ASCII characters plus the space, ' ' through '~'; tab and other controls give 0.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isprint(int c) { return within(c, ' ', '~'); }
