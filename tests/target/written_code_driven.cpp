// Code that an image writes into memory at run time and then runs, steered by
// argv[1]. Every case has run the code before it rewrites it, so the emulator holds a
// translation of the old bytes that only the rewrite can throw away:
//   patch    a function on a writable and executable page, its result rewritten
//            between calls, by byte and by word
//   remap    a plain data page, stored to, unmapped and mapped again executable in
//            the same place, then written with code and patched as above
//   inplace  a function that rewrites its own next instruction before running it
//   kernel   a function whose new bytes the kernel writes, reading them from a file
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "check.h"
#include "files_util.h"

namespace {

constexpr size_t kPage = 4096;
constexpr int kRWX = PROT_READ | PROT_WRITE | PROT_EXEC;
constexpr int kAnon = MAP_PRIVATE | MAP_ANONYMOUS;

using Function = uint32_t (*)();

// Stores the compiler may neither merge nor move past the calls.
void put8(uint8_t *at, uint8_t v) { *static_cast<volatile uint8_t *>(at) = v; }
void put32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i) put8(at + i, static_cast<uint8_t>(v >> (8 * i)));
}

// mov eax, value; ret
void write_return(uint8_t *code, uint32_t value) {
    put8(code, 0xB8);
    put32(code + 1, value);
    put8(code + 5, 0xC3);
}

Function as_function(uint8_t *code) { return reinterpret_cast<Function>(code); }

uint8_t *map_code(uintptr_t fixed = 0) {
    void *const p = mmap(reinterpret_cast<void *>(fixed), kPage, kRWX,
                         fixed != 0 ? kAnon | MAP_FIXED : kAnon, -1, 0);
    CHECK(p != MAP_FAILED);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

void patch_rounds(uint8_t *code) {
    write_return(code, 1);
    CHECK_EQ(as_function(code)(), 1u);
    for (uint32_t round = 2; round < 66; ++round) {
        put8(code + 1, static_cast<uint8_t>(round));
        CHECK_EQ(as_function(code)(), round);
    }
    put32(code + 1, 0xCAFEF00Du);
    CHECK_EQ(as_function(code)(), 0xCAFEF00Du);
    // The same page's other bytes: a second function after the first.
    write_return(code + 64, 7);
    CHECK_EQ(as_function(code + 64)(), 7u);
    put8(code + 65, 8);
    CHECK_EQ(as_function(code + 64)(), 8u);
    CHECK_EQ(as_function(code)(), 0xCAFEF00Du);
}

void patch() {
    if (uint8_t *const code = map_code()) patch_rounds(code);
}

void remap() {
    uint8_t *const data =
        static_cast<uint8_t *>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE, kAnon, -1, 0));
    CHECK(data != MAP_FAILED);
    if (data == MAP_FAILED) return;
    for (size_t i = 0; i < kPage; ++i) put8(data + i, 0x90);
    CHECK_EQ(munmap(data, kPage), 0);
    uint8_t *const code = map_code(reinterpret_cast<uintptr_t>(data));
    CHECK(code == data);
    if (code == data) patch_rounds(code);
}

void inplace() {
    uint8_t *const code = map_code();
    if (code == nullptr) return;
    // mov byte [code + 8], 0x2A; mov eax, 0x11223344; ret: the store lands in the
    // immediate of the instruction right after it, in the same block.
    put8(code, 0xC6);
    put8(code + 1, 0x05);
    put32(code + 2, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code + 8)));
    put8(code + 6, 0x2A);
    write_return(code + 7, 0x11223344u);
    CHECK_EQ(as_function(code)(), 0x1122332Au);
    put8(code + 6, 0x55);
    CHECK_EQ(as_function(code)(), 0x11223355u);
}

void kernel() {
    uint8_t *const code = map_code();
    if (code == nullptr) return;
    write_return(code, 5);
    CHECK_EQ(as_function(code)(), 5u);
    uint8_t fresh[6];
    write_return(fresh, 0x600DC0DEu);
    CHECK_EQ(writefile("/code.bin", fresh, sizeof fresh), 0);
    CHECK_EQ(files_util::slurp("/code.bin", reinterpret_cast<char *>(code), sizeof fresh + 1),
             static_cast<int>(sizeof fresh));
    CHECK_EQ(as_function(code)(), 0x600DC0DEu);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const char *what = argv[1];
    using check::same_text;
    if (same_text(what, "patch")) {
        patch();
    } else if (same_text(what, "remap")) {
        remap();
    } else if (same_text(what, "inplace")) {
        inplace();
    } else if (same_text(what, "kernel")) {
        kernel();
    } else {
        return 2;
    }
    return check::finish();
}
