// Makes one formatted-output call and exits with its result, so that the host test
// finds the result in the exit status and every write of the call in the trace:
//
//   vfprintf_driven STREAM CALL
//
// STREAM is printf (the call made through printf), stdout, stderr, fd1 (a descriptor
// stream of the image's own for descriptor 1) or stdin; CALL names a row of kCalls.
#include <stdint.h>
#include <stdio.h>

#include "check.h"

namespace {

struct Call {
    const char *name;
    int (*on)(FILE *stream);
    int (*through_printf)();
};

#define CALL(name, ...)                                                                           \
    Call {                                                                                        \
        name, [](FILE *s) { return fprintf(s, __VA_ARGS__); }, [] { return printf(__VA_ARGS__); } \
    }

const Call kCalls[] = {
    CALL("pieces", "ab%4d|%5.3d|%6.4p|%.2s%3s.", 7, -42, reinterpret_cast<void *>(0x1f), "xyz",
         "q"),
    CALL("long", "%lld|%s", INT64_MIN, ""),
    CALL("prefix", "%cX%c", 0x11, 0x22, 0x33, 'y'),
    CALL("prefix-alone", "%c", 0x41, 0x142, 0xff),
    CALL("char-later", "A%c", 65),
    CALL("char-width", "%5c", 65),
    CALL("empty", ""),
};

FILE g_descriptor_one = {STREAM_FD, 1, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 99;
    const char *stream = argv[1];
    for (const Call &call : kCalls) {
        if (!check::same_text(argv[2], call.name)) continue;
        if (check::same_text(stream, "printf")) return call.through_printf();
        if (check::same_text(stream, "stdout")) return call.on(stdout);
        if (check::same_text(stream, "stderr")) return call.on(stderr);
        if (check::same_text(stream, "fd1")) return call.on(&g_descriptor_one);
        if (check::same_text(stream, "stdin")) return call.on(stdin);
    }
    return 98;
}
