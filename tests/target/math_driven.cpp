// The math functions on the sweep's inputs, for the host to check against a
// higher-precision reference: `math_driven NAME COUNT SEED` prints one line per case,
// the result's bits in hexadecimal (frexp adds the exponent, modf the integer part's
// bits). The inputs come from math_inputs.h, which the host reads too.
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include "math_inputs.h"

namespace {

// Output collects here and goes out in large writes; put_hex flushes before a case's line could
// overrun it.
char g_out[1 << 16];
size_t g_length;

void flush() {
    write(1, g_out, g_length);
    g_length = 0;
}

// Flushes when fewer than 40 bytes are free, which fits a whole line: two 16-digit values, a space
// and a line feed. It then writes 16 lowercase digits, the top nibble first, so 1.0 prints as
// 3ff0000000000000.
void put_hex(uint64_t v) {
    if (g_length + 40 > sizeof g_out) flush();
    for (int k = 15; k >= 0; --k)
        g_out[g_length + k] = "0123456789abcdef"[(v >> (4 * (15 - k))) & 15];
    g_length += 16;
}

// Makes no bounds check; it relies on the margin that put_hex leaves.
void put_char(char c) { g_out[g_length++] = c; }

// Copies the raw bytes, so the sign of zero and NaN payloads reach the host exactly.
uint64_t bits(double v) {
    uint64_t b;
    __builtin_memcpy(&b, &v, sizeof b);
    return b;
}

using Unary = double (*)(double);
using Binary = double (*)(double, double);

// Each row sets exactly one of unary and binary.
struct Entry {
    const char *name;
    Unary unary;
    Binary binary;
};

// Fits ldexp to the two-double shape; the exponent arrives as an integral double.
double ldexp_of(double x, double n) { return ldexp(x, static_cast<int>(n)); }

const Entry kEntries[] = {
    {"fabs", fabs, nullptr},   {"floor", floor, nullptr},    {"ceil", ceil, nullptr},
    {"trunc", trunc, nullptr}, {"round", round, nullptr},    {"fmod", nullptr, fmod},
    {"sqrt", sqrt, nullptr},   {"cbrt", cbrt, nullptr},      {"hypot", nullptr, hypot},
    {"exp", exp, nullptr},     {"exp2", exp2, nullptr},      {"log", log, nullptr},
    {"log2", log2, nullptr},   {"log10", log10, nullptr},    {"pow", nullptr, pow},
    {"sin", sin, nullptr},     {"cos", cos, nullptr},        {"tan", tan, nullptr},
    {"asin", asin, nullptr},   {"acos", acos, nullptr},      {"atan", atan, nullptr},
    {"atan2", nullptr, atan2}, {"sinh", sinh, nullptr},      {"cosh", cosh, nullptr},
    {"tanh", tanh, nullptr},   {"ldexp", nullptr, ldexp_of},
};

}  // namespace

// Expects NAME COUNT SEED and returns 2 when the count of arguments is wrong or the name is not in
// kFunctions.
int main(int argc, char **argv) {
    if (argc != 4) return 2;
    const math_inputs::Function *function = nullptr;
    for (const auto &f : math_inputs::kFunctions)
        if (math_inputs::same_name(f.name, argv[1])) function = &f;
    if (function == nullptr) return 2;
    const Entry *entry = nullptr;
    for (const Entry &e : kEntries)
        if (math_inputs::same_name(e.name, argv[1])) entry = &e;
    const int count = static_cast<int>(strtoul(argv[2], nullptr, 10));
    // Or-ing in 1 keeps the xorshift state nonzero; a zero state would stay zero forever.
    math_inputs::Random random{strtoull(argv[3], nullptr, 10) | 1};
    for (int i = 0; i < count; ++i) {
        double x, y;
        // Calls go in rising index order, as random cases draw from the generator in sequence.
        math_inputs::arguments(*function, random, i, x, y);
        if (entry != nullptr) {
            put_hex(bits(entry->unary != nullptr ? entry->unary(x) : entry->binary(x, y)));
        } else if (math_inputs::same_name(argv[1], "frexp")) {
            int e;
            put_hex(bits(frexp(x, &e)));
            put_char(' ');
            // The exponent is sign-extended, so -1 prints as ffffffffffffffff.
            put_hex(static_cast<uint64_t>(static_cast<int64_t>(e)));
        } else {
            double whole;
            put_hex(bits(modf(x, &whole)));
            put_char(' ');
            put_hex(bits(whole));
        }
        put_char('\n');
    }
    flush();
    return 0;
}
