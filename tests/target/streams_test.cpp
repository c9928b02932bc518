// Streams as a program sees them: memory streams growing and publishing, the write
// functions' results and refusals, reading, seeking and the standard streams on a
// file of the scratch root, and what a stream does when the heap runs out (last,
// because the heap never takes anything back).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "../../libc/stdlib/heap.h"
#include "check.h"

namespace {

using qevos::heap::g_heap_used;

constexpr uint32_t kArena = 0x100000;

char g_pattern[2048];

void fill_pattern() {
    for (size_t i = 0; i < sizeof g_pattern; ++i) g_pattern[i] = static_cast<char>('a' + i % 26);
}

bool same_bytes(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The stream's buffer and the caller's variables agree and hold `len` bytes of the
// pattern followed by a 0.
void check_published(const FILE *s, char *published, size_t size, size_t len) {
    CHECK_EQ(published, s->buf);
    CHECK_EQ(size, len);
    CHECK_EQ(s->len, len);
    CHECK(published != nullptr && same_bytes(published, g_pattern, len));
    CHECK(published != nullptr && published[len] == 0);
}

void memory_stream_growth() {
    // A stream that receives nothing, empty writes included, publishes nothing.
    char *unused = reinterpret_cast<char *>(0x1234);
    size_t unused_size = 99;
    FILE *idle = open_memstream(&unused, &unused_size);
    CHECK(idle != nullptr);
    CHECK_EQ(unused, nullptr);
    CHECK_EQ(unused_size, 0u);
    CHECK_EQ(fputs("", idle), 0);
    CHECK_EQ(fwrite(g_pattern, 1, 0, idle), 0u);
    CHECK_EQ(idle->buf, nullptr);
    CHECK_EQ(idle->cap, 0u);
    CHECK_EQ(fclose(idle), 0);
    CHECK_EQ(unused, nullptr);
    CHECK_EQ(unused_size, 0u);

    CHECK_EQ(open_memstream(nullptr, &unused_size), nullptr);
    CHECK_EQ(open_memstream(&unused, nullptr), nullptr);

    // Capacity after each write: 256 from the first byte, doubled when the next byte
    // and the terminating 0 no longer fit.
    struct Step {
        size_t add;
        size_t total;
        size_t cap;
    };
    const Step steps[] = {
        {1, 1, 256}, {254, 255, 256}, {1, 256, 512}, {301, 557, 1024}, {1000, 1557, 2048},
    };
    char *published = nullptr;
    size_t size = 0;
    FILE *m = open_memstream(&published, &size);
    CHECK(m != nullptr);
    CHECK_EQ(m->kind, STREAM_MEMORY);
    for (const Step &step : steps) {
        CHECK_EQ(fwrite(g_pattern + m->len, 1, step.add, m), step.add);
        CHECK_EQ(m->cap, step.cap);
        check_published(m, published, size, step.total);
    }
    // A stream that already has room keeps its buffer.
    char *const before = m->buf;
    CHECK_EQ(fputc(g_pattern[1557], m), g_pattern[1557]);
    CHECK_EQ(m->buf, before);
    check_published(m, published, size, 1558);
    // The buffer is the caller's after fclose, which publishes nothing more.
    char *const kept = m->buf;
    CHECK_EQ(fclose(m), 0);
    CHECK_EQ(published, kept);
    CHECK_EQ(size, 1558u);
    CHECK(same_bytes(kept, g_pattern, 1558) && kept[1558] == 0);
}

void write_functions() {
    char *got = nullptr;
    size_t size = 0;
    FILE *m = open_memstream(&got, &size);
    CHECK(m != nullptr);

    CHECK_EQ(fputc(0x141, m), 0x141);  // the byte written is the low one
    CHECK_EQ(fputs("bc", m), 2);
    CHECK_EQ(fputs("", m), 0);
    CHECK_EQ(fwrite("defghi", 3, 2, m), 2u);
    CHECK_EQ(fwrite("xyz", 1, 0, m), 0u);
    CHECK_EQ(fwrite("xyz", 0, 3, m), 0u);
    CHECK_EQ(fwrite(g_pattern, 65536, 65536, m), 0u);  // 2^32 bytes: no such source
    CHECK_EQ(fwrite(nullptr, 1, 1, m), 0u);
    CHECK_EQ(fputs(nullptr, m), -1);
    CHECK_STR(got, "Abcdefghi");
    CHECK_EQ(size, 9u);

    // No stream, or a descriptor stream on anything but descriptor 1.
    FILE *const unwritable[] = {nullptr, stdin};
    for (FILE *s : unwritable) {
        CHECK_EQ(fputc('x', s), -1);
        CHECK_EQ(fputs("x", s), -1);
        CHECK_EQ(fwrite("x", 1, 1, s), 0u);
    }
    CHECK_EQ(fputs("", nullptr), -1);
    CHECK_EQ(fputs("", stdin), 0);  // nothing to write is never refused

    // putchar and puts write to whatever stdout points at when they are called.
    FILE *const saved = stdout;
    stdout = m;
    CHECK_EQ(putchar('+'), '+');
    CHECK_EQ(puts("jk"), 0);
    CHECK_EQ(puts(""), 0);
    CHECK_EQ(puts(nullptr), -1);
    CHECK_EQ(fclose(stdout), 0);  // the current standard output is never closed
    CHECK_EQ(m->kind, STREAM_MEMORY);
    stdout = nullptr;
    CHECK_EQ(putchar('x'), -1);
    CHECK_EQ(puts("x"), -1);
    stdout = saved;
    CHECK_STR(got, "Abcdefghi+jk\n\n");
    CHECK_EQ(size, 14u);
    CHECK_EQ(fclose(m), 0);

    // A record of no known kind collects like a whole-file stream and never
    // publishes, even with the caller's variables set.
    char *never = nullptr;
    size_t never_size = 0;
    FILE zero = {};
    zero.out_buf = &never;
    zero.out_size = &never_size;
    CHECK_EQ(fputs("zero", &zero), 4);
    CHECK_STR(zero.buf, "zero");
    CHECK_EQ(never, nullptr);
    CHECK_EQ(never_size, 0u);
    CHECK_EQ(fgetc(&zero), -1);
    CHECK_EQ(fclose(&zero), 0);

    // A whole-file record without a path writes nothing and says so.
    FILE pathless = {};
    pathless.kind = STREAM_WHOLE_FILE;
    CHECK_EQ(fputs("data", &pathless), 4);
    CHECK_EQ(fclose(&pathless), -1);
}

// Writes whose size cannot be represented in 32 bits are refused before anything
// is allocated or copied; the sources are far shorter than the counts, so a
// write that went ahead would fault.
void huge_writes() {
    char *got = nullptr;
    size_t size = 0;
    FILE *m = open_memstream(&got, &size);
    CHECK(m != nullptr);
    CHECK_EQ(fwrite(g_pattern, 1, 0x80000000u, m), 0u);  // 256 doubled past 2^31
    CHECK_EQ(m->buf, nullptr);
    CHECK_EQ(m->cap, 0u);
    CHECK_EQ(fputs("abc", m), 3);
    char *const buf = m->buf;
    const uint32_t used = g_heap_used;
    const size_t counts[] = {
        0xFFFFFFFCu,  // 3 + n + 1 is 2^32
        0xFFFFFFFFu,
        0x80000000u,  // fits, but its capacity would be 2^32
    };
    for (size_t n : counts) {
        CHECK_EQ(fwrite(g_pattern, 1, n, m), 0u);
        CHECK_EQ(m->buf, buf);
        CHECK_EQ(m->len, 3u);
        CHECK_EQ(m->cap, 256u);
        CHECK_EQ(got, buf);
        CHECK_EQ(size, 3u);
        CHECK_STR(got, "abc");
    }
    CHECK_EQ(g_heap_used, used);
    CHECK_EQ(fclose(m), 0);
}

void open_modes() {
    CHECK_EQ(writefile("/seven.txt", "abcdefg", 7), 0);
    struct Case {
        const char *path;
        const char *mode;
        FILE *want;
    };
    const Case standard[] = {
        {nullptr, "r", stdin},
        {"-", "r", stdin},
        {"-", "rb", stdin},
        {nullptr, "w", stdout},
        {"-", "w+", stdout},
        {nullptr, "a", nullptr},
        {"-", "", nullptr},
        {"-", nullptr, nullptr},
        {"/seven.txt", "a", nullptr},
        {"/seven.txt", "", nullptr},
        {"/seven.txt", nullptr, nullptr},
        {"/missing.txt", "r", nullptr},
    };
    for (const Case &c : standard) CHECK_EQ(fopen(c.path, c.mode), c.want);

    // The current values of the pointers, not the records they started with.
    FILE other = {};
    FILE *const saved_in = stdin;
    stdin = &other;
    CHECK_EQ(fopen("-", "r"), &other);
    stdin = saved_in;

    // Only the first character of the mode counts.
    FILE *r = fopen("/seven.txt", "r+");
    CHECK(r != nullptr);
    if (r != nullptr) {
        CHECK_EQ(r->kind, STREAM_FD);
        CHECK(r->fd > 2);
        CHECK_EQ(fgetc(r), 'a');
        CHECK_EQ(fclose(r), 0);
    }
    FILE *w = fopen("/new.txt", "wb");
    CHECK(w != nullptr);
    if (w != nullptr) {
        CHECK_EQ(w->kind, STREAM_WHOLE_FILE);
        CHECK_STR(w->path, "/new.txt");
        CHECK_EQ(w->buf, nullptr);
        CHECK_EQ(fputs("made at close", w), 13);
        CHECK_EQ(open("/new.txt", O_RDONLY), -ENOENT);
        CHECK_EQ(fclose(w), 0);
        FILE *back = fopen("/new.txt", "r");
        char text[32] = {};
        CHECK_EQ(fread(text, 1, sizeof text - 1, back), 13u);
        CHECK_STR(text, "made at close");
        CHECK_EQ(fclose(back), 0);
    }
}

void reading_and_seeking() {
    FILE *f = fopen("/seven.txt", "r");
    CHECK(f != nullptr);
    if (f == nullptr) return;
    char d[8] = {};
    CHECK_EQ(ftell(f), 0);
    CHECK_EQ(fread(d, 2, 3, f), 3u);
    CHECK_MEM(d, "abcdef", 6);
    CHECK_EQ(ftell(f), 6);
    CHECK_EQ(feof(f), 0);
    // One byte left: no whole element, but the byte arrives and counts.
    CHECK_EQ(fread(d, 2, 3, f), 0u);
    CHECK_EQ(d[0], 'g');
    CHECK_EQ(ftell(f), 7);
    CHECK_EQ(feof(f), 1);
    CHECK_EQ(fgetc(f), -1);
    CHECK_EQ(ftell(f), 7);
    CHECK_EQ(feof(f), 1);

    rewind(f);
    CHECK_EQ(ftell(f), 0);
    CHECK_EQ(feof(f), 0);
    CHECK_EQ(fgetc(f), 'a');
    CHECK_EQ(ftell(f), 1);
    CHECK_EQ(fseek(f, -2, SEEK_END), 0);
    CHECK_EQ(ftell(f), 5);
    CHECK_EQ(fgetc(f), 'f');
    CHECK_EQ(fseek(f, 1, SEEK_CUR), 0);
    CHECK_EQ(ftell(f), 7);
    CHECK_EQ(fgetc(f), -1);
    CHECK_EQ(feof(f), 1);

    // A refused seek changes nothing; a successful one clears eof but not error,
    // which only rewind clears.
    f->error = 1;
    CHECK_EQ(fseek(f, -1, SEEK_SET), -1);
    CHECK_EQ(ftell(f), 7);
    CHECK_EQ(feof(f), 1);
    CHECK_EQ(fseek(f, 3, SEEK_SET), 0);
    CHECK_EQ(ftell(f), 3);
    CHECK_EQ(feof(f), 0);
    CHECK_EQ(ferror(f), 1);
    rewind(f);
    CHECK_EQ(ferror(f), 0);

    // Requests that read nothing change nothing.
    CHECK_EQ(fread(d, 65536, 65536, f), 0u);
    CHECK_EQ(fread(nullptr, 1, 1, f), 0u);
    CHECK_EQ(fread(d, 0, 1, f), 0u);
    CHECK_EQ(fread(d, 1, 0, f), 0u);
    CHECK_EQ(ftell(f), 0);
    CHECK_EQ(feof(f), 0);
    CHECK_EQ(fread(d, 1, 1, nullptr), 0u);
    CHECK_EQ(fgetc(nullptr), -1);

    // fclose hands back what closing the descriptor gave.
    CHECK_EQ(fclose(f), 0);
    FILE *g = fopen("/seven.txt", "r");
    CHECK(g != nullptr);
    if (g != nullptr) {
        CHECK_EQ(close(g->fd), 0);
        CHECK_EQ(fclose(g), -QEVOS_EBADF);
    }

    // A descriptor the kernel will not seek: fseek changes nothing, rewind keeps
    // pos and still clears the flags.
    FILE stale = {};
    stale.kind = STREAM_FD;
    stale.fd = 50;
    stale.pos = 5;
    stale.eof = 1;
    stale.error = 1;
    CHECK_EQ(fseek(&stale, 0, SEEK_SET), -1);
    CHECK_EQ(feof(&stale), 1);
    rewind(&stale);
    CHECK_EQ(ftell(&stale), 5);
    CHECK_EQ(feof(&stale), 0);
    CHECK_EQ(ferror(&stale), 0);

    // Memory streams are not read and not positioned; rewind only clears flags.
    char *got = nullptr;
    size_t size = 0;
    FILE *m = open_memstream(&got, &size);
    CHECK_EQ(fputs("in", m), 2);
    CHECK_EQ(fread(d, 1, 1, m), 0u);
    CHECK_EQ(fgetc(m), -1);
    CHECK_EQ(feof(m), 0);
    CHECK_EQ(fseek(m, 0, SEEK_SET), -1);
    CHECK_EQ(ftell(m), -1);
    m->eof = 1;
    m->error = 1;
    rewind(m);
    CHECK_EQ(feof(m), 0);
    CHECK_EQ(ferror(m), 0);
    CHECK_EQ(fclose(m), 0);
}

void standard_streams() {
    FILE *const all[] = {stdin, stdout, stderr};
    const int fds[] = {0, 1, 1};  // standard error shares descriptor 1
    for (int i = 0; i < 3; ++i) {
        FILE *s = all[i];
        CHECK_EQ(s->kind, STREAM_FD);
        CHECK_EQ(s->fd, fds[i]);
        CHECK_EQ(ftell(s), -1);
        CHECK_EQ(fseek(s, 0, SEEK_SET), -1);
        s->eof = 1;
        s->error = 1;
        rewind(s);
        CHECK_EQ(feof(s), 0);
        CHECK_EQ(ferror(s), 0);
        CHECK_EQ(s->pos, 0);
        CHECK_EQ(fclose(s), 0);
        CHECK_EQ(s->kind, STREAM_FD);
        CHECK_EQ(s->fd, fds[i]);
        CHECK_EQ(fflush(s), 0);
        setbuf(s, nullptr);
    }
    // A record of its own on descriptor 1 is released, but the descriptor stays open.
    FILE *copy = static_cast<FILE *>(malloc(sizeof(FILE)));
    *copy = *stdout;
    CHECK_EQ(fclose(copy), 0);
    CHECK_EQ(write(1, "", 0), 0);

    CHECK_EQ(fclose(nullptr), -1);
    CHECK_EQ(feof(nullptr), 1);
    CHECK_EQ(ferror(nullptr), 1);
    CHECK_EQ(fflush(nullptr), 0);
    rewind(nullptr);
    CHECK_EQ(fseek(nullptr, 0, SEEK_SET), -1);
    CHECK_EQ(ftell(nullptr), -1);
}

// Takes the arena down to `left` free bytes.
void leave_free(uint32_t left) {
    const uint32_t free_bytes = kArena - g_heap_used;
    if (free_bytes > left) CHECK(malloc(free_bytes - left - 4) != nullptr);
    CHECK_EQ(kArena - g_heap_used, left);
}

// The heap runs out; everything after this sees an exhausted arena.
void heap_exhaustion() {
    char *got = nullptr;
    size_t size = 0;
    FILE *m = open_memstream(&got, &size);
    CHECK(m != nullptr);
    CHECK_EQ(fwrite(g_pattern, 1, 300, m), 300u);
    char *const buf = m->buf;

    // Room for 512 more bytes but not for the 1024 that 513 bytes need.
    leave_free(1024);
    errno = 0;
    CHECK_EQ(fwrite(g_pattern + 300, 1, 213, m), 0u);
    CHECK_EQ(errno, ENOMEM);
    CHECK_EQ(m->buf, buf);
    CHECK_EQ(m->cap, 512u);
    check_published(m, got, size, 300);
    // What fits the buffer it has still goes in.
    CHECK_EQ(fwrite(g_pattern + 300, 1, 211, m), 211u);
    CHECK_EQ(m->cap, 512u);
    check_published(m, got, size, 511);

    // The descriptor that the next open gets.
    const int next_fd = open("/seven.txt", O_RDONLY);
    CHECK(next_fd >= 0);
    CHECK_EQ(close(next_fd), 0);

    // A record fits but the path copy does not: no stream.
    leave_free(48);
    CHECK_EQ(fopen("/never.txt", "w"), nullptr);
    CHECK_EQ(kArena - g_heap_used, 0u);
    // No room for a record: no stream, and the descriptor opened for it is closed
    // again, so the next open gets the same number.
    CHECK_EQ(fopen("/seven.txt", "w"), nullptr);
    CHECK_EQ(fopen("/seven.txt", "r"), nullptr);
    const int fd = open("/seven.txt", O_RDONLY);
    CHECK_EQ(fd, next_fd);
    CHECK_EQ(close(fd), 0);
    CHECK_EQ(open_memstream(&got, &size), nullptr);
    check_published(m, got, size, 511);
    CHECK_EQ(access("/never.txt", 0), -1);
}

}  // namespace

int main() {
    fill_pattern();
    memory_stream_growth();
    write_functions();
    huge_writes();
    open_modes();
    reading_and_seeking();
    standard_streams();
    heap_exhaustion();
    return check::finish();
}
