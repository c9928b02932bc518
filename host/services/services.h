// The kernel's services: the table (table.cpp) and the handlers, one family of calls
// per source, each working on the process that called and the objects behind its
// descriptors.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel.h"
#include "service_table.h"

namespace qevos {

// The table of every service this kernel offers, and its rows by number or name.
const ServiceTable &services();
std::span<const ServiceRow> service_table();
const ServiceRow *find_service(uint32_t number);
const ServiceRow *find_service(std::string_view name);
// The rows a word names: a service by its name or number, or every service of a class
// (`kServiceClasses`); none for a word that names nothing.
std::vector<const ServiceRow *> select_services(std::string_view word);
// "file, directory, ...": the class names, for messages.
std::string service_class_names();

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
