// Streams seen from the kernel's side. The host test reads the trace of each run, so
// the output scenarios make no call but the one under test and return its result as
// the exit status:
//   puts TEXT      puts(TEXT)
//   fputs TEXT     fputs(TEXT, stdout)
//   stderr TEXT    fputs(TEXT, stderr)
//   putchar        putchar(0x141)
//   fwrite         fwrite("abcdef", 3, 2, stdout)
// The others check their own results and print them with the check macros:
//   wholefile      whole-file streams under a root holding old.txt = "old content"
//   stdin          reading standard input, which holds "xyz"
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "check.h"

namespace {

// The first bytes of `path`, NUL-terminated, or the failing result of open.
int peek(const char *path, char *out, size_t size) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return fd;
    const int n = read(fd, out, size - 1);
    out[n > 0 ? n : 0] = 0;
    close(fd);
    return n;
}

void whole_files() {
    char text[32];
    // Written and rewritten, yet the file keeps its old content until fclose.
    FILE *f = fopen("/old.txt", "w");
    CHECK(f != nullptr);
    CHECK_EQ(fputs("new ", f), 4);
    CHECK_EQ(fwrite("content", 1, 7, f), 7u);
    CHECK_EQ(peek("/old.txt", text, sizeof text), 11);
    CHECK_STR(text, "old content");
    CHECK_EQ(fclose(f), 0);
    CHECK_EQ(peek("/old.txt", text, sizeof text), 11);
    CHECK_STR(text, "new content");

    FILE *empty = fopen("/empty.txt", "w");
    CHECK_EQ(fclose(empty), 0);

    // The host makes this writefile fail.
    FILE *doomed = fopen("/doomed.txt", "w");
    CHECK_EQ(fputs("doomed", doomed), 6);
    CHECK_EQ(fclose(doomed), -1);

    FILE *nowhere = fopen("/no/such/dir.txt", "w");
    CHECK(nowhere != nullptr);
    CHECK_EQ(fclose(nowhere), -1);

    // Never closed: never written.
    FILE *open_at_exit = fopen("/unclosed.txt", "w");
    CHECK_EQ(fputs("lost", open_at_exit), 4);
}

void standard_input() {
    char rest[8] = {};
    CHECK_EQ(getchar(), 'x');
    CHECK_EQ(ftell(stdin), -1);
    CHECK_EQ(stdin->pos, 1);
    CHECK_EQ(fgetc(stdin), 'y');
    CHECK_EQ(fread(rest, 1, 4, stdin), 1u);  // a short read ends the request
    CHECK_EQ(rest[0], 'z');
    CHECK_EQ(stdin->pos, 3);
    CHECK_EQ(feof(stdin), 1);
    CHECK_EQ(getchar(), -1);
    CHECK_EQ(feof(stdin), 1);
    CHECK_EQ(fseek(stdin, 0, SEEK_SET), -1);
    rewind(stdin);
    CHECK_EQ(feof(stdin), 0);
    CHECK_EQ(stdin->pos, 3);
    FILE *const saved = stdin;
    stdin = nullptr;
    CHECK_EQ(getchar(), -1);
    stdin = saved;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const char *scenario = argv[1];
    const char *text = argc > 2 ? argv[2] : "";
    if (check::same_text(scenario, "puts")) return puts(text);
    if (check::same_text(scenario, "fputs")) return fputs(text, stdout);
    if (check::same_text(scenario, "stderr")) return fputs(text, stderr);
    if (check::same_text(scenario, "putchar")) return putchar(0x141);
    if (check::same_text(scenario, "fwrite"))
        return static_cast<int>(fwrite("abcdef", 3, 2, stdout));
    if (check::same_text(scenario, "wholefile")) {
        whole_files();
    } else if (check::same_text(scenario, "stdin")) {
        standard_input();
    } else {
        return 2;
    }
    return check::finish();
}
