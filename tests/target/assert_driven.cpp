// assert, run by tests/host/assert_test.cpp: with NDEBUG an assert is nothing and its
// expression is not evaluated; without it a true assertion passes on and a false one
// prints its message and ends the image as abort does. Built twice: with a command
// record, whose name the message starts with, and without one.
#define NDEBUG
#include <assert.h>

namespace {
int g_evaluated;
void with_ndebug() { assert(++g_evaluated == 100); }
}  // namespace

#undef NDEBUG
#include <assert.h>
#include <qevos/meta.h>
#include <stdio.h>

#ifndef ASSERT_WITHOUT_RECORD
QEVOS_COMMAND_RECORD(g_cmdmeta_0, "Fails an assertion.", "asserter");
#endif

int main(int argc, char **) {
    with_ndebug();
    assert(g_evaluated == 0);
    printf("before\n");
    assert(argc == 7 && "seven");
    printf("after\n");
    return 0;
}
