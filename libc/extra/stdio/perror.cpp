#include <errno.h>
#include <stdio.h>
#include <string.h>

// "prefix: text" and a line feed on standard error, or the text alone when the prefix
// is null or empty. The text is strerror's for the current errno, which stays as it is.
void perror(const char *prefix) {
    const int code = errno;
    if (prefix != nullptr && *prefix != 0) {
        fputs(prefix, stderr);
        fputs(": ", stderr);
    }
    fputs(strerror(code), stderr);
    fputc('\n', stderr);
    errno = code;
}
