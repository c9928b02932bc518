// An instruction-bound loop of N rounds, alone or beside a second process: with a
// second argument "shared" it first spawns itself (/shared in the root) as a child that
// waits on a pipe until the loop is done. The child never runs meanwhile, so the two
// runs differ only in what the kernel does while processes share the CPU (a hook at
// every block, the clock asking to cut every slice).
#include <unistd.h>

#include "bench.h"

namespace {

[[gnu::noinline]] uint32_t step(uint32_t x) { return x * 1103515245u + 12345u; }

// Short blocks, as code full of calls has them: each round is three, of a few
// instructions each (the worst case for a hook at every block).
[[gnu::noinline]] uint32_t work(uint32_t rounds) {
    uint32_t x = 1, odd = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        x = step(x);
        odd += (x >> 16) & 1;
    }
    return odd;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && bench::same_text(argv[1], "wait")) {  // the waiting child
        char c;
        return static_cast<int>(read(0, &c, 1));
    }
    const uint32_t n = bench::count_arg(argc, argv);
    const bool shared = argc > 2 && bench::same_text(argv[2], "shared");
    int link[2] = {-1, -1};
    int child = 0;
    if (shared) {
        if (pipe(link) != 0) return 1;
        char name[] = "shared", mode[] = "wait";
        char *child_argv[] = {name, mode};
        child = spawn_ex("/shared", child_argv, 2, link[0], 1, 2, 0);
        if (child < 0) return 1;
        close(link[0]);
    }
    const uint32_t odd = work(n);
    if (shared) {
        close(link[1]);
        if (waitpid(child, nullptr, 0) != child) return 1;
    }
    return odd == 0xFFFFFFFFu ? 2 : 0;
}
