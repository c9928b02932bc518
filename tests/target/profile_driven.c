/* A command whose call graph is known, for the profiler's tests (argv[1]):
 *   calls    main calls middle 3 times, middle calls leaf 100 times a call
 *   fault    main -> outer -> middle_fault -> crash, which writes to unmapped memory
 *   unwind   main -> escape -> deep1 -> deep2 -> deep3 -> unwind_now, which leaves all of
 *            them at once by resetting the stack (as longjmp does); main then runs
 *            a loop of its own
 *   spin     main -> spin, which never returns (for a run stopped by its time-out)
 *   spawn    the calls scenario in a child (this image at /bin/profile in the root)
 *            and then in this process */
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#define NOINLINE __attribute__((noinline, noclone))

volatile int sink;

NOINLINE int leaf(int x) {
    sink = x;
    return x * 3 + 1;
}

NOINLINE int middle(int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += leaf(i);
    return s;
}

NOINLINE void crash(int *p) { *p = 1; }

NOINLINE void middle_fault(int *p) {
    crash(p);
    sink = 1;
}

NOINLINE void outer(int *p) {
    middle_fault(p);
    sink = 2;
}

/* escape(f) saves its stack and calls f; unwind_now, however deep below, goes back to
 * escape's own frame at once and makes escape return 7. */
int escape(void (*f)(void));
void unwind_now(void);
__asm__(
    ".text\n"
    ".globl escape\n"
    ".type escape, @function\n"
    "escape:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl %esp, escape_sp\n"
    "    movl 20(%esp), %eax\n"
    "    call *%eax\n"
    "escape_landing:\n"
    "    movl escape_sp, %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    movl $7, %eax\n"
    "    ret\n"
    ".size escape, . - escape\n"
    ".globl unwind_now\n"
    ".type unwind_now, @function\n"
    "unwind_now:\n"
    "    jmp escape_landing\n"
    ".size unwind_now, . - unwind_now\n"
    ".data\n"
    "escape_sp: .long 0\n"
    ".text\n");

NOINLINE void deep3(void) {
    unwind_now();
    sink = 3;
}
NOINLINE void deep2(void) {
    deep3();
    sink = 2;
}
NOINLINE void deep1(void) {
    deep2();
    sink = 1;
}

NOINLINE void spin(void) {
    for (;;) sink = sink + 1;
}

static int calls(void) {
    int s = 0;
    for (int i = 0; i < 3; ++i) s += middle(100);
    return s == 3 * 14950 ? 0 : 1;
}

int main(int argc, char **argv) {
    const char *what = argc > 1 ? argv[1] : "";
    if (strcmp(what, "calls") == 0) return calls();
    if (strcmp(what, "fault") == 0) {
        outer((int *)0x10);
        return 1;
    }
    if (strcmp(what, "unwind") == 0) {
        if (escape(deep1) != 7) return 1;
        /* Work of main's own, with no call that could end the left frames. */
        for (int i = 0; i < 2000; ++i) sink += i;
        return 0;
    }
    if (strcmp(what, "spin") == 0) spin();
    if (strcmp(what, "spawn") == 0) {
        char *child[] = {"/bin/profile", "calls", 0};
        const int pid = spawn("/bin/profile", child, 2);
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || status != 0) return 2;
        return calls();
    }
    return 64;
}
