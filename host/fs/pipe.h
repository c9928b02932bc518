// Kernel pipes: a bounded byte queue between the processes that hold its ends. An
// anonymous pipe (service 124) has both ends from the start; a named pipe (a fifo in
// the root) gets its ends from the opens of its path.
#pragma once

#include <qevos/abi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qevos {

class Pipe {
  public:
    static constexpr size_t kCapacity = QEVOS_PIPE_SIZE;
    // A write of at most this many bytes goes in whole or waits: it is never split
    // between two readers' reads by another writer's bytes.
    static constexpr size_t kAtomic = QEVOS_PIPE_ATOMIC;

    size_t size() const { return count_; }
    size_t room() const { return kCapacity - count_; }
    // Moves up to out.size() queued bytes to `out`; the count moved.
    size_t read(std::span<uint8_t> out);
    // Queues as many of `bytes` as there is room for; the count queued.
    size_t write(std::span<const uint8_t> bytes);

    int readers() const { return readers_; }
    int writers() const { return writers_; }
    // A reader sees the end of the data only once a writer has come and gone, and a
    // writer is refused only once a reader has come and gone: a named pipe's first
    // reader may open it before its first writer.
    bool writers_gone() const { return had_writer_ && writers_ == 0; }
    bool readers_gone() const { return had_reader_ && readers_ == 0; }

  private:
    friend class PipeEnd;
    // Grows with what is queued, up to kCapacity: most pipes never hold much.
    std::vector<uint8_t> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    int readers_ = 0;
    int writers_ = 0;
    bool had_reader_ = false;
    bool had_writer_ = false;
};

// One end of a pipe, counted while it exists: the last reading end gone makes writes
// fail, the last writing end gone lets readers see the end of the data.
class PipeEnd {
  public:
    PipeEnd(std::shared_ptr<Pipe> pipe, bool writing);
    PipeEnd(PipeEnd &&other) noexcept = default;
    PipeEnd &operator=(PipeEnd &&) = delete;
    PipeEnd(const PipeEnd &) = delete;
    PipeEnd &operator=(const PipeEnd &) = delete;
    ~PipeEnd();

    Pipe &pipe() const { return *pipe_; }
    const std::shared_ptr<Pipe> &shared() const { return pipe_; }
    bool writing() const { return writing_; }

  private:
    std::shared_ptr<Pipe> pipe_;
    bool writing_;
};

}  // namespace qevos
