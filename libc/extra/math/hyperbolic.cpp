// sinh, cosh and tanh from e^|x| in extended precision; below 1, sinh by its own
// series, where e^x - e^-x would cancel.
#include <math.h>

#include "internal.h"

using namespace qevos::math;

namespace {

struct SinhSeries {  // (sinh a) / a - 1 in a^2, highest power first
    long double c[13];
    constexpr SinhSeries() : c() {
        long double term = 1;
        for (int n = 1; n <= 13; ++n) {
            term /= (2 * n) * (2 * n + 1);
            c[13 - n] = term;
        }
    }
};
constexpr SinhSeries kSinh;

long double sinh_small(long double a) {
    const long double s = a * a;
    return a + a * s * horner(s, kSinh.c);
}

long double cosh_extended(long double a) {
    const long double e = exp_extended(a);
    return (e + 1 / e) / 2;
}

}  // namespace

extern "C" double sinh(double x) {
    if (x == 0 || !isfinite(x)) return x;
    const double a = fabs(x);
    long double v;
    if (a < 1) {
        v = sinh_small(a);
    } else {
        const long double e = exp_extended(a);
        v = (e - 1 / e) / 2;
    }
    return narrow(signbit(x) ? -v : v);
}

extern "C" double cosh(double x) {
    if (isnan(x)) return x;
    return narrow(cosh_extended(fabs(x)));
}

extern "C" double tanh(double x) {
    if (x == 0 || isnan(x)) return x;
    const double a = fabs(x);
    long double v;
    if (a < 1)
        v = sinh_small(a) / cosh_extended(a);
    else if (a > 40)
        v = 1;
    else
        v = 1 - 2 / (exp_extended(2 * static_cast<long double>(a)) + 1);
    return narrow(signbit(x) ? -v : v);
}
