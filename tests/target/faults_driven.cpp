// Misbehaviour the kernel must survive, steered by the first argument.
#include <unistd.h>

#include "check.h"

int main(int argc, char **argv) {
    if (argc < 2) return 99;
    const char *what = argv[1];
    if (check::same_text(what, "null-write")) *reinterpret_cast<volatile int *>(0) = 1;
    if (check::same_text(what, "code-write"))
        *reinterpret_cast<volatile unsigned char *>(&main) = 0x90;
    if (check::same_text(what, "rodata-exec")) {
        static const unsigned char ret[] = {0xC3};
        reinterpret_cast<void (*)()>(const_cast<unsigned char *>(ret))();
    }
    if (check::same_text(what, "loop")) {
        for (;;) asm volatile("");
    }
    if (check::same_text(what, "int3")) asm volatile("int3");
    if (check::same_text(what, "int81")) asm volatile("int $0x81");
    if (check::same_text(what, "ud2")) asm volatile("ud2");
    if (check::same_text(what, "divide")) {
        volatile int zero = 0;
        return 10 / zero;
    }
    if (check::same_text(what, "wild-write")) {
        // A pointer into nothing and a count far past the buffer: failures, not a
        // crash, and the image goes on.
        CHECK(write(1, reinterpret_cast<const void *>(0x10), 4) < 0);
        CHECK(write(1, reinterpret_cast<const void *>(0xFFFFFFF0u), 64) < 0);
        CHECK(write(1, "ok", 0x7fffffff) < 0);
        CHECK(read(0, reinterpret_cast<void *>(0x08049000), 4) < 0);  // code is not writable
        CHECK_EQ(write(1, "still here\n", 11), 11);
        return check::finish();
    }
    return 98;
}
