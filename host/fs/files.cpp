/*
 * Resolves image paths with openat2 on the root's descriptor, and makes new files without
 * following a final symbolic link. It finds a directory's path inside the root by walking up to
 * it, and writes files by replacement: a hidden temporary file that is synced and renamed over the
 * name. Host errno values become the kernel's own negative codes through error_code, and
 * error_name maps those back to names. Root owns the descriptor every lookup starts from, and
 * removes a scratch directory when it goes.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <qevos/abi.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace qevos {
namespace {

// Magic links (/proc/self/fd/N and the like) would lead out of any root.
constexpr uint64_t kResolveInRoot = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;

// Every descriptor is close-on-exec. The mode is passed only with O_CREAT or O_TMPFILE, since
// openat2 refuses a mode otherwise. EAGAIN and EINTR are retried without limit.
int openat2_in_root(int rootfd, const std::string &path, int flags, int mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<uint64_t>(mode) : 0;
    how.resolve = kResolveInRoot;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, rootfd, path.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // The host asks for a retry when a rename raced with the lookup.
        if (errno != EAGAIN && errno != EINTR) return -1;
    }
}

// write may take fewer bytes than offered, so each pass drops the written prefix. An interruption
// retries; any other failure returns our negative code, leaving earlier bytes written.
int write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return -error_code(errno);
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

// "c" with no slash gives parent "/" and name "c"; "/a/" gives name "" and false.
bool split_parent(const std::string &path, std::string &parent, std::string &name) {
    const size_t slash = path.rfind('/');
    parent = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    return !name.empty() && name != "." && name != "..";
}

namespace {

struct ErrorName {
    int code;
    const char *name;
};

constexpr ErrorName kErrorNames[] = {
    {QEVOS_EPERM, "EPERM"},     {QEVOS_ENOENT, "ENOENT"},
    {QEVOS_ESRCH, "ESRCH"},     {QEVOS_E2BIG, "E2BIG"},
    {QEVOS_EBADF, "EBADF"},     {QEVOS_ECHILD, "ECHILD"},
    {QEVOS_EAGAIN, "EAGAIN"},   {QEVOS_ENOMEM, "ENOMEM"},
    {QEVOS_EACCES, "EACCES"},   {QEVOS_EFAULT, "EFAULT"},
    {QEVOS_EEXIST, "EEXIST"},   {QEVOS_ENOTDIR, "ENOTDIR"},
    {QEVOS_EISDIR, "EISDIR"},   {QEVOS_EINVAL, "EINVAL"},
    {QEVOS_EMFILE, "EMFILE"},   {QEVOS_EFBIG, "EFBIG"},
    {QEVOS_ENOSPC, "ENOSPC"},   {QEVOS_ESPIPE, "ESPIPE"},
    {QEVOS_EPIPE, "EPIPE"},     {QEVOS_ERANGE, "ERANGE"},
    {QEVOS_EDEADLK, "EDEADLK"}, {QEVOS_ENAMETOOLONG, "ENAMETOOLONG"},
    {QEVOS_ENOSYS, "ENOSYS"},   {QEVOS_ENOTEMPTY, "ENOTEMPTY"},
    {QEVOS_ELOOP, "ELOOP"},     {QEVOS_ENOEXEC, "ENOEXEC"},
};

}  // namespace

// A result of -X matches the entry whose code is X; positive or unlisted results give "".
std::string error_name(int32_t result) {
    for (const ErrorName &e : kErrorNames)
        if (result == -e.code) return e.name;
    return {};
}

int error_code(int host_errno) {
    struct Pair {
        int host, ours;
    };
    // ENFILE folds into EMFILE and EDQUOT into ENOSPC, so an image sees one code per kind of
    // exhaustion.
    static constexpr Pair kCodes[] = {
        {ENOENT, QEVOS_ENOENT},
        {ENOMEM, QEVOS_ENOMEM},
        {EINVAL, QEVOS_EINVAL},
        {EPERM, QEVOS_EPERM},
        {EBADF, QEVOS_EBADF},
        {EACCES, QEVOS_EACCES},
        {EFAULT, QEVOS_EFAULT},
        {EEXIST, QEVOS_EEXIST},
        {ENOTDIR, QEVOS_ENOTDIR},
        {EISDIR, QEVOS_EISDIR},
        {EMFILE, QEVOS_EMFILE},
        {ENFILE, QEVOS_EMFILE},
        {EFBIG, QEVOS_EFBIG},
        {ENOSPC, QEVOS_ENOSPC},
        {EDQUOT, QEVOS_ENOSPC},
        {ESPIPE, QEVOS_ESPIPE},
        {ENAMETOOLONG, QEVOS_ENAMETOOLONG},
        {ENOTEMPTY, QEVOS_ENOTEMPTY},
        {ELOOP, QEVOS_ELOOP},
        {EAGAIN, QEVOS_EAGAIN},
    };
    for (const Pair &p : kCodes)
        if (p.host == host_errno) return p.ours;
    // Anything else, a lookup that would have left the root among it, is refused.
    return QEVOS_EACCES;
}

// Only a directory made here by mkdtemp sets scratch_, so a given directory is never removed.
// O_PATH suffices: the descriptor is only a starting point for lookups.
std::optional<Root> Root::open(const std::optional<std::filesystem::path> &dir,
                               std::string &error) {
    Root root;
    if (dir) {
        root.host_path_ = *dir;
    } else {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "qevos-root-XXXXXX");
        if (ec) pattern = "/tmp/qevos-root-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a scratch root: " + std::generic_category().message(errno);
            return std::nullopt;
        }
        root.host_path_ = pattern;
        root.scratch_ = true;
    }
    root.dir_ = HostFd(::open(root.host_path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.dir_) {
        error = root.host_path_.string() +
                ": cannot use as the root: " + std::generic_category().message(errno);
        return std::nullopt;
    }
    return root;
}

Root::~Root() {
    // The descriptor is closed before remove_all, whose failure is ignored.
    if (!scratch_ || host_path_.empty()) return;
    dir_ = HostFd();
    std::error_code ec;
    std::filesystem::remove_all(host_path_, ec);
}

// Nothing is normalised: cwd "/" with "b" gives "/b", and "/a" with "../b" gives "/a/../b", left
// for openat2 to resolve inside the root.
std::string join_path(const std::string &cwd, const std::string &path) {
    if (path.starts_with('/')) return path;
    if (cwd.ends_with('/')) return cwd + path;
    return cwd + "/" + path;
}

// Tries a plain open first. Only on ENOENT with O_CREAT is the file made in its parent. What was
// opened must be a regular file or directory, and O_NONBLOCK is then cleared so later reads and
// writes block.
int open_in_root(const Root &root, const std::string &path, int flags, int mode) {
    if (path.empty()) return -QEVOS_ENOENT;
    // Never block on a fifo an image planted; regular files ignore the flag.
    flags |= O_NONBLOCK | O_NOCTTY;
    int fd = openat2_in_root(root.fd(), path, flags & ~O_CREAT, 0);
    if (fd < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
        std::string parent, name;
        // "/a/" or "/a/.." names nothing to make.
        if (!split_parent(path, parent, name)) return -QEVOS_EISDIR;
        HostFd dir(openat2_in_root(root.fd(), parent, O_PATH | O_DIRECTORY, 0));
        if (!dir) return -error_code(errno);
        // Made in the parent alone: a dangling symbolic link in its place would be
        // followed by the host without regard to the root, so nothing is made there.
        fd = ::openat(dir.get(), name.c_str(), flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Made by someone else meanwhile: open what is there now, inside the root.
        if (fd < 0 && errno == EEXIST) fd = openat2_in_root(root.fd(), path, flags & ~O_CREAT, 0);
    }
    if (fd < 0) return -error_code(errno);
    // The HostFd closes the descriptor on each early return; release hands it over only on
    // success.
    HostFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -error_code(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return -QEVOS_EACCES;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file.release();
}

int open_dir_in_root(const Root &root, const std::string &path) {
    if (path.empty()) return -QEVOS_ENOENT;
    const int fd = openat2_in_root(root.fd(), path, O_PATH | O_DIRECTORY, 0);
    return fd >= 0 ? fd : -error_code(errno);
}

// A final symbolic link is followed within the root, so st describes what it leads to.
int stat_in_root(const Root &root, const std::string &path, struct stat &st) {
    if (path.empty()) return -QEVOS_ENOENT;
    HostFd found(openat2_in_root(root.fd(), path, O_PATH, 0));
    if (!found) return -error_code(errno);
    if (::fstat(found.get(), &st) != 0) return -error_code(errno);
    return 0;
}

// Builds the path from the leaf upward: each step opens "..", finds this directory's name there
// and prepends "/name". It stops at the root's device and inode, so a directory at /a/b gives
// "/b", then "/a/b". A duplicate of dirfd is walked, leaving the caller's descriptor unmoved.
int path_in_root(const Root &root, int dirfd, std::string &out) {
    struct stat top {};
    if (::fstat(root.fd(), &top) != 0) return -error_code(errno);
    const auto same = [](const struct stat &a, const struct stat &b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    };
    std::string path;
    HostFd here(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    if (!here) return -error_code(errno);
    for (;;) {
        struct stat st {};
        if (::fstat(here.get(), &st) != 0) return -error_code(errno);
        if (same(st, top)) break;
        // Opened for reading, not O_PATH, because its listing is read below.
        HostFd parent(::openat(here.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent) return -error_code(errno);
        struct stat up {};
        if (::fstat(parent.get(), &up) != 0) return -error_code(errno);
        if (same(up, st)) return -QEVOS_EACCES;  // the host's own root: outside ours
        // The entry whose inode is this directory's; a mount point shows another
        // inode in its parent's listing, so every name is looked at when need be.
        DIR *listing = ::fdopendir(::fcntl(parent.get(), F_DUPFD_CLOEXEC, 0));
        if (listing == nullptr) return -error_code(errno);
        std::string name;
        // The first pass stats only entries listed with this directory's inode; the second,
        // reached only when that finds nothing, stats every entry. Each candidate is confirmed by
        // device and inode.
        for (const bool by_listing : {true, false}) {
            ::rewinddir(listing);
            while (const dirent *e = ::readdir(listing)) {
                const std::string_view n = e->d_name;
                if (n == "." || n == "..") continue;
                if (by_listing && e->d_ino != st.st_ino) continue;
                struct stat entry {};
                if (::fstatat(parent.get(), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                    same(entry, st)) {
                    name = n;
                    break;
                }
            }
            if (!name.empty()) break;
        }
        ::closedir(listing);
        if (name.empty()) return -QEVOS_ENOENT;  // removed meanwhile
        path.insert(0, "/" + name);
        // Checked at each step, so a deep tree stops before reaching the root.
        if (path.size() > kMaxPathLength) return -QEVOS_ENAMETOOLONG;
        here = std::move(parent);
    }
    out = path.empty() ? "/" : path;
    return 0;
}

// A missing name is fine, since the rename makes it. Temporary names are tried with O_EXCL, so an
// existing file is never reused or truncated; only EEXIST moves on to another random name, up to
// 100 tries.
std::optional<FileReplacement> FileReplacement::begin(int dirfd, const std::string &name,
                                                      int &error) {
    struct stat old {};
    if (::fstatat(dirfd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode)) {
            error = -QEVOS_EISDIR;
            return std::nullopt;
        }
    } else if (errno != ENOENT) {
        // A name too long, say: better now than at the rename.
        error = -error_code(errno);
        return std::nullopt;
    }
    FileReplacement r;
    // Opened for reading, not just for lookups as `dirfd` may be, so that the
    // directory can be synced after the rename.
    r.dir_ = HostFd(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!r.dir_) {
        error = -error_code(errno);
        return std::nullopt;
    }
    r.name_ = name;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && !r.out_; ++attempt) {
        // Hidden, beside the file, and short enough for any name the file may have.
        r.temp_ = "." + name.substr(0, 200) + ".new-" + std::to_string(random());
        r.out_ =
            HostFd(::openat(dirfd, r.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!r.out_ && errno != EEXIST) {
            error = -error_code(errno);
            // This name was never made here, so clearing it keeps discard from unlinking it.
            r.temp_.clear();
            return std::nullopt;
        }
    }
    if (!r.out_) {
        error = -QEVOS_EEXIST;
        // The last name tried belongs to someone else; clearing keeps discard off it.
        r.temp_.clear();
        return std::nullopt;
    }
    return r;
}

// Emptying the source's temp_ makes its destructor's discard do nothing.
FileReplacement::FileReplacement(FileReplacement &&other) noexcept
    : dir_(std::move(other.dir_)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})),
      out_(std::move(other.out_)),
      size_(other.size_) {}

FileReplacement &FileReplacement::operator=(FileReplacement &&other) noexcept {
    if (this != &other) {
        discard();
        dir_ = std::move(other.dir_);
        name_ = std::move(other.name_);
        temp_ = std::exchange(other.temp_, {});
        out_ = std::move(other.out_);
        size_ = other.size_;
    }
    return *this;
}

FileReplacement::~FileReplacement() { discard(); }

// With temp_ empty (committed, or never made) nothing happens; otherwise the output is closed and
// the temporary name unlinked, ignoring failure.
void FileReplacement::discard() {
    if (temp_.empty()) return;
    out_ = HostFd();
    ::unlinkat(dir_.get(), temp_.c_str(), 0);
    temp_.clear();
}

// With 60 MiB written, a 5 MiB append exceeds the 64 MiB limit and writes nothing. A failed write
// is cut back to size_, still the old size here, undoing partial bytes.
int FileReplacement::append(std::span<const uint8_t> bytes) {
    if (size_ + bytes.size() > kMaxFileSize) return -QEVOS_EFBIG;
    const int rc = write_all(out_.get(), bytes);
    if (rc != 0) {
        truncate(size_);
        return rc;
    }
    size_ += bytes.size();
    return 0;
}

// Only shrinks. size_ changes only when both the truncate and the seek succeed, so the next write
// lands at the new end.
void FileReplacement::truncate(uint64_t size) {
    if (size > size_) return;
    // Should the host refuse, the next append fails the same way.
    if (::ftruncate(out_.get(), static_cast<off_t>(size)) == 0 &&
        ::lseek(out_.get(), static_cast<off_t>(size), SEEK_SET) >= 0)
        size_ = size;
}

// Order matters: permissions, then fsync so the bytes are on disk before the rename shows them,
// then close, rename and the directory sync. A failure before the rename discards the temporary
// file and leaves the old one. A new name keeps the 0644 given at creation, less the umask.
int FileReplacement::commit() {
    struct stat old {};
    if (::fstatat(dir_.get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode))
        // The old file's permissions, but never its set-user-ID, set-group-ID or
        // sticky bit: the new contents are the image's, whoever ran it.
        ::fchmod(out_.get(), old.st_mode & 0777);
    int rc = ::fsync(out_.get()) == 0 ? 0 : -error_code(errno);
    out_ = HostFd();
    if (rc == 0 && ::renameat(dir_.get(), temp_.c_str(), dir_.get(), name_.c_str()) != 0)
        rc = -error_code(errno);
    if (rc != 0) {
        discard();
        return rc;
    }
    temp_.clear();
    // The rename itself lasts only once the directory is on disk too.
    ::fsync(dir_.get());
    return 0;
}

// An oversize write fails before any temporary file is made. A failed append returns, and the
// destructor removes the temporary file.
int replace_file(int dirfd, const std::string &name, std::span<const uint8_t> bytes) {
    if (bytes.size() > kMaxFileSize) return -QEVOS_EFBIG;
    int error = 0;
    std::optional<FileReplacement> file = FileReplacement::begin(dirfd, name, error);
    if (!file) return error;
    if (const int rc = file->append(bytes); rc != 0) return rc;
    return file->commit();
}

// weakly_canonical resolves every link in the path, so the directory opened below is the target's
// and the rename lands there, leaving the link. A bare file name is replaced in the current
// directory.
int replace_host_file(const std::filesystem::path &path, std::span<const uint8_t> bytes) {
    // A user's file that is a link to the real one: the real one is replaced.
    std::error_code ec;
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(path, ec)) {
        target = std::filesystem::weakly_canonical(path, ec);
        if (ec) return -error_code(ec.value());
    }
    const std::filesystem::path parent =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    HostFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return -error_code(errno);
    return replace_file(dir.get(), target.filename().string(), bytes);
}

}  // namespace qevos
