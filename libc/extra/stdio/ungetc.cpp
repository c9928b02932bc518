#include <stdio.h>

// One byte of push-back, on a stream of any kind: the next fgetc, getc, getchar,
// fread, fgets or fscanf gets it first. It clears the end-of-file flag and takes the
// byte back out of the read position; fseek and rewind drop it.
int ungetc(int ch, FILE *stream) {
    if (ch == EOF || stream == nullptr || stream->unget != 0) return EOF;
    const unsigned char byte = static_cast<unsigned char>(ch);
    stream->unget = 0x100 | byte;
    stream->eof = 0;
    --stream->pos;
    return byte;
}
