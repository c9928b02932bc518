// The service table: one row per kernel service, naming its number, its name, the
// kinds of its arguments (for the tracer), its handler and what it does. The
// dispatcher, the tracer and `qevos services` all read this one table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kernel.h"

namespace qevos {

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

// How the tracer shows a result: a number (negative: an error code), an address, or
// a key (a byte, or -1 at the end of input, which is no error).
enum class ResultKind : uint8_t { Int, Address, Key };

struct ServiceRow {
    uint32_t number;
    std::string_view name;
    std::array<ArgKind, 6> args;
    Handler handler;
    std::string_view does;
    ResultKind result = ResultKind::Int;
};

std::span<const ServiceRow> service_table();
// The row of a service number, or null when the kernel has no such service.
const ServiceRow *find_service(uint32_t number);
const ServiceRow *find_service(std::string_view name);

// Result of every failing service: the negated error code.
constexpr int32_t fail(int code) { return -code; }

// Handlers, one family per source.
ServiceResult sys_exit(Process &, const Regs &);
ServiceResult sys_write(Process &, const Regs &);
ServiceResult sys_read(Process &, const Regs &);
ServiceResult sys_open(Process &, const Regs &);
ServiceResult sys_close(Process &, const Regs &);
ServiceResult sys_lseek(Process &, const Regs &);
ServiceResult sys_writefile(Process &, const Regs &);
ServiceResult sys_clear_focused_background(Process &, const Regs &);
// Directories and names, file streams, memory maps.
ServiceResult sys_mkdir(Process &, const Regs &);
ServiceResult sys_unlink(Process &, const Regs &);
ServiceResult sys_rmdir(Process &, const Regs &);
ServiceResult sys_chdir(Process &, const Regs &);
ServiceResult sys_getcwd(Process &, const Regs &);
ServiceResult sys_stream_begin(Process &, const Regs &);
ServiceResult sys_stream_write(Process &, const Regs &);
ServiceResult sys_stream_end(Process &, const Regs &);
ServiceResult sys_mmap(Process &, const Regs &);
ServiceResult sys_munmap(Process &, const Regs &);
// The path at `addr` in the process's memory, made absolute inside the root from its
// current directory: 0, or the error code (positive) of the path checks.
int read_path(const Process &p, uint32_t addr, std::string &out);
// Reads the path at `addr` and opens, inside the root, the directory that holds its
// last part, which is left in `name`. Services that make, replace or remove a name work
// on that directory and that name alone, so the host never follows a link in the
// name's own place. A last part that names no entry ("" for the root, "." or "..")
// gives `not_an_entry` before anything is opened, unless that is 0 and the caller
// decides. With `directory`, trailing slashes are dropped first ("a/b/" names "a/b").
// 0, or the error code (positive).
int open_parent(const Process &p, uint32_t addr, HostFd &dir, std::string &name, int not_an_entry,
                bool directory = false);
// read and write on a descriptor that names a file.
ServiceResult file_read(Process &, Descriptor &, const Regs &);
ServiceResult file_write(Process &, Descriptor &, const Regs &);

// Keys, sleeping, processes and pipes.
ServiceResult sys_getkey(Process &, const Regs &);
ServiceResult sys_usleep(Process &, const Regs &);
ServiceResult sys_spawn(Process &, const Regs &);
ServiceResult sys_spawn_ex(Process &, const Regs &);
ServiceResult sys_waitpid(Process &, const Regs &);
ServiceResult sys_fd_set_inherit(Process &, const Regs &);
ServiceResult sys_fd_set_stdio(Process &, const Regs &);
ServiceResult sys_pipe(Process &, const Regs &);
ServiceResult sys_mkfifo(Process &, const Regs &);
ServiceResult sys_dup(Process &, const Regs &);
ServiceResult sys_dup2(Process &, const Regs &);
ServiceResult sys_fd_set_nonblock(Process &, const Regs &);
// read and write on a pipe's end, the range already checked; a wait when they
// cannot go on yet.
ServiceResult pipe_read(Process &, Descriptor &, uint32_t buf, uint32_t count);
ServiceResult pipe_read_bytes(Process &, Descriptor &, std::span<uint8_t> out);
ServiceResult pipe_write(Process &, Descriptor &, uint32_t buf, uint32_t count);
// open of a named pipe (a fifo in the root): an end of the kernel pipe that stands
// for it, once its other side is open too; the second picks up an open that waited.
ServiceResult open_named_pipe(Process &, uint64_t device, uint64_t inode, bool writing);
ServiceResult finish_named_pipe_open(Process &);

}  // namespace qevos
