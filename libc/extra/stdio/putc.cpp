/*
 * putc forwards to fputc and returns whatever fputc returns.
 */
#include <stdio.h>

int putc(int ch, FILE *stream) { return fputc(ch, stream); }
