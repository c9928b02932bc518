// Non-local jumps: the value setjmp returns the second time (1 for a longjmp of 0),
// a jump out of deep recursion that leaves the stack usable, registers the caller
// keeps across calls, and one environment jumped to again and again.
#include <setjmp.h>
#include <string.h>

#include "check.h"

namespace {

jmp_buf g_env;

// Jumps from `depth` frames down; with a depth below 0 it only returns.
[[gnu::noinline]] int descend(int depth, int value) {
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) longjmp(g_env, value);
    if (depth < 0) return 0;
    return descend(depth - 1, value) + frame[0];
}

// Keeps many values live in the registers a call preserves while it jumps.
[[gnu::noinline]] int registers_survive() {
    volatile int seed = 3;
    const int a = seed * 7, b = seed * 11, c = seed * 13, d = seed * 17;
    if (setjmp(g_env) == 0) descend(5, 9);
    return a + b + c + d;
}

// What setjmp returns when longjmp gives `given` from deep down; -999 unless it came
// back exactly once.
[[gnu::noinline]] int jump_with(int given) {
    volatile int calls = 0;
    const int got = setjmp(g_env);
    if (got == 0) {
        calls = calls + 1;
        descend(20, given);
    }
    return calls == 1 ? got : -999;
}

void test_values() {
    struct Case {
        int given, returned;
    } const cases[] = {{0, 1}, {1, 1}, {42, 42}, {-1, -1}, {-2147483647 - 1, -2147483647 - 1}};
    for (const Case &c : cases) CHECK_EQ(jump_with(c.given), c.returned);
}

void test_stack_after_jump() {
    CHECK_EQ(registers_survive(), 3 * (7 + 11 + 13 + 17));
    // The stack pointer came back to this frame: calls made now find their frames
    // where they expect them, and this frame's locals are intact.
    char text[32];
    strcpy(text, "still here");
    CHECK_EQ(registers_survive(), 3 * (7 + 11 + 13 + 17));
    CHECK_STR(text, "still here");
}

}  // namespace

int main() {
    test_values();
    test_stack_after_jump();
    volatile int rounds = 0;
    if (setjmp(g_env) < 5) {
        rounds = rounds + 1;
        longjmp(g_env, rounds);
    }
    CHECK_EQ(rounds, 5);
    return check::finish();
}
