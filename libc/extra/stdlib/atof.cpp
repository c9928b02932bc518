/*
 * strtod with no end pointer, so where parsing stopped is not reported.
 */
#include <stdlib.h>

double atof(const char *str) { return strtod(str, nullptr); }
