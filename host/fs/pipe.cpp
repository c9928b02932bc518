/*
 * Queued bytes live in a ring that starts empty and grows on demand up to kCapacity. read takes
 * bytes from head_, and write appends them at head_ + count_; each copies in two pieces when the
 * data wraps. A PipeEnd holds one count on its pipe's readers or writers for as long as it lives.
 */
#include "pipe.h"

#include <algorithm>
#include <cstring>

namespace qevos {

size_t Pipe::read(std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), count_);
    if (n == 0) return 0;
    const size_t first = std::min(n, ring_.size() - head_);
    std::memcpy(out.data(), ring_.data() + head_, first);
    std::memcpy(out.data() + first, ring_.data(), n - first);
    head_ = (head_ + n) % std::max<size_t>(ring_.size(), 1);
    count_ -= n;
    // An empty ring restarts at index 0, so the next write lands in one contiguous piece.
    if (count_ == 0) head_ = 0;
    return n;
}

size_t Pipe::write(std::span<const uint8_t> bytes) {
    const size_t n = std::min(bytes.size(), room());
    if (n == 0) return 0;
    if (count_ + n > ring_.size()) {
        // Unwrapped into a larger ring; doubling keeps the copies rare.
        std::vector<uint8_t> grown(
            std::min(kCapacity, std::max({ring_.size() * 2, count_ + n, kAtomic})));
        // Reusing read unwraps the queue into grown from index 0. For example, head 6 and count 4
        // in a ring of 8 move to indices 0 to 3, and read also leaves head_ at 0.
        const size_t kept = read(std::span(grown).first(count_));
        ring_.swap(grown);
        head_ = 0;
        count_ = kept;
    }
    const size_t tail = (head_ + count_) % ring_.size();
    const size_t first = std::min(n, ring_.size() - tail);
    std::memcpy(ring_.data() + tail, bytes.data(), first);
    std::memcpy(ring_.data(), bytes.data() + first, n - first);
    count_ += n;
    return n;
}

PipeEnd::PipeEnd(std::shared_ptr<Pipe> pipe, bool writing)
    : pipe_(std::move(pipe)), writing_(writing) {
    if (writing_) {
        ++pipe_->writers_;
        pipe_->had_writer_ = true;
    } else {
        ++pipe_->readers_;
        pipe_->had_reader_ = true;
    }
}

PipeEnd::~PipeEnd() {
    // A moved-from end holds a null pipe and must not uncount anything.
    if (!pipe_) return;
    if (writing_)
        --pipe_->writers_;
    else
        --pipe_->readers_;
}

}  // namespace qevos
