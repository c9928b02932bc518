/*
 * log, log2 and log10 share one special-case filter and the extended natural-log core, rescaling
 * its high + low sum before a single rounding.
 */
#include <math.h>

#include "internal.h"

using namespace qevos::math;

namespace {

// The special cases of every logarithm; false when x needs computing.
bool special(double x, double &result) {
    // NaN and +infinity return themselves; both zeros give -infinity; negatives give NaN.
    if (isnan(x) || x == INFINITY)
        result = x;
    else if (x == 0)
        result = -INFINITY;
    else if (x < 0)
        result = NAN;
    else
        return false;
    return true;
}

// 1/ln 10 to 64 bits, so log10 x = ln x / ln 10 is taken by multiplying.
constexpr long double kInvLn10 = 0xde5bd8a937287195p-65L;

}  // namespace

extern "C" double log(double x) {
    double result;
    if (special(x, result)) return result;
    long double high, low;
    log_extended(x, high, low);
    return narrow(high + low);
}

extern "C" double log2(double x) {
    double result;
    if (special(x, result)) return result;
    long double high, low;
    log_extended(x, high, low);
    return narrow((high + low) * kLog2E);
}

extern "C" double log10(double x) {
    double result;
    if (special(x, result)) return result;
    long double high, low;
    log_extended(x, high, low);
    return narrow((high + low) * kInvLn10);
}
