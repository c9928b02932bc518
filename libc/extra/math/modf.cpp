/*
 * Splits x into trunc(x) and the remaining fraction, both with x's sign; for an infinity the
 * fraction is a zero.
 */
#include <math.h>

extern "C" double modf(double x, double *integer) {
    const double whole = trunc(x);
    *integer = whole;
    if (isinf(x)) return signbit(x) ? -0.0 : 0.0;
    if (isnan(x)) return x;
    const double fraction = x - whole;
    return signbit(x) ? -fabs(fraction) : fraction;
}
