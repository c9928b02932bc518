// Checks the image's math results (math_driven's output) against the host: the
// exact functions (and every result the standard fixes: NaN, infinities, zeros) bit
// for bit against the host C library, the others in ulps against GNU MPFR at 192
// bits. Shared by the host test and the benchmark's full sweep.
#pragma once

#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <sstream>
#include <string>

#include "../target/math_inputs.h"

namespace math_reference {

// Totals for one function's sweep. cases counts the result lines read. mismatches counts results
// that had to equal the host's bit for bit and did not, and first_mismatch describes only the
// first of them. worst_ulps is the largest error seen for the non-exact functions, and worst_case
// describes that case.
struct Sweep {
    int cases = 0;
    int mismatches = 0;  // results that must equal the host's and do not
    double worst_ulps = 0;
    std::string first_mismatch;
    std::string worst_case;
};

// Names whose every result is compared bit for bit with the host and never measured in ulps. frexp
// and modf are in the list but are absent from host_result, because check handles their second
// output itself.
inline bool is_exact(const std::string &name) {
    for (const char *exact :
         {"fabs", "floor", "ceil", "trunc", "round", "fmod", "modf", "frexp", "ldexp", "sqrt"})
        if (name == exact) return true;
    return false;
}

// memcpy reinterprets the 64 bits without breaking aliasing rules. The results file carries raw
// bit patterns, so NaN payloads and the sign of zero survive.
inline double from_bits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

inline uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Dispatches on the name. Any name not matched above, tanh included, falls through to std::tanh.
// For ldexp, y holds the exponent and is truncated to int.
inline double host_result(const std::string &name, double x, double y) {
    if (name == "fabs") return std::fabs(x);
    if (name == "floor") return std::floor(x);
    if (name == "ceil") return std::ceil(x);
    if (name == "trunc") return std::trunc(x);
    if (name == "round") return std::round(x);
    if (name == "fmod") return std::fmod(x, y);
    if (name == "ldexp") return std::ldexp(x, static_cast<int>(y));
    if (name == "sqrt") return std::sqrt(x);
    if (name == "cbrt") return std::cbrt(x);
    if (name == "hypot") return std::hypot(x, y);
    if (name == "exp") return std::exp(x);
    if (name == "exp2") return std::exp2(x);
    if (name == "log") return std::log(x);
    if (name == "log2") return std::log2(x);
    if (name == "log10") return std::log10(x);
    if (name == "pow") return std::pow(x, y);
    if (name == "sin") return std::sin(x);
    if (name == "cos") return std::cos(x);
    if (name == "tan") return std::tan(x);
    if (name == "asin") return std::asin(x);
    if (name == "acos") return std::acos(x);
    if (name == "atan") return std::atan(x);
    if (name == "atan2") return std::atan2(x, y);
    if (name == "sinh") return std::sinh(x);
    if (name == "cosh") return std::cosh(x);
    return std::tanh(x);
}

// The exact value of the function, rounded to 192 bits.
inline void reference(const std::string &name, double x, double y, mpfr_t r) {
    // Both inputs go to 192-bit values, so mpfr_set_d is exact. The result takes r's own
    // precision, which check sets to 192. Unmatched names fall through to tanh, as in host_result.
    mpfr_t a, b;
    mpfr_inits2(192, a, b, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    const mpfr_rnd_t n = MPFR_RNDN;
    if (name == "cbrt")
        mpfr_cbrt(r, a, n);
    else if (name == "hypot")
        mpfr_hypot(r, a, b, n);
    else if (name == "exp")
        mpfr_exp(r, a, n);
    else if (name == "exp2")
        mpfr_exp2(r, a, n);
    else if (name == "log")
        mpfr_log(r, a, n);
    else if (name == "log2")
        mpfr_log2(r, a, n);
    else if (name == "log10")
        mpfr_log10(r, a, n);
    else if (name == "pow")
        mpfr_pow(r, a, b, n);
    else if (name == "sin")
        mpfr_sin(r, a, n);
    else if (name == "cos")
        mpfr_cos(r, a, n);
    else if (name == "tan")
        mpfr_tan(r, a, n);
    else if (name == "asin")
        mpfr_asin(r, a, n);
    else if (name == "acos")
        mpfr_acos(r, a, n);
    else if (name == "atan")
        mpfr_atan(r, a, n);
    else if (name == "atan2")
        mpfr_atan2(r, a, b, n);
    else if (name == "sinh")
        mpfr_sinh(r, a, n);
    else if (name == "cosh")
        mpfr_cosh(r, a, n);
    else
        mpfr_tanh(r, a, n);
    // Only the temporaries are freed. r belongs to the caller, and the null pointer ends MPFR's
    // variadic list.
    mpfr_clears(a, b, static_cast<mpfr_ptr>(nullptr));
}

// |got - exact| in units of the last place of a double at the exact value.
inline double ulps(double got, mpfr_t exact) {
    // A NaN exact value is matched only by a NaN; any number returned instead counts as infinitely
    // wrong.
    if (mpfr_nan_p(exact)) return std::isnan(got) ? 0 : INFINITY;
    if (std::isnan(got)) return INFINITY;
    // An infinite result is correct only when the exact value is at or beyond ±DBL_MAX on the same
    // side, that is, when the true value overflows. Otherwise the error is infinite.
    if (std::isinf(got)) {
        mpfr_t limit;
        mpfr_init2(limit, 64);
        mpfr_set_d(limit, got > 0 ? DBL_MAX : -DBL_MAX, MPFR_RNDN);
        const bool beyond = got > 0 ? mpfr_cmp(exact, limit) >= 0 : mpfr_cmp(exact, limit) <= 0;
        mpfr_clear(limit);
        return beyond ? 0 : INFINITY;
    }
    mpfr_t diff;
    // At 256 bits the double converts exactly and the difference from the 192-bit value loses
    // nothing that matters at ulp scale.
    mpfr_init2(diff, 256);
    mpfr_set_d(diff, got, MPFR_RNDN);
    mpfr_sub(diff, diff, exact, MPFR_RNDN);
    mpfr_abs(diff, diff, MPFR_RNDN);
    // mpfr_get_exp gives e with |exact| in [2^(e-1), 2^e), where a double's ulp is 2^(e-53). For
    // exact = 1.5, e = 1 and place = -52, the spacing of doubles in [1,2). Subnormal and zero
    // values clamp to 2^-1074.
    long place = -1074;
    if (!mpfr_zero_p(exact) && !mpfr_inf_p(exact))
        place = std::max<long>(mpfr_get_exp(exact) - 53, -1074);
    mpfr_div_2si(diff, diff, place, MPFR_RNDN);
    // An infinite exact value reaching here faces a finite result, so the error is infinite.
    // Rounding up means the error is never understated.
    const double result = mpfr_inf_p(exact) ? INFINITY : mpfr_get_d(diff, MPFR_RNDU);
    mpfr_clear(diff);
    return result;
}

// Any two NaNs agree whatever their sign or payload. Otherwise bits must match, so +0 and -0
// differ.
inline bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || bits_of(a) == bits_of(b);
}

// Precision 17 prints a double so that it reads back exactly. hexfloat stays set on the stream, so
// the host value also prints in hexadecimal.
inline std::string describe(const std::string &name, double x, double y, int arguments, double got,
                            double want) {
    std::ostringstream s;
    s.precision(17);
    s << name << "(" << x;
    if (arguments == 2) s << ", " << y;
    s << ") = " << got << " (" << std::hexfloat << got << "), host " << want;
    return s.str();
}

// Reads `count` result lines of math_driven for function `name` and seed `seed`.
inline Sweep check(const std::string &name, int count, uint64_t seed, std::istream &results) {
    // An unknown name returns a sweep with zero cases, which the test's case count catches.
    Sweep sweep;
    const math_inputs::Function *function = nullptr;
    for (const auto &f : math_inputs::kFunctions)
        if (name == f.name) function = &f;
    if (function == nullptr) return sweep;
    // The arguments are regenerated from the seed and index i, not read from the output, so line i
    // is paired with the i-th generated arguments. seed | 1 forces an odd seed: 4 becomes 5.
    math_inputs::Random random{seed | 1};
    const bool exact = is_exact(name);
    mpfr_t want;
    mpfr_init2(want, 192);
    std::string line;
    // The loop stops at count or at the end of the stream, so short output yields fewer cases.
    for (int i = 0; i < count && std::getline(results, line); ++i) {
        double x, y;
        math_inputs::arguments(*function, random, i, x, y);
        std::istringstream fields(line);
        uint64_t got_bits = 0, second = 0;
        // Each line holds two hex fields: the result's bits, and a second value. That value is
        // frexp's exponent or the bits of modf's whole part, and it stays 0 when absent.
        fields >> std::hex >> got_bits >> second;
        const double got = from_bits(got_bits);
        ++sweep.cases;
        double host;
        bool agrees;
        if (name == "frexp") {
            int e;
            host = std::frexp(x, &e);
            agrees = same(got, host) && static_cast<int>(second) == e;
        } else if (name == "modf") {
            double whole;
            host = std::modf(x, &whole);
            agrees = same(got, host) && same(from_bits(second), whole);
        } else {
            host = host_result(name, x, y);
            // What the standard fixes: the exact functions, and NaN, infinite and
            // zero results.
            const bool fixed = exact || std::isnan(host) || std::isinf(host) || host == 0;
            agrees = !fixed || same(got, host);
            if (!exact) {
                reference(name, x, y, want);
                const double error = ulps(got, want);
                // A NaN error also becomes the worst, since comparisons with NaN are false and
                // would otherwise hide it.
                if (error > sweep.worst_ulps || std::isnan(error)) {
                    sweep.worst_ulps = error;
                    sweep.worst_case = describe(name, x, y, function->arguments, got, host);
                }
            }
        }
        // The post-increment tests the old count, so only the first mismatch is described.
        if (!agrees && sweep.mismatches++ == 0)
            sweep.first_mismatch = describe(name, x, y, function->arguments, got, host);
    }
    mpfr_clear(want);
    return sweep;
}

}  // namespace math_reference
