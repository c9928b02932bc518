// A process's open file streams (qevfs_stream_begin, _write, _end): files written in
// pieces that appear whole, and only when ended. The table belongs to the process, so
// a process that goes without ending a stream takes its temporary file with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "files.h"

namespace qevos {

// The most streams a process may have open at once; handles are 1 to this.
constexpr int kMaxStreams = 16;

class FileStreams {
  public:
    bool full() const;
    // The lowest free handle for `file`, or nullopt when all are in use.
    std::optional<int32_t> add(FileReplacement file);
    // The stream open under `handle`, or null.
    FileReplacement *find(int32_t handle);
    // Takes the stream out of the table: its handle is free again.
    std::optional<FileReplacement> take(int32_t handle);

  private:
    std::array<std::optional<FileReplacement>, kMaxStreams> slots_;
};

}  // namespace qevos
