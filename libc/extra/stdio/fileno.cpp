#include <stdio.h>

// Only a descriptor stream has a descriptor; memory and whole-file streams have none.
int fileno(FILE *stream) {
    if (stream == nullptr || stream->kind != STREAM_FD) return -1;
    return stream->fd;
}
