// Reading an image file the way the system's loader does: every check it makes
// before anything runs, and the segments it maps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace qevos {

enum class SegmentAccess { Code, ReadOnly, ReadWrite };

struct Segment {
    SegmentAccess access;
    uint32_t vaddr;
    uint32_t memsz;
    std::vector<uint8_t> bytes;  // the file part; the rest of memsz is zero
};

struct Image {
    uint32_t entry;
    // Code, then read-only data and read-write data when the image has them.
    std::vector<Segment> segments;
    const Segment *find(SegmentAccess access) const {
        for (const Segment &s : segments)
            if (s.access == access) return &s;
        return nullptr;
    }
};

struct ImageError {
    int exit_code;       // 127: no such file; 126: not runnable
    std::string reason;  // e.g. "not an ELF file"
};

constexpr uint32_t kPageSize = 4096;
// What a process's memory may take: its segments (each rounded up to whole pages),
// its stack and its maps together. Maps may take 64 MiB and the stack takes 1 MiB,
// which leaves the rest to the segments.
constexpr uint64_t kMaxProcessMemory = 128u << 20;
constexpr uint64_t kMaxMappedBytes = 64u << 20;
constexpr uint64_t kStackBytes = 1u << 20;
// The stack region: its top is the first address the image cannot use.
constexpr uint32_t kStackTop = 0xC0000000;
constexpr uint64_t kMaxSegmentBytes = kMaxProcessMemory - kMaxMappedBytes - kStackBytes;

// The bytes of an image file: only a regular file of at most 64 MiB is read (a fifo,
// a device or a directory is refused without waiting on it).
std::variant<std::vector<uint8_t>, ImageError> read_image_bytes(const std::filesystem::path &path);
std::variant<std::vector<uint8_t>, ImageError> read_image_bytes(int fd);

// The image is checked against the address range [kPageSize, limit): the first page
// stays unmapped and everything from `limit` up belongs to the stack.
std::variant<Image, ImageError> read_image(const std::filesystem::path &path, uint32_t limit);
// The same for an image file open on a host descriptor (one found in a root).
std::variant<Image, ImageError> read_image(int fd, uint32_t limit);
std::variant<Image, ImageError> parse_image(const std::vector<uint8_t> &file, uint32_t limit);

}  // namespace qevos
