// Ending a process, read and write on every kind of descriptor, keys and sleeping.
#include <qevos/abi.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "files.h"
#include "services.h"

namespace qevos {
namespace {

// Transfers move through the host in pieces of this size, on the stack.
constexpr uint32_t kChunk = 4096;

// Turns a QEVOS error code into an ordinary return of fail(code), the value the image sees in eax.
ServiceResult failure(int code) { return ServiceResult::ret(fail(code)); }

// Up to out.size() bytes of console input: the count, 0 at its end, or a wait.
ServiceResult console_read(Process &p, const Descriptor &d, std::span<uint8_t> out) {
    // Console::kNothingYet means no input is ready yet. A non-blocking descriptor gets EAGAIN; any
    // other descriptor blocks on a ConsoleInput wait. Any other negative value becomes EINVAL.
    const int64_t n = p.kernel.console().read(out);
    if (n == Console::kNothingYet) {
        if (d.nonblock) return failure(QEVOS_EAGAIN);
        return ServiceResult::block({Wait::Kind::ConsoleInput, "console input"});
    }
    if (n < 0) return failure(QEVOS_EINVAL);
    return ServiceResult::ret(static_cast<int32_t>(n));
}

}  // namespace

// Ends the process, taking ebx as a signed exit status.
ServiceResult sys_exit(Process &, const Regs &r) {
    return ServiceResult::exit(static_cast<int32_t>(r.ebx));
}

// Files go to file_write before the count and memory checks, because file_write makes its own.
// Pipes take the count whole. The console gets the bytes in kChunk pieces: a count of 10000 is
// sent as 4096, 4096 and 1808. ConsoleErr goes to the error stream, and every other kind goes to
// output.
ServiceResult sys_write(Process &p, const Regs &r) {
    const int32_t fd = static_cast<int32_t>(r.ebx);
    const uint32_t buf = r.ecx, count = r.edx;
    Descriptor *d = p.descriptors.find(fd);
    if (d == nullptr || !d->writable) return failure(QEVOS_EBADF);
    if (d->kind == Descriptor::Kind::File) return file_write(p, *d, r);
    // Counts above this could not come back as a non-negative int32 result.
    if (count > 0x7fffffff) return failure(QEVOS_EINVAL);
    if (!p.memory.allows(buf, count, kRead)) return failure(QEVOS_EFAULT);
    if (d->kind == Descriptor::Kind::Pipe) return pipe_write(p, *d, buf, count);
    std::array<uint8_t, kChunk> bytes;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kChunk);
        p.memory.read(buf + done, {bytes.data(), n});
        p.kernel.console().write({bytes.data(), n}, d->kind == Descriptor::Kind::ConsoleErr
                                                        ? Console::Stream::Error
                                                        : Console::Stream::Output);
        done += n;
    }
    return ServiceResult::ret(static_cast<int32_t>(count));
}

// A console read returns at most one kChunk per call, so asking for 10000 bytes yields 4096 at
// most.
ServiceResult sys_read(Process &p, const Regs &r) {
    const int32_t fd = static_cast<int32_t>(r.ebx);
    const uint32_t buf = r.ecx, count = r.edx;
    Descriptor *d = p.descriptors.find(fd);
    if (d == nullptr || !d->readable) return failure(QEVOS_EBADF);
    if (d->kind == Descriptor::Kind::File) return file_read(p, *d, r);
    if (count > 0x7fffffff) return failure(QEVOS_EINVAL);
    if (!p.memory.allows(buf, count, kWrite)) return failure(QEVOS_EFAULT);
    if (d->kind == Descriptor::Kind::Pipe) return pipe_read(p, *d, buf, count);
    std::array<uint8_t, kChunk> bytes;
    const ServiceResult got = console_read(p, *d, {bytes.data(), std::min(count, kChunk)});
    // Bytes are copied to the image only on a plain return with a positive count. A block or an
    // error copies nothing.
    if (got.kind == ServiceResult::Return && got.value > 0)
        p.memory.write(buf, {bytes.data(), static_cast<size_t>(got.value)});
    return got;
}

// Reads one byte from descriptor 0, whatever it refers to. End of input becomes QEVOS_KEY_END and
// a byte is returned as 0 to 255. Errors and waits pass through unchanged. A file read is retried
// while the host reports EINTR.
ServiceResult sys_getkey(Process &p, const Regs &) {
    Descriptor *d = p.descriptors.find(0);
    if (d == nullptr || !d->readable) return failure(QEVOS_EBADF);
    uint8_t key = 0;
    ServiceResult got;
    switch (d->kind) {
        case Descriptor::Kind::Pipe:
            got = pipe_read_bytes(p, *d, {&key, 1});
            break;
        case Descriptor::Kind::File: {
            ssize_t n;
            do n = ::read(d->file.get(), &key, 1);
            while (n < 0 && errno == EINTR);
            got = ServiceResult::ret(n < 0 ? fail(error_code(errno)) : static_cast<int32_t>(n));
            break;
        }
        default:
            got = console_read(p, *d, {&key, 1});
    }
    if (got.kind != ServiceResult::Return || got.value < 0) return got;
    return ServiceResult::ret(got.value == 0 ? QEVOS_KEY_END : key);
}

// ebx is a count of microseconds; the deadline is measured on the steady clock, so changes to the
// wall clock do not move it.
ServiceResult sys_usleep(Process &p, const Regs &r) {
    // A sleep of nothing, and every sleep under --no-sleep, still lets the others run.
    if (r.ebx == 0 || p.kernel.options().no_sleep) return ServiceResult::yield(0);
    return ServiceResult::block(
        {Wait::Kind::Timer, "a sleep to end",
         std::chrono::steady_clock::now() + std::chrono::microseconds(r.ebx)});
}

}  // namespace qevos
