/*
 * As div for long: the quotient rounds toward zero, and the remainder takes the dividend's sign.
 */
#include <stdlib.h>

ldiv_t ldiv(long numerator, long denominator) {
    return {numerator / denominator, numerator % denominator};
}
