/*
 * Clears the sign bit alone: -0 gives +0, and a NaN keeps its payload.
 */
#include <math.h>

#include "internal.h"

using namespace qevos::math;

extern "C" double fabs(double x) { return from_bits(bits_of(x) & ~(uint64_t{1} << 63)); }
