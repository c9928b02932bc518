// A process's open descriptors: numbers that refer to open files. 0, 1 and 2 start as
// the console (its input, its output and its error stream); the rest are host files
// opened inside the root and pipe ends. A number made by dup, dup2 or handed to a
// spawned child refers to the same open file as the one it came from: one position,
// one non-blocking flag, and a pipe end that closes only when the last number
// referring to it does. The table has a fixed size so that a runaway image runs out of
// descriptors, not the host.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "pipe.h"

namespace qevos {

// The most descriptors a process may hold open at once, the console's included.
constexpr int kMaxDescriptors = 64;

// A host file descriptor, closed when its owner goes.
class HostFd {
  public:
    HostFd() = default;
    explicit HostFd(int fd) : fd_(fd) {}
    HostFd(HostFd &&other) noexcept : fd_(other.release()) {}
    HostFd &operator=(HostFd &&other) noexcept;
    HostFd(const HostFd &) = delete;
    HostFd &operator=(const HostFd &) = delete;
    ~HostFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

// An open file, shared by every number that refers to it.
struct Descriptor {
    enum class Kind { ConsoleIn, ConsoleOut, ConsoleErr, File, Pipe };
    Descriptor(Kind kind, HostFd file, bool readable, bool writable,
               std::optional<PipeEnd> pipe = std::nullopt)
        : kind(kind),
          file(std::move(file)),
          readable(readable),
          writable(writable),
          pipe(std::move(pipe)) {}

    Kind kind;
    HostFd file;  // Kind::File only
    bool readable;
    bool writable;
    std::optional<PipeEnd> pipe;  // Kind::Pipe only: readable or writable after its end
    // A read that would wait fails with -11 instead (service 130).
    bool nonblock = false;
};

class DescriptorTable {
  public:
    // 0 the console for reading, 1 its output and 2 its error stream, for writing.
    DescriptorTable();
    struct Empty {};
    explicit DescriptorTable(Empty) {}

    // The open file under `fd`, or null.
    Descriptor *find(int32_t fd) const;
    std::shared_ptr<Descriptor> share(int32_t fd) const;
    // The lowest free number for `d`, or nullopt when the table is full.
    std::optional<int> add(Descriptor d);
    std::optional<int> add(std::shared_ptr<Descriptor> d);
    // Makes `fd` (0 to kMaxDescriptors - 1) refer to `d`, closing what it referred to.
    void put(int fd, std::shared_ptr<Descriptor> d);
    bool close(int32_t fd);
    int free_count() const;
    static bool valid(int32_t fd) { return fd >= 0 && fd < kMaxDescriptors; }

  private:
    std::array<std::shared_ptr<Descriptor>, kMaxDescriptors> slots_;
};

}  // namespace qevos
