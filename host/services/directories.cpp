// Directories and names: mkdir, unlink, rmdir, chdir and getcwd. Each works on the
// parent directory, opened inside the root, and the last part of the path alone, so
// that the host never follows a symbolic link in that last place: a link is made,
// removed or refused as what it is, never as what it points at.
#include <fcntl.h>
#include <qevos/abi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services.h"

namespace qevos {
namespace {

ServiceResult failure(int code) { return ServiceResult::ret(fail(code)); }

bool is_dot_or_root(const std::string &name) { return name.empty() || name == "." || name == ".."; }

}  // namespace

ServiceResult sys_mkdir(Process &p, const Regs &r) {
    HostFd dir;
    std::string name;
    if (const int e = open_parent(p, r.ebx, dir, name, 0, true)) return failure(e);
    if (is_dot_or_root(name)) return failure(QEVOS_EEXIST);
    if (::mkdirat(dir.get(), name.c_str(), 0755) != 0) return failure(error_code(errno));
    return ServiceResult::ret(0);
}

ServiceResult sys_unlink(Process &p, const Regs &r) {
    HostFd dir;
    std::string name;
    if (const int e = open_parent(p, r.ebx, dir, name, 0)) return failure(e);
    // A path ending in '/', "." or ".." can only name a directory.
    if (is_dot_or_root(name)) return failure(QEVOS_EISDIR);
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return failure(error_code(errno));
    return ServiceResult::ret(0);
}

ServiceResult sys_rmdir(Process &p, const Regs &r) {
    HostFd dir;
    std::string name;
    if (const int e = open_parent(p, r.ebx, dir, name, 0, true)) return failure(e);
    if (is_dot_or_root(name)) return failure(QEVOS_EINVAL);
    if (::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) != 0)
        // Some file systems say "exists" for a directory that still holds entries.
        return failure(errno == EEXIST ? QEVOS_ENOTEMPTY : error_code(errno));
    return ServiceResult::ret(0);
}

ServiceResult sys_chdir(Process &p, const Regs &r) {
    std::string path;
    if (const int e = read_path(p, r.ebx, path)) return failure(e);
    const int fd = open_dir_in_root(p.kernel.root(), path);
    if (fd < 0) return ServiceResult::ret(fd);
    HostFd dir(fd);
    // Kept as the directory's own path, with no `..` or link in it, so that it
    // stays short and getcwd can answer it as it is.
    std::string canonical;
    if (const int rc = path_in_root(p.kernel.root(), dir.get(), canonical); rc != 0)
        return ServiceResult::ret(rc);
    p.cwd = std::move(canonical);
    return ServiceResult::ret(0);
}

ServiceResult sys_getcwd(Process &p, const Regs &r) {
    const uint32_t buf = r.ebx, size = r.ecx;
    // The current directory may have been removed since chdir.
    const int fd = open_dir_in_root(p.kernel.root(), p.cwd);
    if (fd < 0) return ServiceResult::ret(fd);
    HostFd dir(fd);
    const uint32_t needed = static_cast<uint32_t>(p.cwd.size() + 1);
    if (size < needed) return failure(QEVOS_ERANGE);
    if (!p.memory.write(buf, {reinterpret_cast<const uint8_t *>(p.cwd.c_str()), needed}))
        return failure(QEVOS_EFAULT);
    return ServiceResult::ret(static_cast<int32_t>(needed));
}

}  // namespace qevos
