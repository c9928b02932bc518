// Waits to be stopped from outside, with something in each place a stop must clean
// up: a line in the console's buffer, an unfinished file stream beside /out, and, in
// a scratch root, a file. /running, written last, tells the host it is waiting. The
// first argument says how it waits: "loop" (never calling the kernel), "sleep", or
// "read" (of console input that never comes).
#include <unistd.h>

#include "check.h"

int main(int argc, char **argv) {
    if (argc < 2) return 99;
    const char *how = argv[1];
    CHECK_EQ(write(1, "before the stop\n", 16), 16);
    const int stream = qevfs_stream_begin("/out");
    CHECK(stream > 0);
    CHECK_EQ(qevfs_stream_write(stream, "unfinished", 10), 10);
    CHECK_EQ(writefile("/running", "", 0), 0);
    if (check::g_failed != 0) return check::finish();
    if (check::same_text(how, "loop")) {
        for (;;) asm volatile("");
    }
    if (check::same_text(how, "sleep")) {
        for (;;) sleep(3600);
    }
    if (check::same_text(how, "read")) {
        char c;
        read(0, &c, 1);
        return 97;  // input came, or ended: the host was meant to stop the run first
    }
    return 98;
}
