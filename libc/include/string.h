#ifndef QEVOS_STRING_H
#define QEVOS_STRING_H

#include <stddef.h>
#include <strings.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Addresses below 4096 count as "no string" for strlen, strnlen, strcmp, strncmp,
 * strcat, strncat, strdup and strndup. */
size_t strlen(const char *s);
size_t strnlen(const char *s, size_t max);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, size_t n);
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, size_t n);
char *strchr(const char *s, int ch);
char *strrchr(const char *s, int ch);
char *strstr(const char *h, const char *p);
/* Null when s is null or ch (taken as unsigned char) is not among the first n bytes. */
void *memchr(const void *s, int ch, size_t n);
/* The length of s's first run of bytes that are in accept (strspn) or not in reject
 * (strcspn); the first byte of s that is in set (strpbrk). A null s gives 0 or null;
 * a null set holds no byte, as strtok's delimiters do. */
size_t strspn(const char *s, const char *accept);
size_t strcspn(const char *s, const char *reject);
char *strpbrk(const char *s, const char *set);
/* The last byte equal to ch (as unsigned char) among the first n; null when none. */
void *memrchr(const void *s, int ch, size_t n);
/* The first occurrence of the needle's bytes in the haystack's, NULs included; the
 * haystack itself for an empty needle; null when there is none. */
void *memmem(const void *haystack, size_t haystack_len, const void *needle, size_t needle_len);
/* strstr with A to Z folded to lower case on both sides. */
char *strcasestr(const char *h, const char *p);
/* Cuts the next token off *sp at the first byte of delim and returns it; empty tokens
 * count. *sp becomes null after the last token, and a null *sp returns null. */
char *strsep(char **sp, const char *delim);
/* strcpy that returns the address of the terminator it wrote. */
char *stpcpy(char *dst, const char *src);
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int value, size_t n);
int memcmp(const void *a, const void *b, size_t n);
char *strdup(const char *s);
char *strndup(const char *s, size_t n);
char *strtok(char *s, const char *delim);
/* One of five fixed texts, never to be written through. */
const char *strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
