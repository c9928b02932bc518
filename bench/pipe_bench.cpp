// pipe_bench N: a child (this image as /pipe in the root, run as "pipe_bench N
// write") writes N bytes to its standard output, a pipe, in 4 KiB pieces; the parent
// reads them to the end of the data in 4 KiB pieces and waits for the child.
#include <unistd.h>

#include "bench.h"

namespace {

constexpr uint32_t kPiece = 4096;
char g_piece[kPiece];

}  // namespace

int main(int argc, char **argv) {
    const uint32_t n = bench::count_arg(argc, argv);
    if (argc > 2) {
        for (uint32_t done = 0; done < n; done += kPiece)
            if (write(1, g_piece, n - done < kPiece ? n - done : kPiece) <= 0) return 1;
        return 0;
    }
    int fds[2];
    if (pipe(fds) != 0) return 1;
    char write_mode[] = "write";
    char *child_argv[] = {argv[0], argv[1], write_mode};
    const int pid = spawn_ex("/pipe", child_argv, 3, 0, fds[1], 2, 0);
    if (pid < 0) return 1;
    close(fds[1]);
    uint32_t total = 0;
    for (int got; (got = read(fds[0], g_piece, kPiece)) > 0;) total += static_cast<uint32_t>(got);
    int status = -1;
    if (waitpid(pid, &status, 0) != pid || status != 0) return 1;
    return total == n ? 0 : 1;
}
