// Processes: starting a child from an image in the root, what it gets from its
// parent, and what is kept of it once it has ended.
#include <fcntl.h>
#include <qevos/abi.h>
#include <sys/stat.h>

#include <new>
#include <stdexcept>

#include "kernel.h"
#include "scheduler.h"
#include "watcher.h"

namespace qevos {

// Starts a child from a regular file in the root and gives it its parent's cwd and the descriptors
// chosen for it. Before building the emulator, it checks the requested descriptors, the process
// limits and the run's memory budget. An ended child survives only as an Ended record in ended_:
// has_child looks there as well as among live processes, and reap removes one record at a time.
// named_pipe hands out one shared Pipe per host device and inode for as long as something holds
// it.
int32_t wait_status(const Process &p) {
    // Only the low byte of an exit status is kept, shifted up: status 0x1FF gives 0xFF00. A fault
    // instead puts its number in the low bits, masked.
    if (p.state == Process::State::Exited) return static_cast<int32_t>((p.status & 0xFF) << 8);
    // The fault's own exit code less 128: its number.
    return (p.fault ? p.fault->exit_code - 128 : QEVOS_FAULT_TRAP) & QEVOS_WAIT_FAULT_MASK;
}

int32_t Kernel::spawn(Process &parent, const std::string &path,
                      const std::vector<std::optional<std::string>> &argv,
                      const std::array<int32_t, 3> &stdio, bool inherit) {
    // Every stdio entry other than -1 must already be open in the parent, or the spawn fails with
    // EBADF before any other check.
    for (const int32_t fd : stdio)
        if (fd != -1 && parent.descriptors.find(fd) == nullptr) return -QEVOS_EBADF;
    if (processes_.size() >= static_cast<size_t>(kMaxLiveProcesses) ||
        started_ >= kMaxProcessesPerRun)
        return -QEVOS_EAGAIN;

    // Looked at before it is opened: a fifo is never opened on the host.
    struct stat st {};
    // The path is stat'ed before it is opened, so a fifo or directory gets EACCES without ever
    // being opened on the host.
    if (const int e = stat_in_root(*root_, path, st)) return e;
    if (!S_ISREG(st.st_mode)) return -QEVOS_EACCES;
    const int fd = open_in_root(*root_, path, O_RDONLY);
    if (fd < 0) return fd;
    HostFd file(fd);
    auto loaded = read_image(file.get(), kStackTop - kStackSize);
    if (std::holds_alternative<ImageError>(loaded)) return -QEVOS_ENOEXEC;
    // The estimate is the stack plus each segment's memsz rounded up to whole pages: with
    // 4096-byte pages, a memsz of 5000 counts as 8192.
    uint64_t needs = kStackSize;
    for (const Segment &s : std::get<Image>(loaded).segments)
        needs += (uint64_t{s.memsz} + kPageSize - 1) / kPageSize * kPageSize;
    if (memory_in_use() + needs > kMaxRunMemory) return -QEVOS_ENOMEM;

    std::unique_ptr<Process> child;
    try {
        std::string error;
        child = start_process(std::get<Image>(loaded), argv, parent.pid, error);
    } catch (const std::bad_alloc &) {
    } catch (const std::runtime_error &) {
        // The host could not give another CPU emulator.
    }
    // A null result from start_process and a caught exception both end here as ENOMEM; the error
    // text is dropped.
    if (!child) return -QEVOS_ENOMEM;
    child->cwd = parent.cwd;
    // The file the descriptor was opened on, found inside the root.
    std::error_code ignored;
    child->image_file =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.get()), ignored);
    child->image = std::move(file);
    // The table starts empty. With inherit, every number is shared first, and then 0 to 2 are
    // overwritten from stdio, so stdio takes precedence over inherited descriptors.
    child->descriptors = DescriptorTable(DescriptorTable::Empty{});
    if (inherit)
        for (int n = 0; n < kMaxDescriptors; ++n)
            child->descriptors.put(n, parent.descriptors.share(n));
    for (int n = 0; n < 3; ++n)
        child->descriptors.put(n, stdio[n] == -1 ? nullptr : parent.descriptors.share(stdio[n]));

    const int pid = child->pid;
    Process &started = *child;
    processes_.push_back(std::move(child));
    ++started_;
    for (Watcher *w : options_.watchers) w->process_started(started);
    if (clock_ != nullptr) clock_->preempting(true);
    return pid;
}

bool Kernel::has_child(const Process &parent, int32_t pid) const {
    const auto matches = [&](int parent_pid, int child_pid) {
        return parent_pid == parent.pid && (pid == -1 || pid == child_pid);
    };
    for (const auto &p : processes_)
        if (matches(p->parent, p->pid)) return true;
    for (const Ended &e : ended_)
        if (matches(e.parent, e.pid)) return true;
    return false;
}

std::optional<Kernel::Ended> Kernel::reap(const Process &parent, int32_t pid) {
    // Only ended_ is searched: a child that is still alive satisfies has_child but is not returned
    // here. With pid -1, the first match in ended_ is taken.
    for (auto it = ended_.begin(); it != ended_.end(); ++it) {
        if (it->parent != parent.pid || (pid != -1 && pid != it->pid)) continue;
        const Ended e = *it;
        ended_.erase(it);
        return e;
    }
    return std::nullopt;
}

uint64_t Kernel::memory_in_use() const {
    uint64_t total = 0;
    for (const auto &p : processes_) total += p->memory.mapped_bytes();
    return total;
}

std::shared_ptr<Pipe> Kernel::named_pipe(uint64_t device, uint64_t inode) {
    std::weak_ptr<Pipe> &slot = named_pipes_[{device, inode}];
    if (auto pipe = slot.lock()) return pipe;
    // This point is reached only when the slot is empty or its pipe has gone. Expired entries are
    // swept at this point, so closed pipes do not accumulate in the map.
    std::erase_if(named_pipes_, [](const auto &entry) { return entry.second.expired(); });
    auto pipe = std::make_shared<Pipe>();
    named_pipes_[{device, inode}] = pipe;
    return pipe;
}

}  // namespace qevos
