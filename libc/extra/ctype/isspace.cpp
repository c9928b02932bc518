/*
 * Accepts the space plus '\t' through '\r': tab, newline, vertical tab, form feed and carriage
 * return.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int isspace(int c) { return c == ' ' || within(c, '\t', '\r'); }
