/* assert(expr): when expr is false, prints "NAME: FILE:LINE: FUNCTION: Assertion
 * 'EXPR' failed." and a line feed on standard error and ends the process as abort
 * does. NAME is the command's name from its command record (<qevos/meta.h>); an
 * image without a record prints the message from FILE on. With NDEBUG defined where
 * this header is included, assert(expr) is nothing and expr is not evaluated. Each
 * inclusion defines assert afresh, so NDEBUG may change between them. */
#ifndef QEVOS_ASSERT_H
#define QEVOS_ASSERT_H

#ifdef __cplusplus
extern "C" {
#endif

void __qevos_assert_fail(const char *expr, const char *file, unsigned line, const char *function)
    __attribute__((__noreturn__));

#ifdef __cplusplus
}
#endif

#endif

#undef assert
#ifdef NDEBUG
#define assert(expr) ((void)0)
#else
#define assert(expr) ((expr) ? (void)0 : __qevos_assert_fail(#expr, __FILE__, __LINE__, __func__))
#endif

#if !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#undef static_assert
#define static_assert _Static_assert
#endif
