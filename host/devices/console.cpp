/*
 * Carries the image's output to host standard output and error, and its input from host standard
 * input. In capture mode each write is appended to a string and nothing reaches the host.
 * Otherwise a terminal stream is written at once, and the other output goes through a ring: write
 * fills it without a lock, and flush empties it under sending_mutex_, called by the writer or by
 * the flusher thread. A write to the other stream flushes the ring first, so the ring holds one
 * stream's bytes at a time.
 */
#include "console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qevos {
namespace {

int host_fd(Console::Stream stream) {
    return stream == Console::Stream::Error ? STDERR_FILENO : STDOUT_FILENO;
}

// Loops over short writes and retries on EINTR; any other failure, or a write of nothing, gives up
// on the rest.
void write_all(Console::Stream to, const char *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(host_fd(to), data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // host output is gone; what the image wrote is dropped
        done += static_cast<size_t>(n);
    }
}

}  // namespace

Console::Console(bool capture, std::optional<std::string> input)
    : capture_(capture), input_(std::move(input)) {
    if (capture_) return;
    immediate_ = {::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1};
    // With both streams terminals, neither the ring nor the flusher is made, so flush returns at
    // once.
    if (immediate_[0] && immediate_[1]) return;
    ring_ = std::make_unique<char[]>(kRingSize);
    flusher_ = std::jthread([this](std::stop_token stop) { flush_periodically(stop); });
}

Console::~Console() {
    if (flusher_.joinable()) {
        flusher_.request_stop();
        flusher_.join();
    }
    flush();
}

void Console::flush_periodically(std::stop_token stop) {
    std::unique_lock lock(flusher_mutex_);
    while (!stop.stop_requested()) {
        // The predicate never holds, so the wait ends only at the timeout or at a stop request;
        // after a stop the loop still flushes once more.
        flusher_wake_.wait_for(lock, stop, kFlushEvery, [] { return false; });
        flush();
    }
}

void Console::write(std::span<const uint8_t> bytes, Stream to) {
    const char *data = reinterpret_cast<const char *>(bytes.data());
    if (capture_) {
        captured_.append(data, bytes.size());
        return;
    }
    // What the other stream has buffered was written first, and goes out first.
    if (ring_ && ring_stream_.load(std::memory_order_relaxed) != to) {
        flush();
        ring_stream_.store(to, std::memory_order_relaxed);
    }
    if (immediate_[static_cast<size_t>(to)]) {
        write_all(to, data, bytes.size());
        return;
    }
    const size_t tail = tail_.load(std::memory_order_relaxed);
    // head_ and tail_ only grow, so their difference is what is still buffered: with 65000 bytes
    // buffered, a 1000-byte write does not fit in 65536, so the ring is emptied first.
    if (tail - head_.load(std::memory_order_acquire) + bytes.size() > kRingSize) {
        flush();
        // More than the ring holds goes out as it is, after what was before it.
        if (bytes.size() > kRingSize) {
            const std::lock_guard sending(sending_mutex_);
            write_all(to, data, bytes.size());
            return;
        }
    }
    // A copy past the ring's end wraps: with `at` at 65530, a 10-byte write puts 6 bytes at the
    // end and 4 at the start.
    const size_t at = tail % kRingSize;
    const size_t first = std::min(bytes.size(), kRingSize - at);
    std::memcpy(ring_.get() + at, data, first);
    std::memcpy(ring_.get(), data + first, bytes.size() - first);
    // Publishes ring_stream_ with the bytes: a sender that sees them sees their stream.
    tail_.store(tail + bytes.size(), std::memory_order_release);
}

void Console::flush() {
    if (!ring_) return;
    const std::lock_guard sending(sending_mutex_);
    // Only a sender, under the mutex, moves head_, so a relaxed load is enough; the acquire on
    // tail_ makes the written bytes visible.
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t tail = tail_.load(std::memory_order_acquire);
    if (head == tail) return;
    const Stream to = ring_stream_.load(std::memory_order_relaxed);
    const size_t at = head % kRingSize;
    const size_t first = std::min(tail - head, kRingSize - at);
    write_all(to, ring_.get() + at, first);
    write_all(to, ring_.get(), tail - head - first);
    head_.store(tail, std::memory_order_release);
}

int64_t Console::read(std::span<uint8_t> out) {
    // Output is sent first, so a prompt appears before the image waits for input.
    flush();
    if (input_) {
        const size_t n = std::min(out.size(), input_->size() - input_pos_);
        std::memcpy(out.data(), input_->data() + input_pos_, n);
        input_pos_ += n;
        return static_cast<int64_t>(n);
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    // A zero timeout: the poll only asks whether input is ready and never waits.
    while (::poll(&in, 1, 0) < 0 && errno == EINTR) {
    }
    // A closed or broken input is "ready": the read says what is wrong with it.
    if (in.revents == 0) return kNothingYet;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, out.data(), out.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return kNothingYet;
        return n;
    }
}

}  // namespace qevos
