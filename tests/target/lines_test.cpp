// Reading lines and single bytes: fgets, getc and putc. fgets reads a byte a request
// as fgetc does, so the byte after a line's line feed is still in the descriptor for
// the next reader.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "check.h"

namespace {

FILE *open_text(const char *path, const char *text) {
    CHECK_EQ(writefile(path, text, strlen(text)), 0);
    FILE *f = fopen(path, "r");
    CHECK(f != nullptr);
    return f;
}

void test_fgets() {
    FILE *f = open_text("lines", "one\ntwo long line\n\nlast");
    char line[8];
    struct Step {
        int size;
        const char *want;  // null: fgets returns null
        int pos;           // the stream's position after the call
    };
    const Step steps[] = {
        {8, "one\n", 4},      // the whole line, line feed kept
        {8, "two lon", 11},   // size - 1 bytes of a longer line
        {8, "g line\n", 18},  // and the rest of it
        {1, "", 18},          // room for the terminator only: nothing read
        {8, "\n", 19},        // an empty line
        {8, "last", 23},      // the end of input ends the last line
        {8, nullptr, 23},     // nothing left
    };
    for (const Step &s : steps) {
        memset(line, 'x', sizeof line);
        char *got = fgets(line, s.size, f);
        if (s.want == nullptr) {
            CHECK_EQ(got, nullptr);
            CHECK_EQ(line[0], 'x');  // the buffer is left alone
        } else {
            CHECK_EQ(got, line);
            CHECK_STR(line, s.want);
        }
        CHECK_EQ(f->pos, s.pos);
    }
    CHECK_EQ(feof(f), 1);
    CHECK_EQ(fclose(f), 0);

    // Nothing is read past the line feed: the next byte is still the descriptor's.
    f = open_text("pair", "ab\ncd");
    CHECK_STR(fgets(line, sizeof line, f), "ab\n");
    char next = 0;
    CHECK_EQ(read(f->fd, &next, 1), 1);
    CHECK_EQ(next, 'c');
    CHECK_EQ(fclose(f), 0);

    // Refusals read nothing.
    f = open_text("refuse", "z");
    CHECK_EQ(fgets(nullptr, 8, f), nullptr);
    CHECK_EQ(fgets(line, 0, f), nullptr);
    CHECK_EQ(fgets(line, -1, f), nullptr);
    CHECK_EQ(fgets(line, 8, nullptr), nullptr);
    CHECK_EQ(f->pos, 0);
    CHECK_STR(fgets(line, 8, f), "z");
    CHECK_EQ(fclose(f), 0);

    // A stream that is not a descriptor's gives nothing to read.
    char *buffer = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&buffer, &size);
    CHECK_EQ(fgets(line, 8, memory), nullptr);
    CHECK_EQ(fclose(memory), 0);
}

void test_getc_putc() {
    FILE *f = open_text("bytes",
                        "\xff"
                        "a");
    CHECK_EQ(getc(f), 0xff);
    CHECK_EQ(getc(f), 'a');
    CHECK_EQ(getc(f), EOF);
    CHECK_EQ(feof(f), 1);
    CHECK_EQ(getc(nullptr), EOF);
    CHECK_EQ(fclose(f), 0);

    char *buffer = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&buffer, &size);
    CHECK_EQ(putc(0x141, memory), 0x141);
    CHECK_EQ(putc('b', memory), 'b');
    CHECK_EQ(size, 2u);
    CHECK_STR(buffer, "Ab");
    CHECK_EQ(putc('c', nullptr), EOF);
    CHECK_EQ(putc('c', stdin), EOF);
    CHECK_EQ(fclose(memory), 0);
}

}  // namespace

int main() {
    test_fgets();
    test_getc_putc();
    return check::finish();
}
