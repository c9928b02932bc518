#ifndef QEVOS_MATH_H
#define QEVOS_MATH_H

/* The double functions of the C library. Each result is within 1 ulp of the exact
 * value: the work is done in the x87 unit's 64-bit precision (the transcendental
 * functions by polynomials in that precision, not by the unit's own instructions)
 * and rounded to double once. fabs, floor, ceil, trunc, round, fmod, modf, frexp,
 * ldexp and sqrt are exact (sqrt correctly rounded). Special values (NaN, infinities,
 * signed zeros, subnormals, overflow to infinity, underflow to zero) are those of
 * IEC 60559.
 *
 * Errors are reported by the result alone: no function sets errno, and the x87
 * exception flags are not part of the interface (math_errhandling is 0). */

#define NAN (__builtin_nanf(""))
#define INFINITY (__builtin_inff())
#define HUGE_VAL (__builtin_huge_val())

#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
#define math_errhandling 0

#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define isfinite(x) __builtin_isfinite(x)
#define signbit(x) __builtin_signbit(x)

#ifdef __cplusplus
extern "C" {
#endif

double fabs(double x);
double floor(double x);
double ceil(double x);
double trunc(double x);
/* Halfway cases away from zero. */
double round(double x);
double fmod(double x, double y);
double modf(double x, double *integer);
double frexp(double x, int *exponent);
double ldexp(double x, int exponent);
double sqrt(double x);
double cbrt(double x);
double hypot(double x, double y);
double exp(double x);
double exp2(double x);
double log(double x);
double log2(double x);
double log10(double x);
double pow(double x, double y);
double sin(double x);
double cos(double x);
double tan(double x);
double asin(double x);
double acos(double x);
double atan(double x);
double atan2(double y, double x);
double sinh(double x);
double cosh(double x);
double tanh(double x);

#ifdef __cplusplus
}
#endif

#endif
