// The console behind descriptors 0, 1 and 2. Output is buffered and flushed at the
// end, before any read of input and on a fault, so an image that writes one byte per
// call costs one host system call per buffer, not per byte; the image still makes
// one service call per write. Input never blocks the kernel: a read of host standard
// input that has nothing yet says so, the reader waits, and other processes run.
#pragma once

#include <chrono>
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
    // Whether a read may answer kNothingYet; and waiting (at most `timeout`) until it
    // would not.
    bool reads_host() const { return !input_; }
    void wait_for_input(std::chrono::milliseconds timeout);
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
