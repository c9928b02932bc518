// A process that uses all the memory it may have: segments of nearly 63 MiB (a large
// zero-filled array), a 64 MiB map and most of its stack, every page touched. With
// an argument N it then starts up to N copies of itself, each doing the same and
// holding it, until the run's memory is spent; its status is 10 times the number of
// children that got all they asked for, plus the number started (modulo 10). It is
// run as /fill in its root.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kPage = 4096;
char g_fill[61u << 20];  // with the library heap, just under 63 MiB of segments

void touch(volatile char *p, size_t size) {
    for (size_t i = 0; i < size; i += kPage) p[i] = 1;
}

[[gnu::noinline]] int touch_stack(int depth) {
    volatile char frame[kPage];
    frame[0] = static_cast<char>(depth);
    return depth == 0 ? frame[0] : touch_stack(depth - 1) + frame[0];
}

// 0 when the map was had and every page touched.
int fill() {
    touch(g_fill, sizeof g_fill);
    void *map =
        mmap(nullptr, 64u << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return 1;
    touch(static_cast<char *>(map), 64u << 20);
    touch_stack(200);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const int own = fill();
    if (argc > 1 && argv[1][0] == 'h') {
        // A child: says whether it got all it asked for, and holds it until told to end.
        const char got = own == 0 ? 'y' : 'n';
        char c;
        return write(1, &got, 1) == 1 && read(0, &c, 1) == 0 ? 0 : 2;
    }
    int children = 0;
    if (argc > 1)
        for (const char *c = argv[1]; *c >= '0' && *c <= '9'; ++c)
            children = children * 10 + *c - '0';
    int report[2], hold[2];
    if (pipe(report) != 0 || pipe(hold) != 0) return 3;
    char *const child_argv[] = {const_cast<char *>("fill"), const_cast<char *>("hold"), nullptr};
    int started = 0, whole = 0;
    for (; started < children; ++started) {
        if (spawn_ex("/fill", child_argv, 2, hold[0], report[1], 2, 0) < 0) break;
        char got = 0;
        if (read(report[0], &got, 1) != 1) return 4;
        whole += got == 'y';
    }
    close(hold[1]);
    int status;
    while (waitpid(-1, &status, 0) > 0) {
    }
    // The parent's own map, then how many children got theirs and how many started.
    return own == 0 ? (children == 0 ? 0 : whole * 10 + started % 10) : 99;
}
