// Processes, pipes and descriptors as commands use them. The host test puts this
// image in the root as /bin/procs and runs a scenario (argv[1]); the image spawns
// itself for the children, whose mode is a "child-" argument.
//   pipes        data to a child and back through two pipes; a child writing more
//                than a pipe holds in one call; end of data when a writer ends
//   wait         exit and fault statuses, ECHILD, the no-hang option
//   stdio        which descriptors a child gets: fd_set_stdio, fd_set_inherit, spawn_ex
//   descriptors  dup, dup2, non-blocking ends, full and broken pipes, exhaustion
//   fifo         a named pipe /f between parent and child, either side first
//   keys         getkey on the console input ("ab") and on a pipe
//   sleeps       usleep and sleep (the host runs it with --no-sleep)
//   sleeper      a sleeping child does not hold up its sibling or its parent
//   spin         a child that never waits does not starve the others
//   exact        counters and a byte-changing pipe round trip, cut into thousands of
//                slices by a spinning child, come out exact
//   recursion [ROUNDS]  a slow Fibonacci whose every block starts with a push or a
//                pop, computed while a child spins
//   pipeline [BYTES]    a hex dump of BYTES bytes piped into a line counter, while a
//                child spins
//   memory       children that each map 64 MiB until the run's memory is spent
//   bomb         every process spawns copies of itself until the kernel refuses
//   serial       spawns one child after another until the run's limit
//   wild         bad pointers and counts to every process and pipe service
//   deadlock-self, deadlock-pair: waits that nothing can end
//   replace-self, replace-self-fault: a fifo where the image's file was, then the end
//   console      descriptors 1 and 2 of the parent and of a child, in turn, and the
//                library's stderr stream
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check.h"

namespace {

constexpr const char *kSelf = "/bin/procs";
void *const kBad = reinterpret_cast<void *>(0x10);
const char *const kBadPath = reinterpret_cast<const char *>(0x10);

uint32_t number(const char *s) {
    uint32_t n = 0;
    while (*s >= '0' && *s <= '9') n = n * 10 + static_cast<uint32_t>(*s++ - '0');
    return n;
}

// The service with raw registers, for what the wrappers would refuse themselves.
int32_t raw(uint32_t service, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    int32_t result;
    asm volatile("int $0x80" : "=a"(result) : "a"(service), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

int child(const char *a, const char *b = nullptr, const char *c = nullptr) {
    const char *argv[] = {"procs", a, b, c};
    const int argc = c != nullptr ? 4 : b != nullptr ? 3 : 2;
    return spawn(kSelf, const_cast<char *const *>(argv), argc);
}

int child_ex(int in, int out, int err, int inherit, const char *a, const char *b = nullptr) {
    const char *argv[] = {"procs", a, b};
    return spawn_ex(kSelf, const_cast<char *const *>(argv), b != nullptr ? 3 : 2, in, out, err,
                    inherit);
}

// The status of the child `pid`, once it has ended.
int status_of(int pid) {
    int status = -1;
    const int got = waitpid(pid, &status, 0);
    return got == pid ? status : -1000 + got;
}

int exited(int code) { return (code & 0xFF) << 8; }

// The byte at offset i of the test pattern.
char pattern(uint32_t i) { return static_cast<char>('a' + (i * 7 + i / 251) % 26); }

// Reads exactly n bytes (fewer only at the end of the data): the count.
int read_all(int fd, char *out, int n) {
    int done = 0;
    while (done < n) {
        const int got = read(fd, out + done, static_cast<size_t>(n - done));
        if (got <= 0) break;
        done += got;
    }
    return done;
}

// Whether fd is open, without touching what it refers to.
bool is_open(int fd) { return fd_set_nonblock(fd, 0) == 0; }

// fib(n) the slow way, shaped so that every block starts with an instruction that
// must not run twice: a push, or a pop right after a call returns. A slice resumed one
// instruction early or late leaves the stack one word off, and the result or the
// return addresses wrong.
extern "C" uint32_t fib_blocks(uint32_t n);
asm(R"(
    .text
    .globl fib_blocks
    .type fib_blocks, @function
fib_blocks:
    push %ebx
    mov 8(%esp), %ebx
    cmp $2, %ebx
    jb 1f
    push %ebx
    decl (%esp)
    call fib_blocks
    push %eax
    lea -2(%ebx), %eax
    push %eax
    call fib_blocks
    pop %ecx
    pop %ecx
    pop %edx
    add %ecx, %eax
    pop %ebx
    ret
1:  push %ebx
    pop %eax
    pop %ebx
    ret
    .size fib_blocks, .-fib_blocks
)");

// The byte at offset i of the data the pipeline dumps.
uint8_t dumped(uint32_t i) { return static_cast<uint8_t>(i * 131 + i / 7); }

[[gnu::noinline]] char *put_hex(char *out, uint32_t v, int digits) {
    for (int k = digits - 1; k >= 0; --k) *out++ = "0123456789abcdef"[(v >> (4 * k)) & 15];
    return out;
}

// One line of the dump: the offset, the 16 bytes from it in hex and as text. Its
// length.
[[gnu::noinline]] uint32_t dump_line(char *out, uint32_t offset) {
    char *p = put_hex(out, offset, 8);
    *p++ = ' ';
    for (uint32_t i = 0; i < 16; ++i) {
        *p++ = ' ';
        p = put_hex(p, dumped(offset + i), 2);
    }
    *p++ = ' ';
    *p++ = '|';
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t c = dumped(offset + i);
        *p++ = c >= 32 && c < 127 ? static_cast<char>(c) : '.';
    }
    *p++ = '|';
    *p++ = '\n';
    return static_cast<uint32_t>(p - out);
}

// ---- Children ----

int child_upper() {
    char buf[1000];
    for (;;) {
        const int n = read(0, buf, sizeof buf);
        if (n <= 0) return n == 0 ? 7 : 70;
        for (int i = 0; i < n; ++i)
            if (buf[i] >= 'a' && buf[i] <= 'z') buf[i] = static_cast<char>(buf[i] - 32);
        if (write(1, buf, static_cast<size_t>(n)) != n) return 71;
    }
}

// Each byte comes back one more: a byte changed twice shows as two more.
int child_add() {
    char buf[777];
    for (;;) {
        const int n = read(0, buf, sizeof buf);
        if (n <= 0) return n == 0 ? 8 : 80;
        for (int i = 0; i < n; ++i) buf[i] = static_cast<char>(buf[i] + 1);
        if (write(1, buf, static_cast<size_t>(n)) != n) return 81;
    }
}

// The dump of `total` bytes on descriptor 1, written in pieces of 32 KiB or so: each
// takes the dumper several slices to make.
char g_dump[32768];

int child_hexdump(uint32_t total) {
    char *const buf = g_dump;
    constexpr uint32_t kSize = sizeof g_dump;
    uint32_t used = 0;
    for (uint32_t offset = 0; offset < total; offset += 16) {
        used += dump_line(buf + used, offset);
        if (used + 96 > kSize || offset + 16 >= total) {
            if (write(1, buf, used) != static_cast<int>(used)) return 1;
            used = 0;
        }
    }
    return 0;
}

// Counts the lines on descriptor 0 and adds up its bytes; both words go to descriptor 1.
int child_lines() {
    char buf[1024];
    uint32_t got[2] = {0, 0};
    for (;;) {
        const int n = read(0, buf, sizeof buf);
        if (n < 0) return 90;
        if (n == 0) break;
        for (int i = 0; i < n; ++i) {
            got[0] += buf[i] == '\n';
            got[1] += static_cast<uint8_t>(buf[i]);
        }
    }
    return write(1, got, sizeof got) == sizeof got ? 9 : 91;
}

// Maps 64 MiB (a process's whole allowance), says on descriptor 1 whether it got
// them, and holds them until descriptor 0 ends.
int child_map() {
    void *map =
        mmap(nullptr, 64u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const char got = map != MAP_FAILED ? 'y' : 'n';
    if (write(1, &got, 1) != 1) return 1;
    char c;
    return read(0, &c, 1) == 0 ? 0 : 2;
}

char g_big[300000];

int child_write(uint32_t total, uint32_t piece) {
    for (uint32_t i = 0; i < total; ++i) g_big[i] = pattern(i);
    for (uint32_t done = 0; done < total; done += piece) {
        const uint32_t n = total - done < piece ? total - done : piece;
        if (write(1, g_big + done, n) != static_cast<int>(n)) return 1;
    }
    return 0;
}

int child_fds() {
    int mask = 0;
    for (int fd = 0; fd < 8; ++fd)
        if (is_open(fd)) mask |= 1 << fd;
    return mask;
}

int child_fifo_writer() {
    const int fd = open("/f", O_WRONLY);
    if (fd < 0) return 1;
    if (write(fd, "through a fifo", 14) != 14) return 2;
    return 0;  // the end closes with the process
}

int child_fifo_reader() {
    const int fd = open("/f", O_RDONLY);
    if (fd < 0) return 100;
    char buf[64];
    const int n = read_all(fd, buf, sizeof buf);
    return n == 3 && buf[0] == 'a' && buf[2] == 'c' ? 3 : 101;
}

int child_keys() {
    const char want[] = "xyz";
    int n = 0;
    for (int key; (key = getkey()) != QEVOS_KEY_END; ++n)
        if (n > 2 || key != want[n]) return 100 + n;
    return getkey() == QEVOS_KEY_END ? n : 99;
}

int bomb() {
    int refused = 0;
    for (;;) {
        const int pid = child("child-bomb");
        if (pid < 0) {
            refused = pid;
            break;
        }
    }
    int status;
    while (waitpid(-1, &status, 0) > 0) {
    }
    return refused == -QEVOS_EAGAIN ? 0 : 1;
}

int run_child(const char *mode, char **argv, int argc) {
    if (check::same_text(mode, "child-exit")) return static_cast<int>(number(argv[2]));
    if (check::same_text(mode, "child-fault")) *reinterpret_cast<volatile int *>(0) = 1;
    if (check::same_text(mode, "child-divide")) {
        volatile int zero = 0;
        return 10 / zero;
    }
    if (check::same_text(mode, "child-upper")) return child_upper();
    if (check::same_text(mode, "child-write")) {
        const uint32_t total = number(argv[2]);
        return child_write(total, argc > 3 ? number(argv[3]) : total);
    }
    if (check::same_text(mode, "child-hello")) return write(1, "hello", 5) == 5 ? 0 : 1;
    if (check::same_text(mode, "child-fds")) return child_fds();
    if (check::same_text(mode, "child-fifo-writer")) return child_fifo_writer();
    if (check::same_text(mode, "child-fifo-reader")) return child_fifo_reader();
    if (check::same_text(mode, "child-keys")) return child_keys();
    if (check::same_text(mode, "child-sleeper")) return usleep(20000000);
    if (check::same_text(mode, "child-spin"))
        for (;;) asm volatile("");
    if (check::same_text(mode, "child-add")) return child_add();
    if (check::same_text(mode, "child-hexdump")) return child_hexdump(number(argv[2]));
    if (check::same_text(mode, "child-lines")) return child_lines();
    if (check::same_text(mode, "child-map")) return child_map();
    if (check::same_text(mode, "child-read")) {
        char c;
        return read(0, &c, 1);
    }
    if (check::same_text(mode, "child-bomb")) return bomb();
    if (check::same_text(mode, "child-console"))
        return write(2, "child err\n", 10) == 10 && write(1, "child out\n", 10) == 10 ? 0 : 1;
    return 98;
}

// ---- Scenarios ----

void pipes() {
    // Both ways at once: each piece goes to the child and comes back upper-cased.
    int to[2], from[2];
    CHECK_EQ(pipe(to), 0);
    CHECK_EQ(pipe(from), 0);
    const int pid = child_ex(to[0], from[1], 2, 0, "child-upper");
    CHECK(pid > 1);
    close(to[0]);
    close(from[1]);
    char piece[4096], back[4096];
    bool all_same = true;
    for (uint32_t round = 0; round < 40; ++round) {
        for (uint32_t i = 0; i < sizeof piece; ++i) piece[i] = pattern(round * 4096 + i);
        CHECK_EQ(write(to[1], piece, sizeof piece), 4096);
        CHECK_EQ(read_all(from[0], back, sizeof back), 4096);
        for (uint32_t i = 0; i < sizeof piece; ++i) all_same = all_same && back[i] == piece[i] - 32;
    }
    CHECK(all_same);
    close(to[1]);  // the child reads the end of the data, exits, and its end closes
    char c;
    CHECK_EQ(read(from[0], &c, 1), 0);
    CHECK_EQ(status_of(pid), exited(7));
    close(from[0]);

    // One write far larger than a pipe holds: it goes on as the reader makes room.
    int big[2];
    CHECK_EQ(pipe(big), 0);
    const int writer = child_ex(0, big[1], 2, 0, "child-write", "300000");
    close(big[1]);
    static char got[300001];
    CHECK_EQ(read_all(big[0], got, sizeof got), 300000);
    bool intact = true;
    for (uint32_t i = 0; i < 300000; ++i) intact = intact && got[i] == pattern(i);
    CHECK(intact);
    CHECK_EQ(status_of(writer), 0);
    close(big[0]);

    // A writer that faults lets go of its end too.
    int fault[2];
    CHECK_EQ(pipe(fault), 0);
    const int faulter = child_ex(0, fault[1], 2, 0, "child-fault");
    close(fault[1]);
    CHECK_EQ(read(fault[0], &c, 1), 0);
    CHECK_EQ(status_of(faulter), QEVOS_FAULT_MEMORY);
}

void wait() {
    struct Case {
        const char *mode, *arg;
        int status;
    };
    const Case cases[] = {
        {"child-exit", "5", exited(5)},
        {"child-exit", "300", exited(300)},
        {"child-fault", nullptr, QEVOS_FAULT_MEMORY},
        {"child-divide", nullptr, QEVOS_FAULT_DIVIDE_ERROR},
    };
    for (const Case &c : cases) {
        const int pid = child(c.mode, c.arg);
        CHECK(pid > 1);
        const int status = status_of(pid);
        CHECK_EQ(status, c.status);
        // The macros of <sys/wait.h> read the word back.
        if (c.arg != nullptr) {
            CHECK(WIFEXITED(status) && !WIFSIGNALED(status));
            CHECK_EQ(WEXITSTATUS(status), atoi(c.arg) & 0xFF);
        } else {
            CHECK(WIFSIGNALED(status) && !WIFEXITED(status));
            CHECK_EQ(WTERMSIG(status), c.status);
        }
        CHECK_EQ(waitpid(pid, nullptr, 0), -QEVOS_ECHILD);
    }
    // Any child, in the order they end; no status wanted.
    const int a = child("child-exit", "1");
    const int b = child("child-exit", "2");
    int status = 0, seen = 0;
    for (int k = 0; k < 2; ++k) {
        const int pid = waitpid(-1, &status, 0);
        seen |= pid == a ? 1 : pid == b ? 2 : 4;
        CHECK_EQ(status, exited(pid == a ? 1 : 2));
    }
    CHECK_EQ(seen, 3);
    CHECK_EQ(waitpid(-1, &status, 0), -QEVOS_ECHILD);
    // No waiting: 0 while the child still runs.
    int gate[2];
    CHECK_EQ(pipe(gate), 0);
    const int reader = child_ex(gate[0], 1, 2, 0, "child-read");
    CHECK_EQ(waitpid(reader, &status, WNOHANG), 0);
    CHECK_EQ(write(gate[1], "x", 1), 1);
    CHECK_EQ(waitpid(reader, nullptr, 0), reader);
    // A child started with no arguments at all.
    CHECK_EQ(status_of(spawn(kSelf, nullptr, 0)), exited(99));
    // Not a child of this process.
    CHECK_EQ(waitpid(1, &status, 0), -QEVOS_ECHILD);
}

void console() {
    CHECK_EQ(write(1, "out 1\n", 6), 6);
    CHECK_EQ(write(2, "err 1\n", 6), 6);
    CHECK_EQ(status_of(child("child-console")), exited(0));
    fputs("stream\n", stderr);
    CHECK_EQ(write(2, "err 2\n", 6), 6);
}

void stdio() {
    int p[2];
    CHECK_EQ(pipe(p), 0);  // 3 and 4
    CHECK_EQ(status_of(child("child-fds")), exited(0x07));
    CHECK_EQ(fd_set_inherit(1), 0);
    CHECK_EQ(status_of(child("child-fds")), exited(0x1F));
    CHECK_EQ(fd_set_inherit(0), 0);
    CHECK_EQ(fd_set_stdio(-1, 1, 2), 0);
    CHECK_EQ(status_of(child("child-fds")), exited(0x06));
    CHECK_EQ(status_of(child_ex(-1, 1, -1, 1, "child-fds")), exited(0x1A));
    // The child's standard output is the pipe.
    CHECK_EQ(fd_set_stdio(0, p[1], 2), 0);
    CHECK_EQ(status_of(child("child-hello")), exited(0));
    char got[6] = {};
    CHECK_EQ(read(p[0], got, 5), 5);
    CHECK_STR(got, "hello");
    // A setting naming a descriptor closed since fails the spawn, not the child.
    CHECK_EQ(fd_set_stdio(p[0], 1, 2), 0);
    close(p[0]);
    CHECK_EQ(child("child-fds"), -QEVOS_EBADF);
    CHECK_EQ(fd_set_stdio(0, 1, 2), 0);
    CHECK_EQ(child_ex(0, 1, 40, 0, "child-fds"), -QEVOS_EBADF);
    close(p[1]);
}

void descriptors() {
    // Duplicates share one open file and its position.
    CHECK_EQ(writefile("/dup.txt", "abcdef", 6), 0);
    const int fd = open("/dup.txt", O_RDONLY);
    const int copy = dup(fd);
    CHECK(copy > fd);
    char two[3] = {};
    CHECK_EQ(read(fd, two, 2), 2);
    CHECK_EQ(read(copy, two, 2), 2);
    CHECK_STR(two, "cd");
    CHECK_EQ(dup2(fd, 20), 20);
    CHECK_EQ(dup2(fd, 20), 20);
    CHECK_EQ(read(20, two, 2), 2);
    CHECK_STR(two, "ef");
    close(fd);
    close(20);
    CHECK_EQ(lseek(copy, 0, SEEK_SET), 0);
    CHECK_EQ(read(copy, two, 2), 2);
    CHECK_STR(two, "ab");
    close(copy);

    // dup2 onto 1 sends standard output into a pipe, and back.
    int p[2];
    CHECK_EQ(pipe(p), 0);
    const int saved = dup(1);
    CHECK_EQ(dup2(p[1], 1), 1);
    CHECK_EQ(write(1, "to the pipe", 11), 11);
    CHECK_EQ(dup2(saved, 1), 1);
    close(saved);
    char text[12] = {};
    CHECK_EQ(read(p[0], text, 11), 11);
    CHECK_STR(text, "to the pipe");

    // Non-blocking ends: an empty pipe and a full one answer at once. The flag
    // belongs to the open file, so a duplicate has it too.
    CHECK_EQ(fd_set_nonblock(p[0], 1), 0);
    CHECK_EQ(fd_set_nonblock(p[1], 7), 0);
    const int reader = dup(p[0]);
    CHECK_EQ(read(reader, text, 1), -QEVOS_EAGAIN);
    static char block[QEVOS_PIPE_SIZE];
    int total = 0;
    for (int n; (n = write(p[1], block, 4096)) > 0;) total += n;
    CHECK_EQ(total, QEVOS_PIPE_SIZE);
    CHECK_EQ(write(p[1], "x", 1), -QEVOS_EAGAIN);
    CHECK_EQ(read(p[0], block, 100), 100);
    CHECK_EQ(write(p[1], block, 200), -QEVOS_EAGAIN);  // a small write goes in whole or not at all
    CHECK_EQ(write(p[1], block, 100), 100);
    CHECK_EQ(write(p[1], block, 10000), -QEVOS_EAGAIN);
    CHECK_EQ(read(p[0], block, 5000), 5000);
    CHECK_EQ(write(p[1], block, 10000), 5000);  // a large one takes what fits
    CHECK_EQ(read_all(reader, block, QEVOS_PIPE_SIZE), QEVOS_PIPE_SIZE);
    // The end of the data once the write end has gone, everywhere it was.
    close(p[1]);
    CHECK_EQ(read(reader, text, 1), 0);
    // A write with no reader left.
    int q[2];
    CHECK_EQ(pipe(q), 0);
    close(q[0]);
    CHECK_EQ(write(q[1], "x", 1), -QEVOS_EPIPE);
    close(q[1]);
    close(reader);
    close(p[0]);

    // Exhaustion: 61 free numbers hold 30 pipes; the last number is never half a pipe.
    int ends[64], made = 0, r;
    while ((r = pipe(ends + 2 * made)) == 0) ++made;
    CHECK_EQ(r, -QEVOS_EMFILE);
    CHECK_EQ(made, 30);
    const int last = dup(0);
    CHECK_EQ(last, 63);
    CHECK_EQ(dup(0), -QEVOS_EMFILE);
    CHECK_EQ(open("/dup.txt", O_RDONLY), -QEVOS_EMFILE);
    for (int i = 0; i < 2 * made; ++i) close(ends[i]);
    close(last);
    CHECK_EQ(pipe(ends), 0);
    CHECK_EQ(ends[0], 3);
    close(ends[0]);
    close(ends[1]);
}

void fifo() {
    CHECK_EQ(mkfifo("/f", 0600), 0);
    CHECK_EQ(mkfifo("/f", 0600), -QEVOS_EEXIST);
    // The reader opens first and waits for the writer.
    const int writer = child("child-fifo-writer");
    const int fd = open("/f", O_RDONLY);
    CHECK(fd >= 0);
    char buf[32] = {};
    CHECK_EQ(read_all(fd, buf, sizeof buf - 1), 14);
    CHECK_STR(buf, "through a fifo");
    close(fd);
    CHECK_EQ(status_of(writer), 0);
    // The writer opens first.
    const int reader = child("child-fifo-reader");
    const int out = open("/f", O_WRONLY);
    CHECK(out >= 0);
    CHECK_EQ(write(out, "abc", 3), 3);
    close(out);
    CHECK_EQ(status_of(reader), exited(3));
}

void keys() {
    CHECK_EQ(getkey(), 'a');
    CHECK_EQ(getkey(), 'b');
    CHECK_EQ(getkey(), QEVOS_KEY_END);
    CHECK_EQ(getkey(), QEVOS_KEY_END);
    int p[2];
    CHECK_EQ(pipe(p), 0);
    CHECK_EQ(write(p[1], "xyz", 3), 3);
    close(p[1]);
    CHECK_EQ(status_of(child_ex(p[0], 1, 2, 0, "child-keys")), exited(3));
    close(0);
    CHECK_EQ(getkey(), -QEVOS_EBADF);
}

void sleeps() {
    CHECK_EQ(usleep(30000000), 0);
    CHECK_EQ(sleep(100), 0u);
    CHECK_EQ(usleep(0), 0);
}

void sleeper() {
    const int sleeping = child("child-sleeper");
    CHECK_EQ(status_of(child("child-exit", "4")), exited(4));
    CHECK_EQ(waitpid(sleeping, nullptr, WNOHANG), 0);
}

void spin() {
    const int spinning = child("child-spin");
    CHECK(spinning > 1);
    CHECK_EQ(status_of(child("child-exit", "3")), exited(3));
}

volatile uint32_t g_a, g_b;

// Reads one byte from a non-blocking descriptor, trying until there is one: the
// loop never waits in the kernel, so only a cut slice lets a writer run.
[[gnu::noinline]] int poll_byte(int fd) {
    char c;
    while (read(fd, &c, 1) != 1) {
    }
    return c;
}

[[gnu::noinline]] void bump_both(uint32_t rounds) {
    for (uint32_t i = 0; i < rounds; ++i) {
        g_a = g_a + 1;
        g_b = g_b + 1;
    }
}

// Work that a slice cut in the middle of an instruction, or resumed before it, would
// get wrong: memory counters bumped in step, and bytes changed on their way through a
// child, while a spinning child keeps the clock cutting slices.
void exact() {
    int to[2], from[2];
    CHECK_EQ(pipe(to), 0);
    CHECK_EQ(pipe(from), 0);
    // Both loops run first while this process is alone, so that their code was
    // translated before any other process existed.
    constexpr uint32_t kAlone = 1000, kRounds = 250000000;
    bump_both(kAlone);
    CHECK_EQ(fd_set_nonblock(from[0], 1), 0);
    CHECK_EQ(write(from[1], "a", 1), 1);
    CHECK_EQ(poll_byte(from[0]), 'a');

    CHECK(child("child-spin") > 1);
    bump_both(kRounds - kAlone);
    CHECK_EQ(g_a, kRounds);
    CHECK_EQ(g_b, kRounds);

    const int adder = child_ex(to[0], from[1], 2, 0, "child-add");
    close(to[0]);
    close(from[1]);
    // The byte comes back only if this process's polling is cut for the adder's turn.
    CHECK_EQ(write(to[1], "a", 1), 1);
    CHECK_EQ(poll_byte(from[0]), 'b');
    CHECK_EQ(fd_set_nonblock(from[0], 0), 0);

    char piece[1500], back[1500];
    uint32_t sent = 0, wrong = 0, sum = 0;
    for (uint32_t round = 0; round < 600; ++round) {
        for (uint32_t i = 0; i < sizeof piece; ++i) piece[i] = pattern(round * 1500 + i);
        CHECK_EQ(write(to[1], piece, sizeof piece), 1500);
        CHECK_EQ(read_all(from[0], back, sizeof back), 1500);
        for (uint32_t i = 0; i < sizeof piece; ++i) {
            wrong += back[i] != piece[i] + 1;
            sum += static_cast<uint8_t>(back[i]) - static_cast<uint8_t>(piece[i]);
        }
        sent += sizeof piece;
    }
    CHECK_EQ(wrong, 0u);
    CHECK_EQ(sum, sent);
    close(to[1]);
    CHECK_EQ(status_of(adder), exited(8));
}

// The scenario's argument, when the command line gave one.
const char *g_arg = nullptr;

void recursion() {
    const uint32_t rounds = g_arg != nullptr ? number(g_arg) : 20;
    CHECK(child("child-spin") > 1);
    uint32_t wrong = 0;
    for (uint32_t round = 0; round < rounds; ++round) wrong += fib_blocks(24) != 46368;
    CHECK_EQ(wrong, 0u);
}

// hexdump | wc -l, with the parent waiting for the count.
void pipeline() {
    const char *bytes = g_arg != nullptr ? g_arg : "65536";
    const uint32_t total = number(bytes);
    // What the counter must come to, made here before anything else runs.
    uint32_t lines = 0, sum = 0;
    char line[96];
    for (uint32_t offset = 0; offset < total; offset += 16) {
        const uint32_t n = dump_line(line, offset);
        ++lines;
        for (uint32_t i = 0; i < n; ++i) sum += static_cast<uint8_t>(line[i]);
    }
    CHECK(child("child-spin") > 1);
    int link[2], back[2];
    CHECK_EQ(pipe(link), 0);
    CHECK_EQ(pipe(back), 0);
    const int dumper = child_ex(0, link[1], 2, 0, "child-hexdump", bytes);
    const int counter = child_ex(link[0], back[1], 2, 0, "child-lines");
    close(link[0]);
    close(link[1]);
    close(back[1]);
    uint32_t got[2] = {0, 0};
    CHECK_EQ(read_all(back[0], reinterpret_cast<char *>(got), sizeof got), 8);
    CHECK_EQ(got[0], lines);
    CHECK_EQ(got[1], sum);
    CHECK_EQ(status_of(dumper), exited(0));
    CHECK_EQ(status_of(counter), exited(9));
}

// The run's 512 MiB: this process and each child take their segments and a 1 MiB
// stack (1.5 MiB or so in all), and a child's 64 MiB map fits only while the total
// stays within the limit: seven do, and every later one is refused.
void memory() {
    int report[2], hold[2];
    CHECK_EQ(pipe(report), 0);
    CHECK_EQ(pipe(hold), 0);
    int pids[10], granted = 0, refused = 0;
    for (int &pid : pids) {
        pid = child_ex(hold[0], report[1], 2, 0, "child-map");
        CHECK(pid > 1);
        char got = 0;
        CHECK_EQ(read(report[0], &got, 1), 1);
        granted += got == 'y';
        refused += got == 'n';
    }
    CHECK_EQ(granted, 7);
    CHECK_EQ(refused, 3);
    close(hold[1]);
    for (const int pid : pids) CHECK_EQ(status_of(pid), exited(0));
}

void serial() {
    int started = 0, pid;
    while ((pid = child("child-exit", "0")) > 0) {
        ++started;
        CHECK_EQ(status_of(pid), 0);
    }
    CHECK_EQ(pid, -QEVOS_EAGAIN);
    CHECK_EQ(started, 1023);
}

char g_long_arg[140000];

void wild() {
    // Pointers the caller cannot use, and counts past any buffer.
    CHECK_EQ(pipe(static_cast<int *>(kBad)), -QEVOS_EFAULT);
    CHECK_EQ(pipe(reinterpret_cast<int *>(&check::same_text)), -QEVOS_EFAULT);  // code is read-only
    const char *args[] = {"procs", "child-exit", "0"};
    const char *bad_entry[] = {"procs", kBadPath};
    CHECK_EQ(spawn(kBadPath, const_cast<char **>(args), 3), -QEVOS_EFAULT);
    CHECK_EQ(spawn(kSelf, static_cast<char **>(kBad), 3), -QEVOS_EFAULT);
    CHECK_EQ(spawn(kSelf, nullptr, 1), -QEVOS_EFAULT);
    CHECK_EQ(spawn(kSelf, const_cast<char **>(bad_entry), 2), -QEVOS_EFAULT);
    CHECK_EQ(spawn(kSelf, const_cast<char **>(args), 0x7fffffff), -QEVOS_E2BIG);
    CHECK_EQ(spawn(kSelf, const_cast<char **>(args), 40000), -QEVOS_E2BIG);
    for (char &c : g_long_arg) c = 'a';
    g_long_arg[sizeof g_long_arg - 1] = 0;
    const char *long_args[] = {"procs", g_long_arg};
    CHECK_EQ(spawn(kSelf, const_cast<char **>(long_args), 2), -QEVOS_E2BIG);
    // The vector, its count and null end and the strings with their NULs fill the
    // 131,072 bytes exactly (16 + 6 + 131,050); one byte more anywhere is too many,
    // and so is anything after an argument that did not fit.
    g_long_arg[131049] = 0;
    const int fits = spawn(kSelf, const_cast<char **>(long_args), 2);
    CHECK(fits > 1);
    CHECK_EQ(status_of(fits), exited(97));  // no such scenario
    g_long_arg[131049] = 'a';
    g_long_arg[131050] = 0;
    CHECK_EQ(spawn(kSelf, const_cast<char **>(long_args), 2), -QEVOS_E2BIG);
    const char *then_more[] = {"procs", g_long_arg, "child-exit", "0"};
    g_long_arg[131050] = 'a';
    g_long_arg[131100] = 0;
    CHECK_EQ(spawn(kSelf, const_cast<char **>(then_more), 4), -QEVOS_E2BIG);
    CHECK_EQ(raw(QEVOS_SYS_SPAWN, reinterpret_cast<uint32_t>(kSelf), 0, 0xFFFFFFFFu),
             -QEVOS_EINVAL);
    CHECK_EQ(raw(QEVOS_SYS_SPAWN_EX, 0x10), -QEVOS_EFAULT);
    CHECK_EQ(raw(QEVOS_SYS_SPAWN_EX, 0xFFFFFFF0u), -QEVOS_EFAULT);
    // What is not an image, or not there.
    CHECK_EQ(writefile("/notes.txt", "not an image", 12), 0);
    CHECK_EQ(spawn("/notes.txt", const_cast<char **>(args), 3), -QEVOS_ENOEXEC);
    CHECK_EQ(spawn("/bin", const_cast<char **>(args), 3), -QEVOS_EACCES);
    CHECK_EQ(spawn("/../../etc/passwd", const_cast<char **>(args), 3), -QEVOS_ENOENT);
    CHECK_EQ(spawn("", const_cast<char **>(args), 3), -QEVOS_ENOENT);

    // waitpid: bad options and pids; a bad status pointer loses no child.
    int status;
    CHECK_EQ(waitpid(-1, &status, 2), -QEVOS_EINVAL);
    CHECK_EQ(waitpid(0, &status, 0), -QEVOS_EINVAL);
    CHECK_EQ(waitpid(-7, &status, 0), -QEVOS_EINVAL);
    CHECK_EQ(waitpid(12345, &status, 0), -QEVOS_ECHILD);
    const int pid = child("child-exit", "9");
    CHECK_EQ(waitpid(pid, static_cast<int *>(kBad), 0), -QEVOS_EFAULT);
    CHECK_EQ(waitpid(pid, reinterpret_cast<int *>(&check::same_text), 0), -QEVOS_EFAULT);
    CHECK_EQ(status_of(pid), exited(9));

    // Descriptor numbers out of range or closed.
    // -1 stands for "none" in fd_set_stdio only.
    CHECK_EQ(dup(-1), -QEVOS_EBADF);
    const int bad_fds[] = {-2, 40, 64, 0x7fffffff};
    for (const int fd : bad_fds) {
        CHECK_EQ(dup(fd), -QEVOS_EBADF);
        CHECK_EQ(dup2(fd, 5), -QEVOS_EBADF);
        CHECK_EQ(fd_set_nonblock(fd, 1), -QEVOS_EBADF);
        CHECK_EQ(fd_set_stdio(0, fd, 2), -QEVOS_EBADF);
    }
    CHECK_EQ(dup2(0, 64), -QEVOS_EBADF);
    CHECK_EQ(dup2(0, -1), -QEVOS_EBADF);

    // Pipe ends with buffers that are not there.
    int p[2];
    CHECK_EQ(pipe(p), 0);
    CHECK_EQ(write(p[1], kBad, 10), -QEVOS_EFAULT);
    CHECK_EQ(write(p[1], "abc", 0x7fffffff), -QEVOS_EFAULT);
    CHECK_EQ(raw(QEVOS_SYS_WRITE, static_cast<uint32_t>(p[1]), reinterpret_cast<uint32_t>("abc"),
                 0x80000000u),
             -QEVOS_EINVAL);
    CHECK_EQ(write(p[1], "abc", 3), 3);
    CHECK_EQ(read(p[0], kBad, 3), -QEVOS_EFAULT);
    CHECK_EQ(read(p[0], reinterpret_cast<void *>(&check::same_text), 3), -QEVOS_EFAULT);
    char got[4] = {};
    CHECK_EQ(read(p[0], got, 0x7fffffff), -QEVOS_EFAULT);
    CHECK_EQ(read(p[0], got, 3), 3);  // nothing was taken by the refused reads
    CHECK_STR(got, "abc");
    CHECK_EQ(read(p[1], got, 1), -QEVOS_EBADF);
    CHECK_EQ(write(p[0], got, 1), -QEVOS_EBADF);
    CHECK_EQ(lseek(p[0], 0, SEEK_SET), -QEVOS_ESPIPE);
    close(p[0]);
    close(p[1]);

    // mkfifo paths.
    CHECK_EQ(mkfifo(kBadPath, 0), -QEVOS_EFAULT);
    CHECK_EQ(mkfifo("", 0), -QEVOS_ENOENT);
    CHECK_EQ(mkfifo("/", 0), -QEVOS_EEXIST);
    CHECK_EQ(mkfifo("/no/such/dir/f", 0), -QEVOS_ENOENT);
    CHECK_EQ(mkfifo("/notes.txt", 0), -QEVOS_EEXIST);
}

void deadlock_self() {
    int p[2];
    pipe(p);
    char c;
    read(p[0], &c, 1);  // its own write end keeps it waiting
}

// The image puts a fifo where its own file was, then ends, or faults: whoever reads the
// image's symbols then must read the file it was loaded from, not open the fifo.
void replace_self() {
    CHECK_EQ(unlink(kSelf), 0);
    CHECK_EQ(mkfifo(kSelf, 0644), 0);
}

void replace_self_and_fault() {
    replace_self();
    // Through a pointer the compiler cannot see the value of.
    int *volatile nowhere = static_cast<int *>(kBad);
    *nowhere = 1;
}

void deadlock_pair() {
    int p[2];
    pipe(p);
    const int pid = child_ex(p[0], 1, 2, 0, "child-read");
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 99;
    const char *what = argv[1];
    if (what[0] == 'c' && what[1] == 'h') return run_child(what, argv, argc);
    struct Scenario {
        const char *name;
        void (*run)();
    };
    const Scenario scenarios[] = {
        {"pipes", pipes},
        {"wait", wait},
        {"stdio", stdio},
        {"descriptors", descriptors},
        {"fifo", fifo},
        {"keys", keys},
        {"sleeps", sleeps},
        {"sleeper", sleeper},
        {"spin", spin},
        {"exact", exact},
        {"recursion", recursion},
        {"pipeline", pipeline},
        {"memory", memory},
        {"serial", serial},
        {"wild", wild},
        {"deadlock-self", deadlock_self},
        {"deadlock-pair", deadlock_pair},
        {"replace-self", replace_self},
        {"replace-self-fault", replace_self_and_fault},
        {"console", console},
    };
    if (check::same_text(what, "bomb")) return bomb();
    if (argc > 2) g_arg = argv[2];
    for (const Scenario &s : scenarios) {
        if (!check::same_text(what, s.name)) continue;
        s.run();
        return check::finish();
    }
    return 97;
}
