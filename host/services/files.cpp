// The file services: open, read and write on files, close, lseek and writefile.
#include "files.h"

#include <fcntl.h>
#include <qevos/abi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "services.h"

namespace qevos {
namespace {

// Host I/O moves through a stack buffer of this many bytes.
constexpr uint32_t kChunk = 4096;
// The largest count whose byte total still fits a non-negative int32 result.
constexpr uint32_t kMaxCount = 0x7fffffff;
// The only open flags accepted; any other bit set gives EINVAL.
constexpr uint32_t kOpenFlags = QEVOS_O_WRONLY | QEVOS_O_CREAT | QEVOS_O_TRUNC;

ServiceResult failure(int code) { return ServiceResult::ret(fail(code)); }

}  // namespace

// Reads at most kMaxPathLength bytes up to a NUL and joins the result to the current directory. If
// no NUL turns up but kMaxPathLength+1 bytes are readable, the name is too long; otherwise the
// memory is bad. An empty path gives ENOENT. Returns a positive error code, or 0.
int read_path(const Process &p, uint32_t addr, std::string &out) {
    const auto text = p.memory.read_cstring(addr, kMaxPathLength);
    if (!text) {
        return p.memory.allows(addr, kMaxPathLength + 1, kRead) ? QEVOS_ENAMETOOLONG : QEVOS_EFAULT;
    }
    if (text->empty()) return QEVOS_ENOENT;
    out = join_path(p.cwd, *text);
    return 0;
}

// With `directory` set, trailing slashes are dropped, so "a/b//" becomes "a/b" while "/" stays. If
// the path names no entry, a nonzero not_an_entry is returned; with 0 the call goes on, and the
// caller sees an empty or dot name. Negative results from open_dir_in_root come back as positive
// codes.
int open_parent(const Process &p, uint32_t addr, HostFd &dir, std::string &name, int not_an_entry,
                bool directory) {
    std::string path, parent;
    if (const int e = read_path(p, addr, path)) return e;
    if (directory)
        while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    if (!split_parent(path, parent, name) && not_an_entry != 0) return not_an_entry;
    const int fd = open_dir_in_root(p.kernel.root(), parent);
    if (fd < 0) return -fd;
    dir = HostFd(fd);
    return 0;
}

ServiceResult sys_open(Process &p, const Regs &r) {
    // A call resumed after blocking on a named pipe finishes that open instead of starting over.
    if (p.resume.opening) return finish_named_pipe_open(p);
    const uint32_t flags = r.ecx;
    if ((flags & ~kOpenFlags) != 0) return failure(QEVOS_EINVAL);
    std::string path;
    if (const int e = read_path(p, r.ebx, path)) return failure(e);
    const bool writable = (flags & QEVOS_O_WRONLY) != 0;
    // O_TRUNC needs O_WRONLY; a read-only truncate gives EINVAL.
    if ((flags & QEVOS_O_TRUNC) != 0 && !writable) return failure(QEVOS_EINVAL);
    // A named pipe is never opened on the host: its ends are the kernel's.
    if (struct stat st{}; stat_in_root(p.kernel.root(), path, st) == 0 && S_ISFIFO(st.st_mode))
        return open_named_pipe(p, st.st_dev, st.st_ino, writable);
    int host_flags = writable ? O_WRONLY : O_RDONLY;
    if ((flags & QEVOS_O_CREAT) != 0) host_flags |= O_CREAT;
    if ((flags & QEVOS_O_TRUNC) != 0) host_flags |= O_TRUNC;
    // The permission bits of a file made here; none at all (what creat sends) stands
    // for the usual rw-r--r--.
    const int mode = (r.edx & 0777) != 0 ? static_cast<int>(r.edx & 0777) : 0644;
    const int fd = open_in_root(p.kernel.root(), path, host_flags, mode);
    if (fd < 0) return ServiceResult::ret(fd);
    // A file the image may change loses its set-user-ID, set-group-ID and sticky bits
    // at once, even when the host would let its owner keep them.
    if (struct stat st{}; writable && ::fstat(fd, &st) == 0 && (st.st_mode & 07000) != 0)
        ::fchmod(fd, st.st_mode & 0777);
    // A descriptor is either readable or writable, never both.
    Descriptor d{Descriptor::Kind::File, HostFd(fd), !writable, writable};
    const auto number = p.descriptors.add(std::move(d));
    if (!number) return failure(QEVOS_EMFILE);
    return ServiceResult::ret(*number);
}

ServiceResult sys_close(Process &p, const Regs &r) {
    if (!p.descriptors.close(static_cast<int32_t>(r.ebx))) return failure(QEVOS_EBADF);
    return ServiceResult::ret(0);
}

// Reads until the count is reached or end of file: asking for 5000 from a 3000-byte file returns
// 3000 after a second read of 0. An error after some bytes returns the bytes done; an error before
// any returns the error.
ServiceResult file_read(Process &p, Descriptor &d, const Regs &r) {
    const uint32_t buf = r.ecx, count = r.edx;
    if (!d.readable) return failure(QEVOS_EBADF);
    if (count > kMaxCount) return failure(QEVOS_EINVAL);
    if (!p.memory.allows(buf, count, kWrite)) return failure(QEVOS_EFAULT);
    std::array<uint8_t, kChunk> bytes;
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(d.file.get(), bytes.data(), std::min(count - done, kChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            return failure(error_code(errno));
        }
        if (n == 0) break;
        p.memory.write(buf + done, {bytes.data(), static_cast<size_t>(n)});
        done += static_cast<uint32_t>(n);
    }
    return ServiceResult::ret(static_cast<int32_t>(done));
}

// The size limit is checked against the current position plus the count, before anything is
// written. A short host write ends the loop with the count done so far.
ServiceResult file_write(Process &p, Descriptor &d, const Regs &r) {
    const uint32_t buf = r.ecx, count = r.edx;
    if (!d.writable) return failure(QEVOS_EBADF);
    if (count > kMaxCount) return failure(QEVOS_EINVAL);
    if (!p.memory.allows(buf, count, kRead)) return failure(QEVOS_EFAULT);
    const off_t at = ::lseek(d.file.get(), 0, SEEK_CUR);
    if (at < 0) return failure(error_code(errno));
    if (static_cast<uint64_t>(at) + count > kMaxFileSize) return failure(QEVOS_EFBIG);
    std::array<uint8_t, kChunk> bytes;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = std::min(count - done, kChunk);
        p.memory.read(buf + done, {bytes.data(), n});
        const ssize_t w = ::write(d.file.get(), bytes.data(), n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            return failure(error_code(errno));
        }
        done += static_cast<uint32_t>(w);
        if (static_cast<uint32_t>(w) < n) break;
    }
    return ServiceResult::ret(static_cast<int32_t>(done));
}

// ecx is a signed offset, and whence is 0, 1 or 2 for start, current and end. For example, a base
// of 100 with ecx holding -100 gives 0, while -101 gives EINVAL.
ServiceResult sys_lseek(Process &p, const Regs &r) {
    Descriptor *d = p.descriptors.find(static_cast<int32_t>(r.ebx));
    if (d == nullptr) return failure(QEVOS_EBADF);
    if (d->kind != Descriptor::Kind::File) return failure(QEVOS_ESPIPE);
    const int64_t offset = static_cast<int32_t>(r.ecx);
    const uint32_t whence = r.edx;
    int64_t base;
    switch (whence) {
        case 0:
            base = 0;
            break;
        case 1:
            base = ::lseek(d->file.get(), 0, SEEK_CUR);
            break;
        case 2:
            base = ::lseek(d->file.get(), 0, SEEK_END);
            break;
        default:
            return failure(QEVOS_EINVAL);
    }
    if (base < 0) return failure(error_code(errno));
    // The position must stay a non-negative 32-bit result. A base past that is refused
    // before it is added to: the host puts a directory's end at the largest offset.
    if (base > kMaxCount) return failure(QEVOS_EINVAL);
    const int64_t target = base + offset;
    if (target < 0 || target > kMaxCount) return failure(QEVOS_EINVAL);
    if (::lseek(d->file.get(), target, SEEK_SET) < 0) return failure(error_code(errno));
    return ServiceResult::ret(static_cast<int32_t>(target));
}

// Checks the length and memory before touching the path, then copies the whole buffer into host
// memory and hands it to replace_file. A path that names no entry gives EISDIR.
ServiceResult sys_writefile(Process &p, const Regs &r) {
    const uint32_t data = r.ecx, len = r.edx;
    if (len > kMaxFileSize) return failure(QEVOS_EFBIG);
    if (!p.memory.allows(data, len, kRead)) return failure(QEVOS_EFAULT);
    HostFd dir;
    std::string name;
    if (const int e = open_parent(p, r.ebx, dir, name, QEVOS_EISDIR)) return failure(e);
    std::vector<uint8_t> bytes(len);
    p.memory.read(data, bytes);
    return ServiceResult::ret(replace_file(dir.get(), name, bytes));
}

}  // namespace qevos
