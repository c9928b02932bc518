// The console behind descriptors 0, 1 and 2. Output is buffered and flushed at the
// end, before any read of input and on a fault, so an image that writes one byte per
// call costs one host system call per buffer, not per byte; the image still makes
// one service call per write. Input never blocks the kernel: a read of host standard
// input that has nothing yet says so, the reader waits, and other processes run.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qevos {

class Console {
  public:
    Console(bool capture, std::optional<std::string> input)
        : capture_(capture), input_(std::move(input)) {}
    ~Console() { flush(); }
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

  private:
    static constexpr size_t kFlushAt = 64 << 10;
    bool capture_;
    std::optional<std::string> input_;
    size_t input_pos_ = 0;
    std::string pending_;
    std::string captured_;
};

}  // namespace qevos
