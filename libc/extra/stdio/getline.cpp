/*
 * getdelim with a line feed as delimiter, so the line feed stays in the result.
 */
#include <stdio.h>

ssize_t getline(char **lineptr, size_t *n, FILE *stream) {
    return getdelim(lineptr, n, '\n', stream);
}
