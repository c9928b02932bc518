/* Issuing a kernel service directly, for the services that have no wrapper in the
 * library (service 93, which clears the focused tile's background, is one):
 *
 *   #include <qevos/abi.h>
 *   #include <qevos/trap.h>
 *
 *   if (qevos_trap0(QEVOS_SYS_CLEAR_FOCUSED_BACKGROUND) != 0) ...
 *
 * The way in is software interrupt 0x80: the service number in eax, arguments in ebx,
 * ecx, edx, esi, edi and ebp, the result in eax. qevos_trapN loads the first N of
 * those registers (N is 0, 1, 2, 3 or 6; pass 0 for any a service does not read).
 * Pointers travel as (uint32_t)(uintptr_t)p. The result is the kernel's, unchanged:
 * negative means failure, the negated error code of qevos/abi.h.
 *
 * The kernel promises nothing about the registers it was given, so each argument
 * register counts as clobbered, and "memory" because a service may read or write any
 * memory the arguments point at. */
#ifndef QEVOS_TRAP_H
#define QEVOS_TRAP_H

#include <stdint.h>

/* In C++ these are ordinary inline functions, so that inline functions of other
 * headers may call them; C gives each translation unit its own copy. */
#ifdef __cplusplus
#define QEVOS_TRAP_INLINE inline
#else
#define QEVOS_TRAP_INLINE static inline
#endif

QEVOS_TRAP_INLINE int32_t qevos_trap0(uint32_t number) {
    int32_t result;
    __asm__ __volatile__("int $0x80"
                         : "=a"(result)
                         : "a"(number)
                         : "ebx", "ecx", "edx", "esi", "edi", "memory");
    return result;
}

QEVOS_TRAP_INLINE int32_t qevos_trap1(uint32_t number, uint32_t b) {
    int32_t result;
    __asm__ __volatile__("int $0x80"
                         : "=a"(result), "+b"(b)
                         : "a"(number)
                         : "ecx", "edx", "esi", "edi", "memory");
    return result;
}

QEVOS_TRAP_INLINE int32_t qevos_trap2(uint32_t number, uint32_t b, uint32_t c) {
    int32_t result;
    __asm__ __volatile__("int $0x80"
                         : "=a"(result), "+b"(b), "+c"(c)
                         : "a"(number)
                         : "edx", "esi", "edi", "memory");
    return result;
}

QEVOS_TRAP_INLINE int32_t qevos_trap3(uint32_t number, uint32_t b, uint32_t c, uint32_t d) {
    int32_t result;
    __asm__ __volatile__("int $0x80"
                         : "=a"(result), "+b"(b), "+c"(c), "+d"(d)
                         : "a"(number)
                         : "esi", "edi", "memory");
    return result;
}

/* All six argument registers. ebp cannot be named as an operand, so it is saved and
 * loaded from a block addressed through eax (never through esp, which the push
 * moves), and restored after the interrupt. */
QEVOS_TRAP_INLINE int32_t qevos_trap6(uint32_t number, uint32_t b, uint32_t c, uint32_t d,
                                      uint32_t si, uint32_t di, uint32_t bp) {
    const uint32_t block[2] = {number, bp};
    int32_t result;
    __asm__ __volatile__(
        "push %%ebp\n\t"
        "mov 4(%%eax), %%ebp\n\t"
        "mov (%%eax), %%eax\n\t"
        "int $0x80\n\t"
        "pop %%ebp"
        : "=a"(result), "+b"(b), "+c"(c), "+d"(d), "+S"(si), "+D"(di)
        : "a"(block)
        : "memory");
    return result;
}

#undef QEVOS_TRAP_INLINE

#endif
