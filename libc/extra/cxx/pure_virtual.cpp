#include <stdlib.h>

// The vtable slot of a pure virtual function: reached only through a call made while
// an abstract base is being built or torn down.
extern "C" void __cxa_pure_virtual() { abort(); }
