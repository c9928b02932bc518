#ifndef QEVOS_SETJMP_H
#define QEVOS_SETJMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* What setjmp saves: the registers a call keeps, the stack pointer and the return
 * address. There are no signals, so there is no mask to save either. */
typedef int jmp_buf[6];

/* 0 when called; the value given to longjmp (1 for 0) when longjmp returns through
 * it. The frame that called setjmp must still be live when longjmp is called, and a
 * local it changed in between is sure to hold its new value only if volatile. */
int setjmp(jmp_buf env) __attribute__((__returns_twice__));
void longjmp(jmp_buf env, int value) __attribute__((__noreturn__));

#ifdef __cplusplus
}
#endif

#endif
