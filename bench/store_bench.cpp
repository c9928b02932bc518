// The kernel's directories, file streams and memory maps, N rounds of one of them
// (argv[1] is N, argv[2] the kind):
//   stream  N pieces of 4 KiB streamed to one file, then the end
//   maps    N times: map 64 KiB, touch every page, unmap
//   dirs    N times: mkdir, chdir into it, getcwd, chdir back, rmdir
#include <unistd.h>

#include "bench.h"

namespace {

constexpr uint32_t kPiece = 4096;
constexpr uint32_t kMap = 64u << 10;
char g_piece[kPiece];

}  // namespace

int main(int argc, char **argv) {
    const uint32_t n = bench::count_arg(argc, argv);
    const char *kind = argc > 2 ? argv[2] : "";
    if (bench::same_text(kind, "stream")) {
        const int h = qevfs_stream_begin("streamed.bin");
        for (uint32_t i = 0; i < n; ++i)
            if (qevfs_stream_write(h, g_piece, kPiece) != static_cast<int>(kPiece)) return 1;
        return qevfs_stream_end(h) == 0 ? 0 : 1;
    }
    if (bench::same_text(kind, "maps")) {
        for (uint32_t i = 0; i < n; ++i) {
            char *const p =
                static_cast<char *>(mmap(nullptr, kMap, QEVOS_PROT_READ | QEVOS_PROT_WRITE,
                                         QEVOS_MAP_PRIVATE | QEVOS_MAP_ANONYMOUS, -1, 0));
            if (p == MAP_FAILED) return 1;
            for (uint32_t at = 0; at < kMap; at += 4096) p[at] = 1;
            bench::clobber();
            if (munmap(p, kMap) != 0) return 1;
        }
        return 0;
    }
    if (bench::same_text(kind, "dirs")) {
        char buf[64];
        for (uint32_t i = 0; i < n; ++i) {
            if (mkdir("d", 0) != 0 || chdir("d") != 0 || getcwd(buf, sizeof buf) != 3 ||
                chdir("..") != 0 || rmdir("d") != 0)
                return 1;
        }
        return 0;
    }
    return 2;
}
