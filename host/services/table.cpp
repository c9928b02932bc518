/*
 * Builds the kernel's one table of services and answers lookups into it. Each row ties a service
 * number and name to its class bits, argument kinds, handler, description and sometimes a result
 * kind. Lookups by number or name pass straight to the ServiceTable built from that array.
 * select_services adds lookup by class word, and service_class_names lists the classes for
 * messages. Both tables are constant, built once, and no state is shared beyond them.
 */
#include <qevos/abi.h>

#include <algorithm>
#include <charconv>

#include "services.h"

namespace qevos {
namespace {

using enum ArgKind;

// Packs a row's argument kinds into a fixed array of six, the most any row here takes (mmap's).
// Slots past the given kinds stay value-initialized, so `args({Int})` gives Int followed by five
// ArgKind{} entries, and `args({})` gives six of them.
constexpr std::array<ArgKind, 6> args(std::initializer_list<ArgKind> kinds) {
    std::array<ArgKind, 6> a{};
    std::copy(kinds.begin(), kinds.end(), a.begin());
    return a;
}

// A row's class bits decide which class words select it in select_services. For example, write
// carries the descriptor, console, file and pipe bits, so each of those four words lists it. The
// description is the text kept for the service, and its negative numbers are results the call can
// return. Only getkey and mmap name a ResultKind; the other rows leave that member to the
// ServiceRow default.
const ServiceRow kServices[] = {
    {QEVOS_SYS_WRITE, "write", kDescriptorClass | kConsoleClass | kFileClass | kPipeClass,
     args({Int, InBuf, UInt}), sys_write,
     "descriptor 1: the bytes go to the console's output (host standard output) as given, "
     "descriptor 2 to its error stream (host standard error); "
     "a file descriptor: written at its position, files at most 64 MiB (-27)"},
    {QEVOS_SYS_EXIT, "_exit", kProcessClass, args({Int}), sys_exit,
     "ends the process with the 32-bit status; never returns"},
    {QEVOS_SYS_READ, "read", kDescriptorClass | kConsoleClass | kFileClass | kPipeClass,
     args({Int, OutBuf, UInt}), sys_read,
     "descriptor 0: reads the console (host standard input); 0 at its end; "
     "a file descriptor: reads from its position"},
    {QEVOS_SYS_OPEN, "open", kFileClass | kDescriptorClass, args({Str, OpenFlags, Mode}), sys_open,
     "opens a path inside the root: O_RDONLY, O_WRONLY, O_CREAT, O_TRUNC; the lowest free "
     "descriptor, at most 64 open (-24)"},
    {QEVOS_SYS_CLOSE, "close", kDescriptorClass, args({Int}), sys_close,
     "closes a descriptor, the console's too"},
    {QEVOS_SYS_GETKEY, "getkey", kConsoleClass, args({}), sys_getkey,
     "the next byte of descriptor 0 (0 to 255), waiting for one; -1 at the end of input",
     ResultKind::Key},
    {QEVOS_SYS_WRITEFILE, "writefile", kFileClass, args({Str, InBuf, UInt}), sys_writefile,
     "replaces the whole file atomically with the bytes; at most 64 MiB (-27)"},
    {QEVOS_SYS_USLEEP, "usleep", kTimeClass, args({UInt}), sys_usleep,
     "waits the microseconds while other processes run (at once with --no-sleep); 0"},
    {QEVOS_SYS_MKDIR, "mkdir", kDirectoryClass, args({Str}), sys_mkdir,
     "makes a directory (rwxr-xr-x) inside the root; -17 when the name is taken, a "
     "symbolic link included, -2 when the parent is missing"},
    {QEVOS_SYS_UNLINK, "unlink", kDirectoryClass | kFileClass, args({Str}), sys_unlink,
     "removes a name that is not a directory inside the root; a symbolic link itself, "
     "never what it points at; -21 for a directory"},
    {QEVOS_SYS_RMDIR, "rmdir", kDirectoryClass, args({Str}), sys_rmdir,
     "removes an empty directory inside the root; -39 when not empty, -20 when not a "
     "directory, -22 for the root, . and .."},
    {QEVOS_SYS_GETCWD, "getcwd", kDirectoryClass, args({OutBuf, UInt}), sys_getcwd,
     "copies the current directory's path inside the root, with its NUL; the result "
     "is that length; -34 when the buffer is smaller, -2 when the directory is gone"},
    {QEVOS_SYS_STREAM_BEGIN, "qevfs_stream_begin", kFileClass, args({Str}), sys_stream_begin,
     "starts writing a file inside the root in pieces; the result is a handle from 1 to "
     "16 (-24 when 16 streams are open); nothing appears at the path until the end"},
    {QEVOS_SYS_STREAM_WRITE, "qevfs_stream_write", kFileClass, args({Int, InBuf, UInt}),
     sys_stream_write,
     "appends the bytes to the stream's file: all of them (the result is the count) or "
     "none; a file of at most 64 MiB (-27)"},
    {QEVOS_SYS_STREAM_END, "qevfs_stream_end", kFileClass, args({Int}), sys_stream_end,
     "puts the stream's file in place of the path, whole and atomically, and frees the "
     "handle; a stream never ended leaves no file and the old content as it was"},
    {QEVOS_SYS_CLEAR_FOCUSED_BACKGROUND, "clear_focused_background", kDesktopClass, args({}),
     sys_clear_focused_background,
     "clears the focused tile's background: 0, also when clear already; -2 when no tile "
     "has the focus"},
    {QEVOS_SYS_CHDIR, "chdir", kDirectoryClass, args({Str}), sys_chdir,
     "makes an existing directory inside the root the current one, where relative paths "
     "start; -20 when not a directory"},
    {QEVOS_SYS_MMAP, "mmap", kMemoryClass, args({Hex, UInt, Protection, MapFlags, Int, Int}),
     sys_mmap,
     "maps zero-filled anonymous pages with the protection asked for, at the hint when "
     "free, else where the kernel chooses, below 2 GiB; at most 64 MiB and 256 maps; "
     "every refusal is -1 (MAP_FAILED)",
     ResultKind::Address},
    {QEVOS_SYS_MUNMAP, "munmap", kMemoryClass, args({Hex, UInt}), sys_munmap,
     "unmaps the pages of maps in the range; -22 for a range that is not page aligned or "
     "touches the image or the stack"},
    {QEVOS_SYS_LSEEK, "lseek", kDescriptorClass | kFileClass, args({Int, Int, Int}), sys_lseek,
     "moves a file descriptor's position (whence 0 start, 1 current, 2 end); the new position"},
    {QEVOS_SYS_PIPE, "pipe", kPipeClass | kDescriptorClass, args({FdPair}), sys_pipe,
     "a kernel pipe of 64 KiB: its read end in fds[0], its write end in fds[1]"},
    {QEVOS_SYS_MKFIFO, "mkfifo", kPipeClass | kFileClass, args({Str}), sys_mkfifo,
     "makes a named pipe in the root; open connects its readers and writers in the kernel"},
    {QEVOS_SYS_DUP, "dup", kDescriptorClass, args({Int}), sys_dup,
     "the lowest free descriptor, sharing the open file (and its position)"},
    {QEVOS_SYS_DUP2, "dup2", kDescriptorClass, args({Int, Int}), sys_dup2,
     "makes newfd share oldfd's open file, closing what newfd was; newfd"},
    {QEVOS_SYS_FD_SET_INHERIT, "fd_set_inherit", kProcessClass | kDescriptorClass, args({Int}),
     sys_fd_set_inherit,
     "1: children of spawn get every open descriptor; 0 (at start): only their 0, 1, 2"},
    {QEVOS_SYS_FD_SET_STDIO, "fd_set_stdio", kProcessClass | kDescriptorClass,
     args({Int, Int, Int}), sys_fd_set_stdio,
     "the descriptors that become 0, 1, 2 of children of spawn (-1: none); 0 1 2 at start"},
    {QEVOS_SYS_FD_SET_NONBLOCK, "fd_set_nonblock", kDescriptorClass | kPipeClass, args({Int, Int}),
     sys_fd_set_nonblock,
     "1: a read or write of the open file that would wait fails with -11 instead"},
    {QEVOS_SYS_SPAWN, "spawn", kProcessClass, args({Str, Argv, Int}), sys_spawn,
     "runs an image of the root as a child process with the fd_set_ settings; its pid"},
    {QEVOS_SYS_WAITPID, "waitpid", kProcessClass, args({Int, WaitStatus, WaitOptions}), sys_waitpid,
     "waits for a child (pid, or -1 any; option 1: no waiting) to end; its pid, status "
     "exit << 8 or fault number"},
    {QEVOS_SYS_SPAWN_EX, "spawn_ex", kProcessClass, args({SpawnRecord}), sys_spawn_ex,
     "spawn with the child's 0, 1, 2 in extra1 to extra3 (-1: none) and flag 1 to give it "
     "every other descriptor"},
};

// Built once from kServices. Every lookup below goes through it, so the numbers and names it finds
// are exactly those of the rows above.
const ServiceTable kTable{kServices};

}  // namespace

const ServiceTable &services() { return kTable; }

std::span<const ServiceRow> service_table() { return kTable.rows(); }

const ServiceRow *find_service(uint32_t number) { return kTable.find(number); }

const ServiceRow *find_service(std::string_view name) { return kTable.find(name); }

// A word is tried first as a service number, then as a service name, and only then as a class
// word. An unknown word, or one for which service_class gives 0, yields an empty vector.
std::vector<const ServiceRow *> select_services(std::string_view word) {
    uint32_t number = 0;
    // from_chars reads decimal digits only. A word like "12x" parses 12 but stops early, and one
    // too large for 32 bits gives result_out_of_range; both cases fall to the name lookup below.
    // An empty word fails to parse and is looked up as the name "".
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), number);
    const ServiceRow *row = ec == std::errc() && end == word.data() + word.size()
                                ? kTable.find(number)
                                : kTable.find(word);
    // A single row found by number or name wins, even when the same word would also name a class.
    if (row != nullptr) return {row};
    std::vector<const ServiceRow *> rows;
    // The bit comes from the class word. Every row whose class mask shares it is kept, so a row
    // carrying several classes appears under each of them.
    if (const uint16_t bit = service_class(word); bit != 0)
        for (const ServiceRow &r : kTable.rows())
            if ((r.classes & bit) != 0) rows.push_back(&r);
    // Sorting puts a class listing in service-number order, whatever order kTable.rows() yields.
    // It only matters for class lists, since a number or name match has already returned a single
    // row.
    std::sort(rows.begin(), rows.end(),
              [](const ServiceRow *a, const ServiceRow *b) { return a->number < b->number; });
    return rows;
}

// Joins the names in kServiceClasses order, a comma and space between each pair. Classes file and
// directory give "file, directory", and an empty list gives "".
std::string service_class_names() {
    std::string names;
    for (const ServiceClassName &c : kServiceClasses)
        names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

}  // namespace qevos
