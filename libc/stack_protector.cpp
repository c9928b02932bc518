// The stack protector's two halves: the guard value that a protected function copies
// into its frame on entry, and the routine it calls when the copy has changed on the
// way out. Its frame can no longer be trusted, so the process ends at once, as abort
// ends it; qevos names the function from the call's return address.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" {

// A zero byte stops string copies, and newline, carriage return and 0xFF stop the
// line readers, so an overflow through any of them cannot rewrite the guard as it was.
uintptr_t __stack_chk_guard = 0xff0a0d00u;

[[noreturn]] void __stack_chk_fail(void) {
    static const char message[] = "*** stack smashing detected ***\n";
    write(2, message, sizeof message - 1);
    abort();
}
}
