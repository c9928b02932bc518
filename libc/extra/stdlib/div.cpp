#include <stdlib.h>

// The quotient rounds toward zero and the remainder takes the dividend's sign. A zero
// divisor faults as the division itself does.
div_t div(int numerator, int denominator) {
    return {numerator / denominator, numerator % denominator};
}
