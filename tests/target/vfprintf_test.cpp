// The stream formatter on memory streams: the bytes each call leaves in the stream
// and its result, and -1 for the first write that fails.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "check.h"

namespace {

struct Case {
    int line;
    int (*call)(FILE *stream);
    const char *bytes;  // everything the call writes; the result is its length
    size_t length;
};

#define WRITES(bytes, ...)                                                                    \
    Case {                                                                                    \
        __LINE__, [](FILE *s) { return fprintf(s, __VA_ARGS__); }, (bytes), sizeof(bytes) - 1 \
    }

const void *address(uintptr_t value) { return reinterpret_cast<const void *>(value); }

// The ] in a format is literal text that shows where a field ends.
// The table feeds the formatter directives it does not convert, on purpose: the
// format check, which would say so at each, is off for it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
const Case kCases[] = {
    // Width and precision; there are no flags, so a 0 is part of the width and a -
    // is a conversion character of its own, echoed without taking an argument.
    WRITES("   42]", "%5d]", 42),
    WRITES("   42]", "%05d]", 42),
    WRITES("%-5d]42", "%-5d]%d", 42),
    WRITES("%+d|% d|%#x|5", "%+d|% d|%#x|%d", 5),
    WRITES("00042]", "%.5d]", 42),
    WRITES("  -00042]", "%8.5d]", -42),
    WRITES("0]0|0", "%.0d]%.d|%.0x", 0, 0, 0),
    WRITES("%-3d]", "%.-3d]", 5),
    WRITES(" 5", "%4294967298d", 5),
    // Widths and precisions from the arguments; a negative one means none.
    WRITES("    42]", "%*d]", 6, 42),
    WRITES("42]", "%*d]", -6, 42),
    WRITES("  007|5|abc", "%*.*d|%.*d|%.*s", 5, 3, 7, -3, 5, -1, "abc"),
    // Integers: 32 bits, or one 64-bit argument with ll; l changes nothing.
    WRITES("4294967295|ab|-2147483648|7", "%u|%x|%d|%ld", 0xFFFFFFFFu, 171, INT32_MIN, 7),
    WRITES("-9223372036854775808", "%lld", INT64_MIN),
    WRITES("18446744073709551615|ffffffffffffffff", "%llu|%llx", UINT64_MAX, UINT64_MAX),
    WRITES("-7|9|10000000000|-1", "%lli|%d|%llu|%i", -7LL, 9, 10000000000ULL, -1),
    // After ll a third l is the conversion character.
    WRITES("%lx", "%lllx"),
    // Upper-case hexadecimal and every other unknown conversion: two characters, no
    // argument taken; a `*` in it keeps its argument.
    WRITES("%X171", "%X%d", 171),
    WRITES("%hd%zu|%o", "%hd%zu|%5.2llo", 1, 2, 3),
    WRITES("%q42", "%*q%d", 5, 42),
    WRITES("%|A|42", "%*%|%*c|%d", 3, 4, 'A', 42),
    WRITES("%]%q]", "%5%]%5q]"),
    // Pointers: 0x and hexadecimal, filled to the width, 64 bits with ll.
    WRITES("0x12|0x0|    0x12]|0x0012", "%p|%p|%8p]|%.4p", address(0x12), nullptr, address(0x12),
           address(0x12)),
    WRITES("0x123456789|7", "%llp|%d", 0x123456789ULL, 7),
    // Characters: the low byte, width ignored; a zero byte is written and counted.
    WRITES("AB|A]", "%c%c|%5c]", 65, 0x142, 65),
    WRITES("a\0b", "a%cb", 0),
    // Strings: cut to the precision, spaces before; null prints (null), an absent
    // address prints nothing.
    WRITES("   ab]     ]", "%5.2s]%5.s]", "abc", "abc"),
    WRITES("(null)|(n|  (null)", "%s|%.2s|%8s", nullptr, nullptr, nullptr),
    WRITES("   ]", "%3s]", address(0x10)),
    // The end of the format inside a directive ends the output.
    WRITES("ab", "ab%"),
    WRITES("", "%5"),
    WRITES("a", "a%5.3ll"),
    WRITES("x", "x%*", 4),
    WRITES("", ""),
};
#pragma GCC diagnostic pop

void check_case(const Case &c) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buf, &size);
    check::eq(c.call(stream), c.length, "result", "length", __FILE__, c.line);
    check::eq(size, c.length, "published size", "length", __FILE__, c.line);
    if (c.length == 0) {
        check::eq(buf, nullptr, "buffer", "nothing written", __FILE__, c.line);
    } else {
        check::mem_eq(buf, c.bytes, c.length + 1, "written", "expected", __FILE__, c.line);
    }
    fclose(stream);
}

int call_vfprintf(FILE *stream, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int count = vfprintf(stream, format, ap);
    va_end(ap);
    return count;
}

// The console prefix belongs to descriptor 1 alone: on any other stream a leading
// %c is an ordinary conversion. printf writes to whatever stdout points at.
void check_streams() {
    char *buf = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&buf, &size);
    CHECK_EQ(call_vfprintf(memory, "%cX", 0x11, 0x22, 0x33), 2);
    CHECK_MEM(buf, "\x11X", 3);

    FILE *const standard = stdout;
    stdout = memory;
    // Not descriptor 1, so no console prefix: the format check cannot know.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    CHECK_EQ(printf("%c|%d", 'p', 12), 4);
#pragma GCC diagnostic pop
    stdout = standard;
    CHECK_MEM(buf, "\x11Xp|12", 7);

    CHECK_EQ(fprintf(nullptr, "x"), -1);
    CHECK_EQ(fprintf(memory, nullptr), -1);
    CHECK_EQ(size, 6u);
    fclose(memory);
}

// A memory stream fails a write only when the heap cannot grow its buffer: the call
// ends there with -1, and what it wrote before stays. Runs last: the heap stays full.
void check_failed_write() {
    char *buf = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buf, &size);
    char filler[251];
    for (char &c : filler) c = '.';
    filler[250] = 0;
    CHECK_EQ(fprintf(stream, "%s", filler), 250);
    for (size_t block = 1u << 20; block >= 4; block /= 2) {
        while (malloc(block) != nullptr) {
        }
    }
    // The first 256 bytes hold a, b and the space; the digits need more.
    CHECK_EQ(fprintf(stream, "ab%4d!", 123), -1);
    CHECK_EQ(size, 253u);
    CHECK_MEM(buf + 248, "..ab ", 6);
    fclose(stream);
}

}  // namespace

int main() {
    for (const Case &c : kCases) check_case(c);
    check_streams();
    check_failed_write();
    return check::finish();
}
