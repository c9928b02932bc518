// File streams: qevfs_stream_begin names a file, qevfs_stream_write appends to it and
// qevfs_stream_end puts it in place whole, atomically, the way writefile does. Until
// the end the bytes live in a hidden temporary file beside the name; a stream never
// ended leaves the old file, or no file, as it was.
#include <qevos/abi.h>

#include <algorithm>
#include <array>

#include "services.h"

namespace qevos {
namespace {

// Bytes move from the image to the file in pieces of this size, on the stack.
constexpr uint32_t kChunk = 4096;
constexpr uint32_t kMaxCount = 0x7fffffff;

ServiceResult failure(int code) { return ServiceResult::ret(fail(code)); }

}  // namespace

ServiceResult sys_stream_begin(Process &p, const Regs &r) {
    HostFd dir;
    std::string name;
    if (const int e = open_parent(p, r.ebx, dir, name, QEVOS_EISDIR)) return failure(e);
    if (p.streams.full()) return failure(QEVOS_EMFILE);
    int error = 0;
    std::optional<FileReplacement> file = FileReplacement::begin(dir.get(), name, error);
    if (!file) return ServiceResult::ret(error);
    return ServiceResult::ret(*p.streams.add(std::move(*file)));
}

ServiceResult sys_stream_write(Process &p, const Regs &r) {
    const uint32_t data = r.ecx, len = r.edx;
    FileReplacement *file = p.streams.find(static_cast<int32_t>(r.ebx));
    if (file == nullptr) return failure(QEVOS_EBADF);
    if (len > kMaxCount) return failure(QEVOS_EINVAL);
    if (!p.memory.allows(data, len, kRead)) return failure(QEVOS_EFAULT);
    if (file->size() + len > kMaxFileSize) return failure(QEVOS_EFBIG);
    const uint64_t before = file->size();
    std::array<uint8_t, kChunk> bytes;
    for (uint32_t done = 0; done < len;) {
        const uint32_t n = std::min(len - done, kChunk);
        p.memory.read(data + done, {bytes.data(), n});
        if (const int rc = file->append({bytes.data(), n}); rc != 0) {
            // All of the call or none of it.
            file->truncate(before);
            return ServiceResult::ret(rc);
        }
        done += n;
    }
    return ServiceResult::ret(static_cast<int32_t>(len));
}

ServiceResult sys_stream_end(Process &p, const Regs &r) {
    std::optional<FileReplacement> file = p.streams.take(static_cast<int32_t>(r.ebx));
    if (!file) return failure(QEVOS_EBADF);
    return ServiceResult::ret(file->commit());
}

}  // namespace qevos
