/* Faults to be reported: built with -g at -O0, -O1 and -O2 and the stack protector,
 * and run by the host's fault report tests. argv[1] picks the fault; every faulting
 * statement carries a marker comment that the tests find the line of. The functions
 * are kept apart so that each frame is a call of its own. "child WHAT" runs WHAT in a
 * child started from /child, which the tests put in the root. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#define KEEP __attribute__((noinline, noclone))

volatile int g_trail;
volatile int g_zero;
int (*volatile g_bad_function)(void) = (int (*)(void))0xdead0000u;

/* Three calls deep: main, outer, middle, inner. */
KEEP static int inner(const int *p) {
    g_trail = 1;
    g_trail = 2;
    return p[1] + 1; /* fault: deep read */
}
KEEP static int middle(const int *p) { return inner(p) + 2; /* call: middle */ }
KEEP static int outer(const int *p) { return middle(p) * 3; /* call: outer */ }

/* The same depth with each call inlined into its caller, even at -O0: the report
 * shows the calls the source makes. */
#define INLINE static inline __attribute__((always_inline))
INLINE int inlined_inner(const int *p) {
    g_trail = 6;
    return ((const volatile int *)p)[1] * g_trail; /* fault: inlined read */
}
INLINE int inlined_middle(const int *p) { return inlined_inner(p) + 2; /* call: inlined middle */ }
KEEP static int inlined_outer(const int *p) {
    return inlined_middle(p) * 3; /* call: inlined outer */
}

KEEP static void write_wild(int *p) {
    g_trail = 3;
    *p = 7; /* fault: wild write */
}

KEEP static int divide(int n) {
    g_trail = 4;
    return n / g_zero; /* fault: divide */
}

KEEP static void write_code(void) {
    g_trail = 5;
    *(volatile unsigned char *)&divide = 0x90; /* fault: code write */
}

KEEP static int call_bad(void) { return g_bad_function() + 1; /* fault: bad call */ }

/* A copy past a local array, found by the stack protector on the way out. */
KEEP static int smash(const char *text) {
    char name[8];
    strcpy(name, text); /* smashed here */
    return name[0];
}

/* The return address itself overwritten: the return goes to garbage. */
KEEP static int overwrite_return(void) {
    volatile unsigned *frame = (volatile unsigned *)__builtin_frame_address(0);
    frame[1] = 0x6966696eu;
    return g_trail;
}

/* Known instructions, with a label at the one that faults: the report must name
 * exactly it, with the registers the instructions before it left. */
extern const char exact_fault[];
KEEP static void exact(void) {
    __asm__ volatile(
        "movl $7, %%ecx\n\t"
        "movl %%ecx, g_trail\n\t"
        "pushl %%ecx\n\t"
        "movl $9, %%edx\n\t"
        ".globl exact_fault\n"
        "exact_fault: movl 0xdeadbee4, %%eax\n\t"
        "popl %%ecx\n\t" ::
            : "eax", "ecx", "edx", "memory");
}

/* abort() three calls deep: main, abort_outer, abort_middle, abort_inner. */
KEEP static int abort_inner(int n) {
    g_trail = n;
    if (g_trail > 0) abort(); /* abort: inner */
    return g_trail;
}
KEEP static int abort_middle(int n) { return abort_inner(n) + 2; /* call: abort middle */ }
KEEP static int abort_outer(int n) { return abort_middle(n) * 3; /* call: abort outer */ }

/* Loops that only a time-out or a signal ends. */
KEEP static void spin_first(void) {
    for (;;) g_trail++; /* spin: first */
}
KEEP static void spin_child(void) {
    for (;;) g_zero++; /* spin: child */
}

/* Runs `what` in a child from /child and says how the child ended. */
static int in_child(char *what) {
    char *args[] = {"child", what};
    const int pid = spawn("/child", args, 2);
    if (pid < 0) return 97;
    if (strcmp(what, "spin-child") == 0) spin_first();
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return 96;
    if (WIFSIGNALED(status)) printf("child ended by fault %d\n", WTERMSIG(status));
    if (WIFEXITED(status)) printf("child exited with %d\n", WEXITSTATUS(status));
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) return 99;
    const char *what = argv[1];
    if (strcmp(what, "deep-read") == 0) return outer((const int *)0xdeadbee0u); /* call: main */
    if (strcmp(what, "inlined-read") == 0)
        return inlined_outer((const int *)0xdeadbee0u); /* call: main, inlined */
    if (strcmp(what, "wild-write") == 0) write_wild((int *)0x10);
    if (strcmp(what, "divide") == 0) return divide(argc);
    if (strcmp(what, "code-write") == 0) write_code();
    if (strcmp(what, "bad-call") == 0) return call_bad();
    if (strcmp(what, "invalid") == 0) __asm__ volatile("ud2");     /* fault: invalid */
    if (strcmp(what, "breakpoint") == 0) __asm__ volatile("int3"); /* fault: breakpoint */
    if (strcmp(what, "smash") == 0) return smash("far more than eight bytes");
    if (strcmp(what, "return") == 0) return overwrite_return();
    if (strcmp(what, "abort") == 0) return abort_outer(argc); /* call: main, abort */
    if (strcmp(what, "spin") == 0) spin_first();
    if (strcmp(what, "spin-child") == 0) spin_child();
    if (strcmp(what, "child") == 0 && argc > 2) return in_child(argv[2]);
    if (strcmp(what, "exact") == 0) {
        printf("exact_fault %x\n", (unsigned)(unsigned long)exact_fault);
        exact();
    }
    return 98;
}
