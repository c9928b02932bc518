/*
 * getc forwards to fgetc, with the same result and end-of-file value.
 */
#include <stdio.h>

int getc(FILE *stream) { return fgetc(stream); }
