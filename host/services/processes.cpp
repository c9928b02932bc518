// The process services: spawn, spawn_ex, waitpid, and the settings that say which
// descriptors a spawned child gets (fd_set_inherit, fd_set_stdio).
#include <qevos/abi.h>

#include "services.h"

namespace qevos {
namespace {

ServiceResult failure(int code) { return ServiceResult::ret(fail(code)); }

// The argument vector a process passes: `argc` pointers at `argv`, each a string or
// null. 0, or an error code when it does not fit the child's stack or reaches memory
// the caller cannot read.
int read_argv(const Process &p, uint32_t argv, int32_t argc,
              std::vector<std::optional<std::string>> &out) {
    if (argc < 0) return QEVOS_EINVAL;
    // The vector and its count and null end must fit before any string is read.
    uint64_t left = kMaxArgumentBytes;
    const uint64_t words = 4 * (uint64_t{static_cast<uint32_t>(argc)} + 2);
    if (words > left) return QEVOS_E2BIG;
    left -= words;
    if (argc > 0 &&
        (argv == 0 || !p.memory.allows(argv, 4 * uint64_t{static_cast<uint32_t>(argc)}, kRead)))
        return QEVOS_EFAULT;
    out.reserve(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) {
        const uint32_t at = *p.memory.read_u32(argv + 4 * static_cast<uint32_t>(i));
        if (at == 0) {
            out.emplace_back(std::nullopt);
            continue;
        }
        // With its NUL, the string must fit in what is left.
        auto text = left > 0 ? p.memory.read_cstring(at, left - 1) : std::nullopt;
        if (!text) return p.memory.allows(at, left, kRead) ? QEVOS_E2BIG : QEVOS_EFAULT;
        left -= text->size() + 1;
        out.emplace_back(std::move(*text));
    }
    return 0;
}

ServiceResult start(Process &p, uint32_t path_addr, uint32_t argv, uint32_t argc,
                    const std::array<int32_t, 3> &stdio, bool inherit) {
    std::vector<std::optional<std::string>> args;
    if (const int e = read_argv(p, argv, static_cast<int32_t>(argc), args)) return failure(e);
    std::string path;
    if (const int e = read_path(p, path_addr, path)) return failure(e);
    // The parent's slice ends with a spawn: it was begun for a process alone, and only
    // a slice begun among others can be cut (see Kernel::run_slice).
    const int32_t pid = p.kernel.spawn(p, path, args, stdio, inherit);
    return pid > 0 ? ServiceResult::yield(pid) : ServiceResult::ret(pid);
}

}  // namespace

ServiceResult sys_spawn(Process &p, const Regs &r) {
    return start(p, r.ebx, r.ecx, r.edx, p.child_stdio, p.child_inherits);
}

ServiceResult sys_spawn_ex(Process &p, const Regs &r) {
    if (!p.memory.allows(r.ebx, QEVOS_SPAWN_RECORD_SIZE, kRead)) return failure(QEVOS_EFAULT);
    uint32_t w[QEVOS_SPAWN_RECORD_SIZE / 4];
    for (uint32_t i = 0; i < QEVOS_SPAWN_RECORD_SIZE / 4; ++i)
        w[i] = *p.memory.read_u32(r.ebx + 4 * i);
    const std::array<int32_t, 3> stdio = {static_cast<int32_t>(w[QEVOS_SPAWN_EXTRA1 / 4]),
                                          static_cast<int32_t>(w[QEVOS_SPAWN_EXTRA2 / 4]),
                                          static_cast<int32_t>(w[QEVOS_SPAWN_EXTRA3 / 4])};
    return start(p, w[QEVOS_SPAWN_PATH / 4], w[QEVOS_SPAWN_ARGV / 4], w[QEVOS_SPAWN_ARGC / 4],
                 stdio, w[QEVOS_SPAWN_FLAG / 4] != 0);
}

ServiceResult sys_waitpid(Process &p, const Regs &r) {
    const int32_t pid = static_cast<int32_t>(r.ebx);
    const uint32_t status = r.ecx, options = r.edx;
    if ((options & ~uint32_t{QEVOS_WNOHANG}) != 0 || pid == 0 || pid < -1)
        return failure(QEVOS_EINVAL);
    // Checked before a child is taken, so that its status is never lost.
    if (status != 0 && !p.memory.allows(status, 4, kWrite)) return failure(QEVOS_EFAULT);
    if (!p.kernel.has_child(p, pid)) return failure(QEVOS_ECHILD);
    if (const auto ended = p.kernel.reap(p, pid)) {
        const uint32_t s = static_cast<uint32_t>(ended->wait_status);
        const uint8_t bytes[4] = {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8),
                                  static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 24)};
        if (status != 0) p.memory.write(status, bytes);
        return ServiceResult::ret(ended->pid);
    }
    if ((options & QEVOS_WNOHANG) != 0) return ServiceResult::ret(0);
    return ServiceResult::block({Wait::Kind::Event, "a child to end"});
}

ServiceResult sys_fd_set_inherit(Process &p, const Regs &r) {
    p.child_inherits = r.ebx != 0;
    return ServiceResult::ret(0);
}

ServiceResult sys_fd_set_stdio(Process &p, const Regs &r) {
    const std::array<int32_t, 3> stdio = {static_cast<int32_t>(r.ebx), static_cast<int32_t>(r.ecx),
                                          static_cast<int32_t>(r.edx)};
    for (const int32_t fd : stdio)
        if (fd != -1 && p.descriptors.find(fd) == nullptr) return failure(QEVOS_EBADF);
    p.child_stdio = stdio;
    return ServiceResult::ret(0);
}

}  // namespace qevos
