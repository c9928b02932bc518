// The library's way into the kernel: the public trap functions under one overloaded
// name, so each wrapper reads as the service number and its arguments.
#pragma once

#include <qevos/trap.h>

namespace qevos::sys {

inline int32_t trap(uint32_t number) { return qevos_trap0(number); }

inline int32_t trap(uint32_t number, uint32_t b) { return qevos_trap1(number, b); }

inline int32_t trap(uint32_t number, uint32_t b, uint32_t c) { return qevos_trap2(number, b, c); }

inline int32_t trap(uint32_t number, uint32_t b, uint32_t c, uint32_t d) {
    return qevos_trap3(number, b, c, d);
}

inline int32_t trap(uint32_t number, uint32_t b, uint32_t c, uint32_t d, uint32_t si, uint32_t di,
                    uint32_t bp) {
    return qevos_trap6(number, b, c, d, si, di, bp);
}

}  // namespace qevos::sys
