// errno.h names the codes the kernel fails with: each failure below comes back as
// its code negated.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "check.h"

int main() {
    CHECK_EQ(open("missing", O_RDONLY), -ENOENT);
    CHECK_EQ(close(77), -EBADF);
    CHECK_EQ(mkdir("dir", 0755), 0);
    CHECK_EQ(mkdir("dir", 0755), -EEXIST);
    CHECK_EQ(writefile("dir/file", "x", 1), 0);
    CHECK_EQ(rmdir("dir"), -ENOTEMPTY);
    CHECK_EQ(rmdir("dir/file"), -ENOTDIR);
    CHECK_EQ(lseek(1, 0, SEEK_SET), -ESPIPE);
    CHECK_EQ(EWOULDBLOCK, EAGAIN);
    return check::finish();
}
