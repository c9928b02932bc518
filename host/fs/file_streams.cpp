/*
 * Holds open stream replacements in fixed optional slots, handle N living in slot N-1; emptying a
 * slot destroys its replacement.
 */
#include "file_streams.h"

#include <algorithm>
#include <utility>

namespace qevos {
namespace {

size_t slot_of(int32_t handle) { return static_cast<size_t>(handle - 1); }

}  // namespace

std::optional<int32_t> FileStreams::add(FileReplacement file) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i]) continue;
        slots_[i] = std::move(file);
        return static_cast<int32_t>(i + 1);
    }
    return std::nullopt;
}

bool FileStreams::full() const {
    return std::all_of(slots_.begin(), slots_.end(), [](const auto &s) { return s.has_value(); });
}

FileReplacement *FileStreams::find(int32_t handle) {
    // Handles below 1 are refused before slot_of, which would wrap them to a huge index.
    if (handle < 1 || handle > kMaxStreams || !slots_[slot_of(handle)]) return nullptr;
    return &*slots_[slot_of(handle)];
}

std::optional<FileReplacement> FileStreams::take(int32_t handle) {
    if (find(handle) == nullptr) return std::nullopt;
    return std::exchange(slots_[slot_of(handle)], std::nullopt);
}

}  // namespace qevos
