// What a debugging session looks at: nested calls, a global that changes, faults,
// a loop that only an interrupt ends, and a child that runs one of them. The first
// argument picks one.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int counter;
volatile int spins;
int (*volatile nowhere)(void);

static int square(int x) { return x * x; }

int add_up(int n) {
    int total = 0;
    for (int i = 1; i <= n; ++i) {
        total += square(i);
        counter = total;
    }
    return counter;
}

int divide(int a, int b) { return a / b; }

struct entry {
    int key, value;
};

// The read through `e` comes after other work of the same block.
int lookup(const struct entry *e, int key) {
    int sum = key * 3 + 1;
    sum += e->value;
    return sum;
}

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "sum";
    if (strcmp(mode, "sum") == 0) {
        const int total = add_up(4);
        printf("total %d\n", total);
        return total == 30 ? 0 : 1;
    }
    if (strcmp(mode, "divide") == 0) return divide(7, argc - 2);
    if (strcmp(mode, "invalid") == 0) __builtin_trap();
    if (strcmp(mode, "null") == 0) return nowhere();
    if (strcmp(mode, "wild") == 0) return lookup((const struct entry *)0xdeadbee0, argc + 3);
    if (strcmp(mode, "parent") == 0) {
        // The same image, put in the root as /child by the host, sums in a child.
        char *args[] = {"child", "sum"};
        const int pid = spawn("/child", args, 2);
        int status = -1;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return 3;
        printf("child status %d\n", status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    }
    if (strcmp(mode, "spin") == 0) {
        // Tells the host, which sees the root, that the loop has begun.
        mkdir("/spinning", 0755);
        for (;;) ++spins;
    }
    return 2;
}
