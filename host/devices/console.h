// The console behind descriptors 0, 1 and 2. When host standard output is a terminal,
// every write reaches it at once. Otherwise output is buffered, so that an image that
// writes one byte per call costs one host system call per buffer, not per byte (the
// image still makes one service call per write), and a flusher of the console's own
// sends what is buffered at least every 50 ms; it also goes out before any read of
// input, before the run waits, on a fault and at the end. Input never blocks the
// kernel: a read of host standard input that has nothing yet says so, the reader
// waits, and other processes run.
#pragma once

#include <unistd.h>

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

    void write(std::span<const uint8_t> bytes);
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
    bool immediate_ = false;  // host standard output is a terminal
    std::optional<std::string> input_;
    size_t input_pos_ = 0;
    std::string captured_;
    // What the image wrote and nobody has sent yet: a ring that the kernel's thread
    // fills without a lock (a write costs no more than a copy) and that one sender at a
    // time, the kernel's thread or the flusher, empties. `head_` and `tail_` count
    // bytes from the start of the run: sent, and written.
    static constexpr size_t kRingSize = 64 << 10;
    std::unique_ptr<char[]> ring_;
    std::atomic<size_t> head_{0};
    std::atomic<size_t> tail_{0};
    std::mutex sending_mutex_;
    std::mutex flusher_mutex_;
    std::condition_variable_any flusher_wake_;
    std::jthread flusher_;  // last: stops and joins before the members it uses go
};

}  // namespace qevos
