#ifndef QEVOS_CTYPE_H
#define QEVOS_CTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Classes of ASCII characters, with no locale. Each takes a value of unsigned char
 * or EOF (-1): bytes 128 to 255 belong to no class, and any other value, EOF among
 * them, answers 0.
 *   isdigit  0-9            isxdigit  0-9 a-f A-F
 *   isupper  A-Z            islower   a-z          isalpha  both   isalnum  and digits
 *   isblank  space, tab     isspace   space and 9 to 13 (tab, line feed, vertical tab,
 *                                     form feed, carriage return)
 *   iscntrl  0 to 31, 127   isprint   32 to 126    isgraph  33 to 126
 *   ispunct  33 to 126 but the letters and digits */
int isalnum(int c);
int isalpha(int c);
int isblank(int c);
int iscntrl(int c);
int isdigit(int c);
int isgraph(int c);
int islower(int c);
int isprint(int c);
int ispunct(int c);
int isspace(int c);
int isupper(int c);
int isxdigit(int c);
/* A to Z and a to z swap case; every other value comes back unchanged. */
int tolower(int c);
int toupper(int c);

#ifdef __cplusplus
}
#endif

#endif
