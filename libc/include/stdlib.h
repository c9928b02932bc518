#ifndef QEVOS_STDLIB_H
#define QEVOS_STDLIB_H

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 32767

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int quot;
    int rem;
} div_t;
typedef struct {
    long quot;
    long rem;
} ldiv_t;

/* A bump heap over a static 1 MiB arena: free takes nothing back and realloc
 * always moves. A failed request returns null and sets errno to ENOMEM. */
void *malloc(size_t size);
void *calloc(size_t count, size_t size);
void *realloc(void *ptr, size_t size);
void free(void *ptr);

void exit(int status) __attribute__((__noreturn__));
void abort(void) __attribute__((__noreturn__));
/* Records nothing: no handler ever runs at exit. */
int atexit(void (*fn)(void));

/* No parser detects overflow: values wrap. atoi, atol and atoll skip tabs, line
 * feeds and spaces and take one sign. strtoul, strtol, strtoull and strtoll skip
 * tabs, line feeds, carriage returns and spaces and take no sign at all: a + or -
 * ends the number, so strtol("-5", ...) is 0. Base 0 reads 0x as hexadecimal and a
 * leading 0 as octal; base 16 accepts a 0x prefix; digits go up to f, whatever the
 * base. The long long forms are the same parsers in 64 bits. */
int atoi(const char *str);
long atol(const char *str);
long long atoll(const char *str);
unsigned long strtoul(const char *str, char **endptr, int base);
long strtol(const char *str, char **endptr, int base);
unsigned long long strtoull(const char *str, char **endptr, int base);
long long strtoll(const char *str, char **endptr, int base);
long double strtold(const char *str, char **endptr);
double strtod(const char *str, char **endptr);
/* strtod(str, NULL). */
double atof(const char *str);

/* Sorts count elements of size bytes in place, in the order compare gives (negative,
 * 0 or positive, as strcmp); elements that compare equal may change places. A null
 * base or compare, a size of 0 or an array larger than the address space sorts
 * nothing. The comparisons grow as count * log2(count), also for sorted, reversed
 * or equal input. */
void qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
/* An element of the sorted array that compares equal to key (compare gets the key
 * first), or null when there is none or an argument is null. */
void *bsearch(const void *key, const void *base, size_t count, size_t size,
              int (*compare)(const void *, const void *));

void srand(unsigned int seed);
int rand(void);
int abs(int v);
long labs(long v);
/* The negation wraps: the most negative value comes back unchanged, as with abs. */
long long llabs(long long v);
/* Quotient rounded toward zero and remainder with the dividend's sign. The most
 * negative value divided by -1 faults, as the division does. */
div_t div(int numerator, int denominator);
ldiv_t ldiv(long numerator, long denominator);
/* There is no environment: always null. */
char *getenv(const char *name);

/* A floating-point number as text: format is "%" then an optional ".precision", then
 * one of a e f g A E F G, as printf reads them. The text is correctly rounded (to
 * nearest, ties to even, on the exact binary value). At most n bytes are written, the
 * last a terminator; the result is the length of the whole text, or -1 for a format
 * of any other shape. strfromf prints the float's value the same way. */
int strfromd(char *str, size_t n, const char *format, double fp);
int strfromf(char *str, size_t n, const char *format, float fp);

#ifdef __cplusplus
}
#endif

#endif
