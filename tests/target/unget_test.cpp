// What the host's C library cannot show: push-back on memory and whole-file streams,
// fscanf and getchar taking a pushed-back byte first, the one byte of push-back
// there is, and perror and vprintf, read back from memory streams put in place of
// standard error and output.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "check.h"

namespace {

void test_other_kinds() {
    char *buf;
    size_t size;
    FILE *memory = open_memstream(&buf, &size);
    FILE *whole = fopen("whole", "w");
    FILE *const streams[] = {memory, whole};
    for (FILE *f : streams) {
        CHECK_EQ(fgetc(f), EOF);  // nothing to read on these kinds
        CHECK_EQ(ungetc('a', f), 'a');
        CHECK_EQ(ungetc('b', f), EOF);  // one byte of push-back, not two
        CHECK_EQ(fgetc(f), 'a');
        CHECK_EQ(fgetc(f), EOF);
        char bytes[4] = {};
        CHECK_EQ(ungetc('c', f), 'c');
        CHECK_EQ(fread(bytes, 1, 4, f), 1u);
        CHECK_EQ(bytes[0], 'c');
        CHECK_EQ(feof(f), 1);
        CHECK_EQ(fread(bytes, 1, 4, f), 0u);
    }
    CHECK_EQ(fclose(memory), 0);
    CHECK_EQ(fclose(whole), 0);
}

void test_descriptor_streams() {
    CHECK_EQ(writefile("words", "2 rest", 6), 0);
    FILE *f = fopen("words", "r");
    CHECK_EQ(ungetc('4', f), '4');
    CHECK_EQ(f->pos, -1);  // at the start, the position goes below 0 until the byte is read
    int value = 0;
    CHECK_EQ(fscanf(f, "%d", &value), 1);
    CHECK_EQ(value, 42);
    CHECK_EQ(f->pos, 2);  // 2 and the space that ended the word; the pushed byte is back
    CHECK_EQ(ungetc(' ', f), ' ');
    char word[8];
    CHECK_EQ(fscanf(f, "%s", word), 1);  // the pushed-back space is skipped as any other
    CHECK_STR(word, "rest");
    CHECK_EQ(fclose(f), 0);

    // getchar takes the byte without asking the descriptor.
    CHECK_EQ(ungetc('k', stdin), 'k');
    CHECK_EQ(getchar(), 'k');
    CHECK_EQ(ungetc(EOF, stdin), EOF);
    CHECK_EQ(ungetc('x', nullptr), EOF);
}

void test_perror() {
    char *buf;
    size_t size;
    FILE *const saved = stderr;
    stderr = open_memstream(&buf, &size);
    struct Case {
        const char *prefix;
        int code;
        const char *want;
    } const cases[] = {
        {"open x", ENOENT, "open x: no such file\n"},
        {nullptr, ENOMEM, "error\n"},
        {"", EINVAL, "invalid argument\n"},
        {"p", EBADF, "p: error\n"},
    };
    size_t from = 0;
    for (const Case &c : cases) {
        errno = c.code;
        perror(c.prefix);
        CHECK_EQ(errno, c.code);
        CHECK_STR(buf + from, c.want);
        from = size;
    }
    fclose(stderr);
    stderr = saved;
}

int print(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int count = vprintf(format, ap);
    va_end(ap);
    return count;
}

void test_vprintf() {
    char *buf;
    size_t size;
    FILE *const saved = stdout;
    stdout = open_memstream(&buf, &size);
    CHECK_EQ(print("%s=%d %llu", "n", -5, 1ull << 40), 18);
    CHECK_STR(buf, "n=-5 1099511627776");
    fclose(stdout);
    stdout = saved;
}

}  // namespace

int main() {
    test_other_kinds();
    test_descriptor_streams();
    test_perror();
    test_vprintf();
    return check::finish();
}
