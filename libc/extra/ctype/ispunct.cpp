/*
 * Visible ASCII characters that are neither letters nor digits, such as '!' or '_'.
 */
#include <ctype.h>

#include "within.h"

using namespace qevos::ctype;

int ispunct(int c) { return graph(c) && !alnum(c); }
