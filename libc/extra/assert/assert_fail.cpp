// The failure of assert. The process has no copy of its argument vector outside
// main, so the name printed is the command's name from its command record, when the
// image carries one.
#include <assert.h>
#include <qevos/abi.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Defined by the image's command record, if it has one.
extern "C" const char g_cmdmeta_0[] __attribute__((weak));

namespace {

// The record is the magic, the header word, the description and the name.
const char *command_name() {
    const char *record = g_cmdmeta_0;
    if (record == nullptr || memcmp(record, QEVOS_CMDMETA_MAGIC, 4) != 0) return nullptr;
    const char *description = record + 8;
    const char *name = description + strlen(description) + 1;
    return *name != 0 ? name : nullptr;
}

}  // namespace

void __qevos_assert_fail(const char *expr, const char *file, unsigned line, const char *function) {
    const char *name = command_name();
    if (name != nullptr) fprintf(stderr, "%s: ", name);
    fprintf(stderr, "%s:%u: %s: Assertion '%s' failed.\n", file, line, function, expr);
    abort();
}
