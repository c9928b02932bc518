// The console behind descriptors 0, 1 and 2: 0 reads host standard input, 1 writes
// host standard output and 2 host standard error. A stream that is a terminal gets
// every write at once. Otherwise output is buffered, so that an image that writes one
// byte per call costs one host system call per buffer, not per byte (the image still
// makes one service call per write), and a flusher of the console's own sends what is
// buffered at least every 50 ms; it also goes out before any read of input, before
// the run waits, on a fault and at the end. The two output streams keep the order the
// image wrote in, also when both go to the same place (2>&1): the buffer holds the
// bytes of one stream at a time, and a write to the other sends them first. Input
// never blocks the kernel: a read of host standard input that has nothing yet says
// so, the reader waits, and other processes run.
#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace qevos {

class Console {
  public:
    Console(bool capture, std::optional<std::string> input);
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    enum class Stream { Output, Error };
    void write(std::span<const uint8_t> bytes, Stream to = Stream::Output);
    static constexpr int64_t kNothingYet = -2;
    // Reads at most out.size() bytes: the count, 0 at the end of input, kNothingYet
    // when host standard input has no bytes ready, or -1.
    int64_t read(std::span<uint8_t> out);
    // The host descriptor whose readiness ends a kNothingYet (standard input), for the
    // kernel to wait on with whatever else may end its wait; -1 when input is given
    // as text and a read never answers kNothingYet.
    int input_fd() const { return input_ ? -1 : STDIN_FILENO; }
    void flush();
    const std::string &captured() const { return captured_; }

    // The longest that buffered output waits for the flusher.
    static constexpr std::chrono::milliseconds kFlushEvery{50};

  private:
    void flush_periodically(std::stop_token stop);

    bool capture_;
    // Per stream: it is a terminal, and a write reaches it at once.
    std::array<bool, 2> immediate_{};
    std::optional<std::string> input_;
    size_t input_pos_ = 0;
    std::string captured_;
    // What the image wrote and nobody has sent yet: a ring that the kernel's thread
    // fills without a lock (a write costs no more than a copy) and that one sender at a
    // time, the kernel's thread or the flusher, empties. `head_` and `tail_` count
    // bytes from the start of the run: sent, and written.
    static constexpr size_t kRingSize = 64 << 10;
    std::unique_ptr<char[]> ring_;
    // The stream of the bytes in the ring: changed by the kernel's thread only while
    // the ring is empty, and read by the sender with `tail_`.
    std::atomic<Stream> ring_stream_{Stream::Output};
    std::atomic<size_t> head_{0};
    std::atomic<size_t> tail_{0};
    std::mutex sending_mutex_;
    std::mutex flusher_mutex_;
    std::condition_variable_any flusher_wake_;
    std::jthread flusher_;  // last: stops and joins before the members it uses go
};

}  // namespace qevos
