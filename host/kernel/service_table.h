// What the kernel knows of its services: a table of rows, one per service, each naming
// its number, its name, the classes it belongs to, the kinds of its arguments (for
// whoever shows a call), its handler and what it does. The kernel dispatches through
// the table and knows no handler by name; the services define the rows
// (services/table.cpp), and the tracer and `qevos services` read the same rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qevos {

class Process;
struct Regs;
struct ServiceResult;

enum class ArgKind : uint8_t {
    None,         // no more arguments
    Int,          // signed decimal
    UInt,         // unsigned decimal
    Hex,          // pointer or bit set, in hex
    Str,          // pointer to a NUL-terminated string (a path)
    InBuf,        // pointer to bytes the image gives; the next argument is their count
    OutBuf,       // pointer to bytes the kernel fills; the result is their count
    SpawnRecord,  // pointer to the seven words of a spawn record
    OpenFlags,    // open's flags, by name
    Mode,         // permission bits, in octal
    FdPair,       // pointer to the two descriptors pipe stores
    Argv,         // pointer to an argument vector; the next argument counts it
    WaitStatus,   // pointer to the status word waitpid stores
    WaitOptions,  // waitpid's options, by name
    Protection,   // mmap's protection, by name
    MapFlags,     // mmap's flags, by name
};

using Handler = ServiceResult (*)(Process &, const Regs &);

// The families of services, for choosing calls by what they deal with (a trace of the
// pipe calls only): a bit each. A service may belong to several: write is a call on a
// descriptor, and reaches the console, a file or a pipe.
enum ServiceClass : uint16_t {
    kFileClass = 1 << 0,        // the contents of files
    kDirectoryClass = 1 << 1,   // names in the file system, the current directory
    kDescriptorClass = 1 << 2,  // open descriptors, whatever they refer to
    kPipeClass = 1 << 3,
    kConsoleClass = 1 << 4,  // descriptors 0 to 2 when they are the console, keys
    kProcessClass = 1 << 5,  // starting, ending and waiting for processes
    kMemoryClass = 1 << 6,
    kTimeClass = 1 << 7,
    kDesktopClass = 1 << 8,
};

struct ServiceClassName {
    uint16_t bit;
    std::string_view name;
};

constexpr ServiceClassName kServiceClasses[] = {
    {kFileClass, "file"},     {kDirectoryClass, "directory"}, {kDescriptorClass, "descriptor"},
    {kPipeClass, "pipe"},     {kConsoleClass, "console"},     {kProcessClass, "process"},
    {kMemoryClass, "memory"}, {kTimeClass, "time"},           {kDesktopClass, "desktop"},
};

// The bit of a class name, 0 for none.
constexpr uint16_t service_class(std::string_view name) {
    for (const ServiceClassName &c : kServiceClasses)
        if (c.name == name) return c.bit;
    return 0;
}

// How the tracer shows a result: a number (negative: an error code), an address, or
// a key (a byte, or -1 at the end of input, which is no error).
enum class ResultKind : uint8_t { Int, Address, Key };

struct ServiceRow {
    uint32_t number;
    std::string_view name;
    uint16_t classes;  // ServiceClass bits
    std::array<ArgKind, 6> args;
    Handler handler;
    std::string_view does;
    ResultKind result = ResultKind::Int;
};

// Rows looked up by number in constant time: services are numbered below 256.
class ServiceTable {
  public:
    explicit ServiceTable(std::span<const ServiceRow> rows) : rows_(rows) {
        for (const ServiceRow &row : rows_)
            if (row.number < index_.size()) index_[row.number] = &row;
    }
    std::span<const ServiceRow> rows() const { return rows_; }
    // The row of a service number, or null when the kernel has no such service.
    const ServiceRow *find(uint32_t number) const {
        return number < index_.size() ? index_[number] : nullptr;
    }
    const ServiceRow *find(std::string_view name) const {
        for (const ServiceRow &row : rows_)
            if (row.name == name) return &row;
        return nullptr;
    }

  private:
    std::span<const ServiceRow> rows_;
    std::array<const ServiceRow *, 256> index_{};
};

// Result of every failing service: the negated error code.
constexpr int32_t fail(int code) { return -code; }

}  // namespace qevos
