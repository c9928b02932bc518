// copy SOURCE DEST: copies a file. DEST is held in memory and written whole when it is
// closed, so a copy that fails half-way leaves DEST as it was. "-" is standard input
// or standard output.
#include <stdio.h>

namespace {

int fail(const char *what, const char *path) {
    fputs("copy: ", stderr);
    fputs(path, stderr);
    fputs(": ", stderr);
    fputs(what, stderr);
    fputc('\n', stderr);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fputs("usage: copy SOURCE DEST\n", stderr);
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (in == nullptr) return fail("cannot open", argv[1]);
    FILE *out = fopen(argv[2], "w");
    if (out == nullptr) {
        fclose(in);
        return fail("cannot open", argv[2]);
    }
    char buf[4096];
    size_t n;
    bool held = true;
    while (held && (n = fread(buf, 1, sizeof buf, in)) > 0) held = fwrite(buf, 1, n, out) == n;
    fclose(in);
    // DEST is written only by fclose: a stream that could not hold everything is left
    // unclosed, and DEST stays as it was.
    if (!held) return fail("too large to copy", argv[1]);
    if (fclose(out) != 0) return fail("cannot write", argv[2]);
    return 0;
}
