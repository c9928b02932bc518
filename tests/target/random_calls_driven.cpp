// Random service calls: argv[1] is a seed, argv[2] how many calls to make. Every call
// is one of the kernel's services (or now and then a number that is none) with
// arguments drawn from what breaks things: 0, -1, huge counts, pointers into this
// process's own memory, into its code, to unmapped addresses, and paths that try to
// leave the root ("..", absolute ones, the symbolic links the host put there, names
// far over the limit) or name what is not a file (directories, a link to one, a fifo).
// Descriptors it opened come back as arguments, with the whences of lseek, so that
// calls reach what a descriptor of a directory does. Children it spawns are copies of itself with
// seeds of their own. It never calls _exit itself, so a run ends with 0 unless the kernel ends it
// (a fault of its own making, a deadlock or the time-out). The fuzzer (fuzz/run.sh)
// runs it in a root holding links that point outside, and checks that nothing
// outside changed; a host test runs one seed the same way.
#include <qevos/abi.h>
#include <stdint.h>

namespace {

uint32_t g_state;

uint32_t next() {
    // xorshift32: the same sequence for the same seed, on any host.
    g_state ^= g_state << 13;
    g_state ^= g_state >> 17;
    g_state ^= g_state << 5;
    return g_state;
}

uint32_t below(uint32_t n) { return next() % n; }

uint32_t number(const char *s) {
    uint32_t n = 0;
    while (*s >= '0' && *s <= '9') n = n * 10 + static_cast<uint32_t>(*s++ - '0');
    return n;
}

constexpr uint32_t kServices[] = {
    QEVOS_SYS_WRITE,
    QEVOS_SYS_READ,
    QEVOS_SYS_OPEN,
    QEVOS_SYS_CLOSE,
    QEVOS_SYS_GETKEY,
    QEVOS_SYS_WRITEFILE,
    QEVOS_SYS_USLEEP,
    QEVOS_SYS_MKDIR,
    QEVOS_SYS_UNLINK,
    QEVOS_SYS_RMDIR,
    QEVOS_SYS_GETCWD,
    QEVOS_SYS_STREAM_BEGIN,
    QEVOS_SYS_STREAM_WRITE,
    QEVOS_SYS_STREAM_END,
    QEVOS_SYS_CLEAR_FOCUSED_BACKGROUND,
    QEVOS_SYS_CHDIR,
    QEVOS_SYS_MMAP,
    QEVOS_SYS_MUNMAP,
    QEVOS_SYS_LSEEK,
    QEVOS_SYS_PIPE,
    QEVOS_SYS_MKFIFO,
    QEVOS_SYS_DUP,
    QEVOS_SYS_DUP2,
    QEVOS_SYS_FD_SET_INHERIT,
    QEVOS_SYS_FD_SET_STDIO,
    QEVOS_SYS_FD_SET_NONBLOCK,
    QEVOS_SYS_SPAWN,
    QEVOS_SYS_WAITPID,
    QEVOS_SYS_SPAWN_EX,
};

const char *const kPaths[] = {
    "/",       ".",         "..",         "../..",     "/../../..",
    "a",       "a/b",       "/a/../..",   "out",       "out/secret.txt",
    "out/new", "file-link", "dir-link/x", "dangling",  "loop",
    "fifo",    "self",      "/self",      "bin/self",  "a/",
    "a/.",     "//a//b//",  "x.txt",      "out/../..", "/proc/self/root",
    "d",       "d/e",       "d/e/",       "in-link",   "in-link/.",
};

char g_long[9000];        // a path far over the limit, and one just at it
char g_buffer[70000];     // where reads land and writes come from
uint32_t g_words[16];     // spawn records, argument vectors, pipe ends
char g_seed_text[3][12];  // children's seeds
char *g_child_argv[4];
int32_t g_opened[4] = {-1, -1, -1, -1};  // the last descriptors open and pipe made
uint32_t g_next_opened;

uint32_t pick_pointer() {
    switch (below(10)) {
        case 0:
            return 0;
        case 1:
            return 0x10;
        case 2:
            return 0xFFFFFFF0u - below(64);
        case 3:
            return reinterpret_cast<uint32_t>(&next);  // code: read-only
        case 4:
            return reinterpret_cast<uint32_t>(g_buffer) + sizeof g_buffer - below(16);
        case 5:
            return reinterpret_cast<uint32_t>(g_words);
        case 6:
            return next();
        default:
            return reinterpret_cast<uint32_t>(g_buffer) + below(4096);
    }
}

uint32_t pick_path() {
    switch (below(8)) {
        case 0: {
            // Over the limit by a little or a lot, or just at it.
            const uint32_t length = 4094 + below(4) + (below(2) ? 0 : below(4000));
            for (uint32_t i = 0; i < length; ++i) g_long[i] = i % 2 ? 'a' : '/';
            g_long[length] = 0;
            return reinterpret_cast<uint32_t>(g_long);
        }
        case 1:
            return pick_pointer();
        default:
            return reinterpret_cast<uint32_t>(kPaths[below(sizeof kPaths / sizeof *kPaths)]);
    }
}

uint32_t pick_count() {
    switch (below(8)) {
        case 0:
            return 0;
        case 1:
            return 0xFFFFFFFFu;
        case 2:
            return 0x7FFFFFFFu;
        case 3:
            return sizeof g_buffer + below(8);
        case 4:
            return (64u << 20) + below(3);
        default:
            return below(5000);
    }
}

uint32_t pick_small() {
    switch (below(6)) {
        case 0:
            return 0xFFFFFFFFu;
        case 1:
            return next();
        default:
            return below(70);
    }
}

// An argument vector of copies of this image with seeds of their own.
uint32_t pick_argv(uint32_t &argc) {
    g_child_argv[0] = const_cast<char *>("self");
    for (int i = 0; i < 2; ++i) {
        uint32_t v = next() % 1000000;
        char *s = g_seed_text[i];
        int n = 0;
        do {
            s[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int k = 0; k < n / 2; ++k) {
            const char c = s[k];
            s[k] = s[n - 1 - k];
            s[n - 1 - k] = c;
        }
        s[n] = 0;
    }
    g_child_argv[1] = g_seed_text[0];
    g_child_argv[2] = const_cast<char *>("40");
    g_child_argv[3] = below(4) == 0 ? g_long : nullptr;
    argc = below(6) == 0 ? pick_small() : 3 + below(2);
    return below(8) == 0 ? pick_pointer() : reinterpret_cast<uint32_t>(g_child_argv);
}

// A descriptor this process made, most of the time.
uint32_t pick_descriptor() {
    const int32_t fd = g_opened[below(4)];
    return fd >= 0 && below(4) != 0 ? static_cast<uint32_t>(fd) : pick_small();
}

uint32_t pick_argument(uint32_t service, int index) {
    // Some of each kind for every argument, so that every check of every service is
    // reached now and then, and the right kind most of the time.
    if (below(5) == 0) return pick_small();
    switch (service) {
        case QEVOS_SYS_READ:
        case QEVOS_SYS_WRITE:
        case QEVOS_SYS_CLOSE:
        case QEVOS_SYS_DUP:
        case QEVOS_SYS_DUP2:
        case QEVOS_SYS_FD_SET_NONBLOCK:
            if (index == 0) return pick_descriptor();
            break;
        case QEVOS_SYS_LSEEK:
            if (index == 0) return pick_descriptor();
            // From the start, the position or the end (or no such whence), by a little
            // or a lot either way.
            if (index == 1) return below(2) ? below(5) - 2 : pick_small();
            if (index == 2) return below(4);
            break;
        case QEVOS_SYS_OPEN:
        case QEVOS_SYS_MKDIR:
        case QEVOS_SYS_UNLINK:
        case QEVOS_SYS_RMDIR:
        case QEVOS_SYS_CHDIR:
        case QEVOS_SYS_MKFIFO:
        case QEVOS_SYS_STREAM_BEGIN:
        case QEVOS_SYS_WRITEFILE:
            if (index == 0) return pick_path();
            if (service == QEVOS_SYS_OPEN && index == 1)
                return below(3) ? (below(2) ? 0x241 : 0) : next();
            break;
        case QEVOS_SYS_SPAWN:
            if (index == 0) return pick_path();
            break;
        case QEVOS_SYS_USLEEP:
            return below(2) ? 0 : next();
        case QEVOS_SYS_MMAP:
            if (index == 1) return below(2) ? 4096 * (1 + below(64)) : pick_count();
            if (index == 3) return below(2) ? 0x22 : next() & 0x3F;
            if (index == 4) return 0xFFFFFFFFu;
            return below(2) ? 0 : pick_pointer();
        default:
            break;
    }
    if (below(2)) return pick_pointer();
    return index == 2 ? pick_count() : pick_small();
}

// The sixth argument goes in ebp, which the compiler may be using: it is loaded from a
// global (an absolute address, unlike a stack slot) after ebp is saved.
uint32_t g_sixth;

int32_t call(uint32_t service, const uint32_t (&a)[6]) {
    int32_t result;
    g_sixth = a[5];
    asm volatile("push %%ebp\n\tmov %7, %%ebp\n\tint $0x80\n\tpop %%ebp"
                 : "=a"(result)
                 : "a"(service), "b"(a[0]), "c"(a[1]), "d"(a[2]), "S"(a[3]), "D"(a[4]), "m"(g_sixth)
                 : "memory");
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    g_state = argc > 1 ? number(argv[1]) * 2654435761u + 1 : 1;
    const uint32_t calls = argc > 2 ? number(argv[2]) : 200;
    for (uint32_t n = 0; n < calls; ++n) {
        uint32_t service = below(20) == 0 ? next() % 256 : kServices[below(sizeof kServices / 4)];
        if (service == QEVOS_SYS_EXIT) service = QEVOS_SYS_GETCWD;
        uint32_t a[6];
        for (int i = 0; i < 6; ++i) a[i] = pick_argument(service, i);
        if (service == QEVOS_SYS_SPAWN) {
            uint32_t count;
            a[1] = pick_argv(count);
            a[2] = count;
        } else if (service == QEVOS_SYS_SPAWN_EX) {
            uint32_t count;
            g_words[QEVOS_SPAWN_PATH / 4] =
                below(2) ? reinterpret_cast<uint32_t>("self") : pick_path();
            g_words[QEVOS_SPAWN_ARGV / 4] = pick_argv(count);
            g_words[QEVOS_SPAWN_ARGC / 4] = count;
            g_words[QEVOS_SPAWN_EXTRA1 / 4] = pick_small();
            g_words[QEVOS_SPAWN_EXTRA2 / 4] = pick_small();
            g_words[QEVOS_SPAWN_EXTRA3 / 4] = pick_small();
            g_words[QEVOS_SPAWN_FLAG / 4] = below(2);
            a[0] = below(8) ? reinterpret_cast<uint32_t>(g_words) : pick_pointer();
        } else if (service == QEVOS_SYS_WAITPID && below(2)) {
            a[0] = 0xFFFFFFFFu;
            a[2] = 1;  // never wait on a child that may never end
        }
        const int32_t result = call(service, a);
        if (service == QEVOS_SYS_OPEN && result >= 0) g_opened[g_next_opened++ % 4] = result;
        if (service == QEVOS_SYS_PIPE && result == 0 && a[0] == reinterpret_cast<uint32_t>(g_words))
            g_opened[g_next_opened++ % 4] = static_cast<int32_t>(g_words[0]);
    }
    return 0;
}
