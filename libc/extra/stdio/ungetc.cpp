#include <stdio.h>

namespace {

// The streams that hold a pushed-back byte, and their bytes: the stream record has no
// room for one, so they are kept here, in the images that call ungetc.
struct Pushed {
    FILE *stream;
    unsigned char byte;
};
constexpr int kMaxPushed = 16;
Pushed g_pushed[kMaxPushed];

Pushed *find(const FILE *stream) {
    for (Pushed &p : g_pushed)
        if (p.stream == stream) return &p;
    return nullptr;
}

}  // namespace

extern "C" int __qevos_unget_take(FILE *stream) {
    Pushed *p = find(stream);
    if (p == nullptr) return -1;
    p->stream = nullptr;
    ++stream->pos;
    return p->byte;
}

extern "C" void __qevos_unget_drop(FILE *stream) {
    if (Pushed *p = find(stream)) p->stream = nullptr;
}

// One byte of push-back, on a stream of any kind: the next fgetc, getc, getchar,
// fread, fgets or fscanf gets it first. It clears the end-of-file flag and takes the
// byte back out of the read position; fseek, rewind and fclose drop it. At most 16
// streams hold a pushed-back byte at once.
int ungetc(int ch, FILE *stream) {
    if (ch == EOF || stream == nullptr || find(stream) != nullptr) return EOF;
    Pushed *slot = find(nullptr);
    if (slot == nullptr) return EOF;
    const unsigned char byte = static_cast<unsigned char>(ch);
    *slot = {stream, byte};
    stream->eof = 0;
    --stream->pos;
    return byte;
}
