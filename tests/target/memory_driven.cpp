// Memory maps as a program uses them, steered by argv[1]:
//   maps            map, use and unmap memory; hints, fixed maps, what is refused
//   limit           map until the kernel refuses: 64 MiB, and 256 maps
//   write-readonly  writes to a read-only map (faults)
//   read-none       reads a map with no access (faults)
//   use-unmapped    writes to memory after unmapping it (faults)
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "check.h"
#include "files_util.h"

namespace {

constexpr size_t kPage = 4096;
constexpr int kRW = PROT_READ | PROT_WRITE;
constexpr int kAnon = MAP_PRIVATE | MAP_ANONYMOUS;

uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }
void *at(uintptr_t a) { return reinterpret_cast<void *>(a); }

char *map(size_t len, int prot = kRW, int flags = kAnon, uintptr_t hint = 0) {
    return static_cast<char *>(mmap(at(hint), len, prot, flags, -1, 0));
}

bool all_zero(const char *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

int g_data = 1;  // in the image's read-write segment

void maps() {
    char *const p = map(2 * kPage);
    CHECK(p != MAP_FAILED);
    CHECK_EQ(addr(p) % kPage, 0u);
    CHECK(addr(p) >= 0x10000u && addr(p) + 2 * kPage <= 0x80000000u);
    CHECK(all_zero(p, 2 * kPage));
    for (size_t i = 0; i < 2 * kPage; ++i) p[i] = static_cast<char>(i * 7);
    CHECK_EQ(p[2 * kPage - 1], static_cast<char>((2 * kPage - 1) * 7));
    // The kernel reads and writes it like any memory of the image.
    CHECK_EQ(writefile("/mapped.bin", p, 2 * kPage), 0);
    CHECK_EQ(files_util::slurp("/mapped.bin", p, 2 * kPage), static_cast<int>(2 * kPage - 1));

    // A length that is no page multiple maps whole pages.
    char *const odd = map(10);
    CHECK(odd != MAP_FAILED);
    odd[kPage - 1] = 1;
    CHECK_EQ(munmap(odd, 10), 0);
    CHECK_EQ(write(1, odd + kPage - 1, 1), -QEVOS_EFAULT);

    // A free, aligned hint is taken; a taken or unaligned one is only a hint.
    char *const hinted = map(kPage, kRW, kAnon, 0x40000000);
    CHECK_EQ(addr(hinted), 0x40000000u);
    char *const again = map(kPage, kRW, kAnon, 0x40000000);
    CHECK(again != MAP_FAILED && again != hinted);
    char *const unaligned = map(kPage, kRW, kAnon, 0x40000123);
    CHECK(unaligned != MAP_FAILED && addr(unaligned) % kPage == 0);
    CHECK(map(kPage, kRW, MAP_SHARED | MAP_ANONYMOUS) != MAP_FAILED);

    // A fixed map goes exactly there, and only where nothing is mapped.
    CHECK_EQ(addr(map(kPage, kRW, kAnon | MAP_FIXED, 0x50000000)), 0x50000000u);
    const uintptr_t taken[] = {0x50000000,
                               addr(p),
                               addr(reinterpret_cast<const void *>(&maps)) & ~(kPage - 1),
                               addr(&g_data) & ~(kPage - 1),
                               0xBFFFF000,
                               0x50000001,
                               0,
                               0x7FFFF000 /* its second page would pass 2 GiB */};
    for (const uintptr_t a : taken) CHECK(map(2 * kPage, kRW, kAnon | MAP_FIXED, a) == MAP_FAILED);

    // What is not supported: every refusal is MAP_FAILED.
    struct Refused {
        size_t len;
        int prot, flags, fd, offset;
    };
    const Refused refused[] = {
        {kPage, kRW, MAP_PRIVATE, 3, 0},          // a file
        {kPage, kRW, MAP_PRIVATE, -1, 0},         // a file too
        {kPage, kRW, kAnon, 0, 0},                // anonymous with a file
        {kPage, kRW, kAnon, -1, 4096},            // ... or an offset
        {kPage, kRW, MAP_ANONYMOUS, -1, 0},       // neither shared nor private
        {kPage, kRW, kAnon | MAP_SHARED, -1, 0},  // both
        {kPage, 8, kAnon, -1, 0},                 // unknown protection
        {kPage, kRW, kAnon | 0x4000, -1, 0},      // unknown flag
        {0xFFFFFFFFu, kRW, kAnon, -1, 0},         // huge
        {(64u << 20) + 1, kRW, kAnon, -1, 0},     // over the limit alone
    };
    for (const Refused &r : refused)
        CHECK(mmap(nullptr, r.len, r.prot, r.flags, r.fd, r.offset) == MAP_FAILED);

    // The protection asked for: read-only memory the kernel will not write into,
    // and code that runs from a map.
    char *const ro = map(kPage, PROT_READ);
    CHECK(ro != MAP_FAILED);
    CHECK_EQ(read(0, ro, 1), -QEVOS_EFAULT);
    CHECK_EQ(writefile("/ro.bin", ro, kPage), 0);
    unsigned char *const code =
        reinterpret_cast<unsigned char *>(map(kPage, PROT_READ | PROT_WRITE | PROT_EXEC));
    const unsigned char forty_two[] = {0xB8, 42, 0, 0, 0, 0xC3};  // mov eax, 42; ret
    for (size_t i = 0; i < sizeof forty_two; ++i) code[i] = forty_two[i];
    CHECK_EQ(reinterpret_cast<int (*)()>(code)(), 42);

    // munmap: the middle page of three goes, its neighbours stay.
    char *const three = map(3 * kPage);
    three[0] = 'a';
    three[2 * kPage] = 'c';
    CHECK_EQ(munmap(three + kPage, kPage), 0);
    CHECK_EQ(write(1, three + kPage, 1), -QEVOS_EFAULT);
    CHECK_EQ(three[0], 'a');
    CHECK_EQ(three[2 * kPage], 'c');
    CHECK_EQ(munmap(three, 3 * kPage), 0);  // holes in the range are fine
    CHECK_EQ(munmap(three, 3 * kPage), 0);
    // Mapped again, the pages are zero.
    char *const fresh = map(3 * kPage, kRW, kAnon | MAP_FIXED, addr(three));
    CHECK_EQ(addr(fresh), addr(three));
    CHECK(all_zero(fresh, 3 * kPage));

    // The image and the stack cannot be unmapped, nor anything unaligned.
    int local = 0;
    CHECK_EQ(munmap(at(addr(reinterpret_cast<const void *>(&maps)) & ~(kPage - 1)), kPage),
             -QEVOS_EINVAL);
    CHECK_EQ(munmap(at(addr(&g_data) & ~(kPage - 1)), kPage), -QEVOS_EINVAL);
    CHECK_EQ(munmap(at(addr(&local) & ~(kPage - 1)), kPage), -QEVOS_EINVAL);
    CHECK_EQ(munmap(nullptr, 0xFFFFFFFFu), -QEVOS_EINVAL);
    CHECK_EQ(munmap(p + 1, kPage), -QEVOS_EINVAL);
    CHECK_EQ(munmap(p, 0), -QEVOS_EINVAL);
    CHECK_EQ(g_data, 1);
    local = 2;
    CHECK_EQ(local, 2);
}

void limit() {
    // 64 maps of 1 MiB fill the 64 MiB; the next is refused until one goes.
    char *maps[64];
    for (char *&m : maps) {
        m = map(1 << 20);
        CHECK(m != MAP_FAILED);
        m[(1 << 20) - 1] = 1;
    }
    CHECK(map(kPage) == MAP_FAILED);
    CHECK_EQ(munmap(maps[10], 1 << 20), 0);
    CHECK(map(kPage, kRW, kAnon, addr(maps[10])) == maps[10]);
    char *const page = map(kPage);
    CHECK(page != MAP_FAILED);
    CHECK(map((1 << 20) - kPage) == MAP_FAILED);
    for (char *m : maps) CHECK_EQ(munmap(m, 1 << 20), 0);
    CHECK_EQ(munmap(page, kPage), 0);

    // 256 maps at most, however small; a hole punched in one would make two.
    char *const three = map(3 * kPage);
    int count = 1;
    while (count < 1000 && map(kPage) != MAP_FAILED) ++count;
    CHECK_EQ(count, 256);
    CHECK_EQ(munmap(three + kPage, kPage), -QEVOS_ENOMEM);
    CHECK_EQ(munmap(three + 2 * kPage, kPage), 0);  // cut from the end: still one map
    CHECK_EQ(munmap(three, kPage), 0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const char *what = argv[1];
    using check::same_text;
    if (same_text(what, "maps")) {
        maps();
    } else if (same_text(what, "limit")) {
        limit();
    } else if (same_text(what, "write-readonly")) {
        *map(kPage, PROT_READ) = 1;
    } else if (same_text(what, "read-none")) {
        return *static_cast<volatile char *>(map(kPage, PROT_NONE));
    } else if (same_text(what, "use-unmapped")) {
        char *const p = map(kPage);
        p[0] = 1;
        munmap(p, kPage);
        *static_cast<volatile char *>(p) = 2;
    } else {
        return 2;
    }
    return check::finish();
}
