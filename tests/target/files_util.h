// Helpers of the target programs that work with files in a root.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "check.h"

namespace files_util {

// The whole content of `path`, at most size - 1 bytes and NUL-terminated: its
// length, or the failing result of open or read.
inline int slurp(const char *path, char *out, size_t size) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return fd;
    size_t done = 0;
    for (;;) {
        const int n = read(fd, out + done, size - 1 - done);
        if (n < 0) {
            close(fd);
            return n;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    out[done] = 0;
    close(fd);
    return static_cast<int>(done);
}

// `name` with slashes in front, `total` bytes in all, in `out` (total + 1 bytes).
inline const char *slashes_then(char *out, const char *name, size_t total) {
    const size_t n = check::length(name);
    for (size_t i = 0; i < total - n; ++i) out[i] = '/';
    for (size_t i = 0; i <= n; ++i) out[total - n + i] = name[i];
    return out;
}

// `dir` and `name` joined with a slash, in `out` (at least `size` bytes).
inline const char *joined(char *out, size_t size, const char *dir, const char *name) {
    size_t at = 0;
    for (; dir[at] != 0 && at + 1 < size; ++at) out[at] = dir[at];
    if (at + 1 < size) out[at++] = '/';
    for (size_t i = 0; name[i] != 0 && at + 1 < size; ++i) out[at++] = name[i];
    out[at] = 0;
    return out;
}

}  // namespace files_util
