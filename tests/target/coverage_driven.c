/* A command whose lines are known, for the coverage tests. The lines the tests look
 * for are marked at their end. argv[1]:
 *   (none)   a loop of 5 calls, and one branch of an if taken and the other not
 *   child    the same, after running /bin/child calls as a child process
 *   fault    the same, then a write to unmapped memory in the middle of a line
 *   both     the same, after calling twice BUSY times while a child (this image at
 *            /bin/self with "busy") does so too: two processes cut into slices
 *   busy     the same, after calling twice BUSY times */
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#define NOINLINE __attribute__((noinline, noclone))

#define BUSY 400000

volatile int sink;

NOINLINE int twice(int x) { return 2 * x; /* mark:twice */ }

NOINLINE int never(int x) { return x - 1; /* mark:never */ }

/* The write that faults is in the middle of its line, and the next line is code of the
 * same block. */
/* clang-format off */
NOINLINE void crash(int *p) {
    sink = 1; *p = 2; sink = 3; /* mark:crash */
    sink = 4; /* mark:after-crash */
}
/* clang-format on */

NOINLINE int busy(void) {
    int s = 0;
    for (int i = 0; i < BUSY; ++i) s += twice(i);
    return s;
}

/* Runs PATH with ARG as a child while `work` runs; 0 when it ended with status 0. */
static int with_child(char *path, char *arg, int work) {
    char *child[] = {path, arg, 0};
    const int pid = spawn(path, child, 2);
    if (work) sink = busy();
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && status == 0 ? 0 : 2;
}

int main(int argc, char **argv) {
    const char *what = argc > 1 ? argv[1] : "";
    if (strcmp(what, "child") == 0 && with_child("/bin/child", "calls", 0) != 0) return 2;
    if (strcmp(what, "both") == 0 && with_child("/bin/self", "busy", 1) != 0) return 2;
    if (strcmp(what, "busy") == 0) sink = busy();
    int s = 0;
    for (int i = 0; i < 5; ++i) s += twice(i);
    if (argc > 5)
        s = never(s); /* mark:not-taken */
    else
        s += 1; /* mark:taken */
    if (strcmp(what, "fault") == 0) crash((int *)0x10);
    return s == 21 ? 0 : 1;
}
