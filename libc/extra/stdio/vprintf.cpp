/*
 * vfprintf on standard output, with the caller's va_list passed through unchanged.
 */
#include <stdio.h>

int vprintf(const char *format, va_list ap) { return vfprintf(stdout, format, ap); }
