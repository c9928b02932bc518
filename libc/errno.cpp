// The library's one error variable and the texts of the codes it knows.
#include <errno.h>
#include <string.h>

int errno = 0;

namespace {

const char *text_of(int code) {
    if (code == EINVAL) return "invalid argument";
    if (code == 0) return "ok";
    if (code == ENOENT) return "no such file";
    if (code == ENOSYS) return "not implemented";
    return "error";
}

}  // namespace

// The texts are read-only, and the result type says so.
const char *strerror(int code) { return text_of(code); }
