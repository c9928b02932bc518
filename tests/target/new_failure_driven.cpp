// A new that the heap cannot serve: the library ends the process through abort(), and
// the host's fault report tests expect `qevos run` to say that it ran out of memory,
// in `grow` at the line that carries the marker.
#include <stddef.h>

volatile size_t g_size = 0x7ff00000u;
char *g_block;

// Not inlined, and the store after the call keeps its frame.
__attribute__((noinline)) void grow(size_t size) {
    g_block = new char[size]; /* new: grow */
}

int main() {
    grow(g_size); /* call: main, new */
    return g_block != nullptr ? 3 : 2;
}
