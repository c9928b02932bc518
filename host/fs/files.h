// The file system an image sees: one host directory that stands for `/`. Every path
// is resolved by the host kernel inside that directory (openat2 with
// RESOLVE_IN_ROOT on a descriptor of it), so `..`, absolute paths and symbolic links
// all stay inside, wherever they point.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "descriptors.h"

namespace qevos {

// Longest path an image may pass, its terminating NUL excluded: with it, the
// 4096 bytes the host takes.
constexpr uint32_t kMaxPathLength = 4095;
// Largest file an image may write, with writefile or by writing to a descriptor.
constexpr uint64_t kMaxFileSize = 64u << 20;

class Root {
  public:
    // The directory `dir` as the root, or a fresh empty scratch directory (removed
    // again when the Root goes) when `dir` is not given. nullopt and `error` set
    // when the directory cannot be opened or made.
    static std::optional<Root> open(const std::optional<std::filesystem::path> &dir,
                                    std::string &error);

    Root(Root &&) = default;
    Root &operator=(Root &&) = default;
    ~Root();

    int fd() const { return dir_.get(); }
    const std::filesystem::path &host_path() const { return host_path_; }

  private:
    Root() = default;
    HostFd dir_;
    std::filesystem::path host_path_;
    bool scratch_ = false;
};

// A path inside the root, relative to it, made from the process's current
// directory and the path it gave: "/a/b" for "b" in "/a", "/x" for "/x".
std::string join_path(const std::string &cwd, const std::string &path);

// Splits "/a/b/c" into "/a/b/" and "c". False when the last part names no entry
// that could be made: empty (a path ending in '/'), "." or "..".
bool split_parent(const std::string &path, std::string &parent, std::string &name);

// The directory at `path` (absolute inside the root), opened for lookups only
// (O_PATH): a descriptor, or a negative error code.
int open_dir_in_root(const Root &root, const std::string &path);

// The path inside the root of the directory open as `dirfd`, found by walking up
// through its parents to the root and looking each name up by inode: "/" for the
// root itself. 0 or a negative error code (-13 when the walk leaves the root, which
// happens only when the host moves the directory out of it meanwhile).
int path_in_root(const Root &root, int dirfd, std::string &out);

// Opens `path` (absolute inside the root) with host open flags; with O_CREAT a file
// that does not exist is made with `mode`. A negative error code (ours, not the
// host's) on failure. Only regular files and directories are opened.
int open_in_root(const Root &root, const std::string &path, int flags, int mode = 0);

// Looks `path` up inside the root without opening what it names (a fifo included)
// and fills `st` with what it is. 0 or a negative error code.
int stat_in_root(const Root &root, const std::string &path, struct stat &st);

// A file that takes the place of `name` in a directory only when it is whole: its
// bytes go to a hidden temporary file beside the name (".NAME.new-NUMBER"), which
// commit() syncs and renames over the name, so that a reader sees the old content or
// the new one. A replacement dropped before its commit removes its temporary file
// and leaves the old content as it was.
class FileReplacement {
  public:
    // Starts replacing `name` (one path component) in the directory `dirfd` (which
    // may be an O_PATH descriptor), keeping a descriptor of its own for it. nullopt and `error` set
    // to a negative error code when the name is a directory or no file can be made.
    static std::optional<FileReplacement> begin(int dirfd, const std::string &name, int &error);

    FileReplacement(FileReplacement &&other) noexcept;
    FileReplacement &operator=(FileReplacement &&other) noexcept;
    ~FileReplacement();

    uint64_t size() const { return size_; }
    // Appends `bytes`; 0, or a negative error code with the file cut back to its
    // size before the call. Past kMaxFileSize nothing is written: -27.
    int append(std::span<const uint8_t> bytes);
    // Cuts the file back to `size` bytes, no longer than it is.
    void truncate(uint64_t size);
    // Puts the file in place of the name, keeping the permission bits of the file it
    // replaces. 0 or a negative error code; either way the temporary file is gone.
    int commit();

  private:
    FileReplacement() = default;
    void discard();

    HostFd dir_;
    std::string name_;
    std::string temp_;
    HostFd out_;
    uint64_t size_ = 0;
};

// Replaces `name` in the directory `dirfd` with `bytes` through a FileReplacement. 0
// or a negative error code.
int replace_file(int dirfd, const std::string &name, std::span<const uint8_t> bytes);

// The same for a host path outside any root (the desktop state file); when the path
// is a symbolic link, the file it leads to is replaced and the link stays.
int replace_host_file(const std::filesystem::path &path, std::span<const uint8_t> bytes);

// Our error code for a host errno value.
int error_code(int host_errno);
// The name of the error a negative service result stands for ("ENOENT" for -2), or ""
// when it is none.
std::string error_name(int32_t result);

}  // namespace qevos
