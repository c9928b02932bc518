#include <stdlib.h>

// The negation wraps, as abs's does: the most negative value comes back as it went in.
long long llabs(long long v) {
    return v < 0 ? static_cast<long long>(0ull - static_cast<unsigned long long>(v)) : v;
}
