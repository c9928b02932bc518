// N times: spawn the trivial image (/trivial in the root) and wait for it.
#include <unistd.h>

#include "bench.h"

int main(int argc, char **argv) {
    const uint32_t n = bench::count_arg(argc, argv);
    char name[] = "trivial";
    char *child_argv[] = {name};
    for (uint32_t i = 0; i < n; ++i) {
        const int pid = spawn("/trivial", child_argv, 1);
        int status = -1;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0) return 1;
    }
    return 0;
}
