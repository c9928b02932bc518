// Pipes, named pipes, and the services that make and change descriptors: pipe,
// mkfifo, dup, dup2, fd_set_nonblock, and read and write on a pipe's ends.
#include <fcntl.h>
#include <qevos/abi.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "files.h"
#include "services.h"

namespace qevos {
namespace {

constexpr uint32_t kChunk = 4096;

ServiceResult failure(int code) { return ServiceResult::ret(fail(code)); }

// What a read of an empty pipe answers: 0 once every writer has gone, else a wait.
// Nothing when there are bytes to take.
std::optional<ServiceResult> empty_pipe(const Descriptor &d) {
    const Pipe &pipe = d.pipe->pipe();
    if (pipe.size() > 0) return std::nullopt;
    if (pipe.writers_gone()) return ServiceResult::ret(0);
    if (d.nonblock) return failure(QEVOS_EAGAIN);
    return ServiceResult::block({Wait::Kind::Event, "data in a pipe"});
}

Descriptor pipe_end(std::shared_ptr<Pipe> pipe, bool writing) {
    return Descriptor{
        Descriptor::Kind::Pipe, {}, !writing, writing, PipeEnd(std::move(pipe), writing)};
}

}  // namespace

ServiceResult pipe_read(Process &p, Descriptor &d, uint32_t buf, uint32_t count) {
    if (count == 0) return ServiceResult::ret(0);
    if (auto answer = empty_pipe(d)) return *answer;
    Pipe &pipe = d.pipe->pipe();
    std::array<uint8_t, kChunk> bytes;
    uint32_t done = 0;
    while (done < count && pipe.size() > 0) {
        const size_t n = pipe.read({bytes.data(), std::min(count - done, kChunk)});
        p.memory.write(buf + done, {bytes.data(), n});
        done += static_cast<uint32_t>(n);
    }
    return ServiceResult::ret(static_cast<int32_t>(done));
}

ServiceResult pipe_read_bytes(Process &, Descriptor &d, std::span<uint8_t> out) {
    if (auto answer = empty_pipe(d)) return *answer;
    return ServiceResult::ret(static_cast<int32_t>(d.pipe->pipe().read(out)));
}

ServiceResult pipe_write(Process &p, Descriptor &d, uint32_t buf, uint32_t count) {
    Pipe &pipe = d.pipe->pipe();
    // What earlier attempts of this call have queued already.
    uint32_t done = p.resume.done;
    if (pipe.readers_gone())
        return done > 0 ? ServiceResult::ret(static_cast<int32_t>(done)) : failure(QEVOS_EPIPE);
    const bool whole = count <= Pipe::kAtomic;
    std::array<uint8_t, kChunk> bytes;
    while (done < count) {
        if (pipe.room() == 0 || (whole && pipe.room() < count)) {
            if (!d.nonblock)
                return ServiceResult::block({Wait::Kind::Event, "room in a pipe"},
                                            static_cast<int32_t>(done));
            return done > 0 ? ServiceResult::ret(static_cast<int32_t>(done))
                            : failure(QEVOS_EAGAIN);
        }
        const uint32_t n = std::min({count - done, kChunk, static_cast<uint32_t>(pipe.room())});
        p.memory.read(buf + done, {bytes.data(), n});
        pipe.write({bytes.data(), n});
        done += n;
    }
    return ServiceResult::ret(static_cast<int32_t>(done));
}

ServiceResult sys_pipe(Process &p, const Regs &r) {
    const uint32_t fds = r.ebx;
    if (!p.memory.allows(fds, 8, kWrite)) return failure(QEVOS_EFAULT);
    if (p.descriptors.free_count() < 2) return failure(QEVOS_EMFILE);
    auto pipe = std::make_shared<Pipe>();
    const uint32_t in = static_cast<uint32_t>(*p.descriptors.add(pipe_end(pipe, false)));
    const uint32_t out = static_cast<uint32_t>(*p.descriptors.add(pipe_end(pipe, true)));
    std::array<uint8_t, 8> words{};
    for (int b = 0; b < 4; ++b) {
        words[b] = static_cast<uint8_t>(in >> (8 * b));
        words[4 + b] = static_cast<uint8_t>(out >> (8 * b));
    }
    p.memory.write(fds, words);
    return ServiceResult::ret(0);
}

ServiceResult sys_mkfifo(Process &p, const Regs &r) {
    HostFd dir;
    std::string name;
    // "/", or a path ending in "/", "." or "..": a directory is there already.
    if (const int e = open_parent(p, r.ebx, dir, name, QEVOS_EEXIST)) return failure(e);
    if (::mkfifoat(dir.get(), name.c_str(), 0644) != 0) return failure(error_code(errno));
    return ServiceResult::ret(0);
}

ServiceResult open_named_pipe(Process &p, uint64_t device, uint64_t inode, bool writing) {
    if (p.descriptors.free_count() == 0) return failure(QEVOS_EMFILE);
    p.resume.opening =
        std::make_shared<Descriptor>(pipe_end(p.kernel.named_pipe(device, inode), writing));
    return finish_named_pipe_open(p);
}

ServiceResult finish_named_pipe_open(Process &p) {
    const Descriptor &d = *p.resume.opening;
    const Pipe &pipe = d.pipe->pipe();
    // The other side has it open, or had it open and has gone (a read then sees the
    // end of the data, a write fails).
    const bool met = d.writable ? pipe.readers() > 0 || pipe.readers_gone()
                                : pipe.writers() > 0 || pipe.writers_gone();
    if (!met)
        return ServiceResult::block({Wait::Kind::Event, d.writable ? "a reader of a named pipe"
                                                                   : "a writer of a named pipe"});
    // The slot checked for at the start is still free: nothing else runs in this
    // process while it waits.
    return ServiceResult::ret(*p.descriptors.add(std::move(p.resume.opening)));
}

ServiceResult sys_dup(Process &p, const Regs &r) {
    auto d = p.descriptors.share(static_cast<int32_t>(r.ebx));
    if (!d) return failure(QEVOS_EBADF);
    const auto fd = p.descriptors.add(std::move(d));
    return fd ? ServiceResult::ret(*fd) : failure(QEVOS_EMFILE);
}

ServiceResult sys_dup2(Process &p, const Regs &r) {
    const int32_t from = static_cast<int32_t>(r.ebx), to = static_cast<int32_t>(r.ecx);
    auto d = p.descriptors.share(from);
    if (!d || !DescriptorTable::valid(to)) return failure(QEVOS_EBADF);
    p.descriptors.put(to, std::move(d));
    return ServiceResult::ret(to);
}

ServiceResult sys_fd_set_nonblock(Process &p, const Regs &r) {
    Descriptor *d = p.descriptors.find(static_cast<int32_t>(r.ebx));
    if (d == nullptr) return failure(QEVOS_EBADF);
    d->nonblock = r.ecx != 0;
    return ServiceResult::ret(0);
}

}  // namespace qevos
