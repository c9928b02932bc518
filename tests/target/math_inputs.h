// The inputs of the math sweep, made alike by the image that computes the results
// and by the host that checks them: a function's name, a seed and an index give the
// same arguments on both sides. Plain C++ on integers and doubles only.
#pragma once

#include <stdint.h>

namespace math_inputs {

struct Function {
    const char *name;
    int arguments;  // 1, or 2 (ldexp's second is an int carried as a double)
};

inline constexpr Function kFunctions[] = {
    {"fabs", 1},  {"floor", 1}, {"ceil", 1},  {"trunc", 1}, {"round", 1}, {"fmod", 2}, {"modf", 1},
    {"frexp", 1}, {"ldexp", 2}, {"sqrt", 1},  {"cbrt", 1},  {"hypot", 2}, {"exp", 1},  {"exp2", 1},
    {"log", 1},   {"log2", 1},  {"log10", 1}, {"pow", 2},   {"sin", 1},   {"cos", 1},  {"tan", 1},
    {"asin", 1},  {"acos", 1},  {"atan", 1},  {"atan2", 2}, {"sinh", 1},  {"cosh", 1}, {"tanh", 1},
};

inline bool same_name(const char *a, const char *b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

inline double from_bits(uint64_t b) {
    double x;
    __builtin_memcpy(&x, &b, sizeof x);
    return x;
}

// Values every function meets first (and every pair of them, for two arguments).
inline constexpr uint64_t kEdges[] = {
    0x0000000000000000, 0x8000000000000000, 0x7ff0000000000000, 0xfff0000000000000,
    0x7ff8000000000000, 0x3ff0000000000000, 0xbff0000000000000, 0x3fe0000000000000,
    0xbfe0000000000000, 0x4000000000000000, 0xc000000000000000, 0x0000000000000001,
    0x8000000000000001, 0x0010000000000000, 0x7fefffffffffffff, 0xffefffffffffffff,
    0x4008000000000000, 0x4086300000000000, 0xc0874a0000000000, 0x400921fb54442d18,
    0x3ff921fb54442d18, 0x3fefffffffffffff,
};
inline constexpr int kEdgeCount = sizeof kEdges / sizeof kEdges[0];

inline int edge_cases(const Function &f) {
    return f.arguments == 1 ? kEdgeCount : kEdgeCount * kEdgeCount;
}

struct Random {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Uniform in [lo, hi) on a grid: integer arithmetic and one conversion, so that
    // the image's x87 and the host give the same double.
    double uniform(double lo, double hi) {
        const int64_t low = static_cast<int64_t>(lo * 0x1p20),
                      span = static_cast<int64_t>(hi * 0x1p20) - low;
        int shift = 0;
        while ((span << (shift + 1)) < (int64_t{1} << 61)) ++shift;
        const int64_t grid =
            (low << shift) + static_cast<int64_t>(next() % static_cast<uint64_t>(span << shift));
        double scale = 0x1p-20;
        for (int k = 0; k < shift; ++k) scale /= 2;
        return static_cast<double>(grid) * scale;
    }
    // Any finite magnitude between 2^low and 2^high, evenly over exponents, built
    // from its bits.
    double magnitude(int low, int high) {
        const uint64_t r = next();
        const int power = low + static_cast<int>(r % static_cast<uint64_t>(high - low + 1));
        const uint64_t mantissa = next() >> 12;
        const uint64_t sign = ((r >> 40) & 1) << 63;
        if (power >= -1022)
            return from_bits(sign | static_cast<uint64_t>(power + 1023) << 52 | mantissa);
        return from_bits(sign | (mantissa | uint64_t{1} << 52) >> (-1022 - power));
    }
    double any() { return from_bits(next()); }
};

inline double positive(double v) { return v < 0 ? -v : v; }

// The random arguments of one case of function f.
inline void random_case(const Function &f, Random &r, double &x, double &y) {
    const unsigned kind = static_cast<unsigned>(r.next() % 4);
    y = 0;
    if (kind == 0) {
        x = r.any();
        y = r.any();
    } else if (kind == 1) {
        x = r.magnitude(-1074, 1023);
        y = r.magnitude(-1074, 1023);
    } else if (same_name(f.name, "sin") || same_name(f.name, "cos") || same_name(f.name, "tan")) {
        x = kind == 2 ? r.uniform(-10, 10) : r.magnitude(-30, 70);
    } else if (same_name(f.name, "exp") || same_name(f.name, "sinh") || same_name(f.name, "cosh")) {
        x = kind == 2 ? r.uniform(-746, 710) : r.uniform(-3, 3);
    } else if (same_name(f.name, "tanh")) {
        x = kind == 2 ? r.uniform(-20, 20) : r.uniform(-1, 1);
    } else if (same_name(f.name, "exp2")) {
        x = kind == 2 ? r.uniform(-1076, 1024) : r.uniform(-2, 2);
    } else if (same_name(f.name, "log") || same_name(f.name, "log2") ||
               same_name(f.name, "log10")) {
        x = kind == 2 ? r.uniform(0.5, 2) : positive(r.magnitude(-1074, 1023));
    } else if (same_name(f.name, "pow")) {
        if (kind == 2) {
            x = r.uniform(0, 10);
            y = r.uniform(-300, 300);
        } else {
            x = r.uniform(0.999, 1.001);
            y = r.uniform(-700000, 700000);
        }
    } else if (same_name(f.name, "asin") || same_name(f.name, "acos")) {
        x = r.uniform(-1, 1);
    } else if (same_name(f.name, "atan") || same_name(f.name, "atan2")) {
        x = r.uniform(-10, 10);
        y = kind == 2 ? r.uniform(-10, 10) : r.magnitude(-1074, 1023);
    } else if (same_name(f.name, "ldexp")) {
        x = r.magnitude(-1074, 1023);
        y = static_cast<double>(static_cast<int>(r.next() % 4400) - 2200);
    } else if (same_name(f.name, "fmod") || same_name(f.name, "hypot")) {
        x = r.magnitude(-60, 60);
        y = r.magnitude(-60, 60);
    } else {
        x = kind == 2 ? r.uniform(-1e6, 1e6) : r.uniform(-4, 4);
        y = r.magnitude(-10, 10);
    }
    if (same_name(f.name, "ldexp") && kind < 2)
        y = static_cast<double>(static_cast<int>(r.next() % 4400) - 2200);
}

// The arguments of case `index`: the edges first, then random ones from `seed`.
// Random cases must be asked for in order of index.
inline void arguments(const Function &f, Random &r, int index, double &x, double &y) {
    y = 0;
    if (index < edge_cases(f)) {
        x = from_bits(kEdges[index % kEdgeCount]);
        if (f.arguments == 2) y = from_bits(kEdges[index / kEdgeCount]);
        if (same_name(f.name, "ldexp")) y = static_cast<double>(index / kEdgeCount * 100 - 1100);
        return;
    }
    random_case(f, r, x, y);
}

}  // namespace math_inputs
