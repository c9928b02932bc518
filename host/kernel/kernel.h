// The host kernel: processes running in the CPU emulator, the service table they
// reach through int 0x80, the console, the objects behind descriptors, and fault
// injection. Whoever watches a run does so through watcher.h.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "address_space.h"
#include "console.h"
#include "descriptors.h"
#include "desktop.h"
#include "elf_image.h"
#include "fault.h"
#include "file_streams.h"
#include "files.h"
#include "pipe.h"
#include "run_options.h"
#include "service_table.h"

namespace qevos {

// eax (the service number) and the six argument registers, as they were on entry.
struct Regs {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint32_t arg(int i) const { return std::array{ebx, ecx, edx, esi, edi, ebp}[i]; }
};

// What a blocked call waits for. The kernel makes the call again whenever something
// may have changed (another process ran, a child ended); a sleep is finished by the
// kernel itself when its time comes, and console input is waited for on the host.
struct Wait {
    enum class Kind { Event, Timer, ConsoleInput } kind = Kind::Event;
    const char *what = "";                          // "data in a pipe": for the deadlock message
    std::chrono::steady_clock::time_point until{};  // Kind::Timer
};

// What a service handler asks of the kernel.
struct ServiceResult {
    enum Kind { Return, Exit, Block, Yield } kind = Return;
    // The result; for Block, what the call has done so far (Process::resume.done).
    int32_t value = 0;
    Wait wait{};  // Block only
    static ServiceResult ret(int32_t v) { return {Return, v}; }
    static ServiceResult exit(int32_t status) { return {Exit, status}; }
    // The process cannot go on yet: it waits, and the call is made again later.
    static ServiceResult block(Wait wait, int32_t done = 0) { return {Block, done, wait}; }
    // Returns `v` and lets the other processes run before this one goes on.
    static ServiceResult yield(int32_t v) { return {Yield, v}; }
};

class Kernel;

class Process {
  public:
    Process(Kernel &kernel, int pid, int parent) : kernel(kernel), pid(pid), parent(parent) {}

    Kernel &kernel;
    const int pid;
    // The process that spawned this one and may wait for it; 0 for the first
    // process, and once the parent has ended.
    int parent;
    AddressSpace memory;
    // The host file the image was loaded from, as a developer names it; empty when the
    // kernel cannot name it.
    std::filesystem::path image_file;
    // Its last path component ("wc"), as messages name a process; empty as above.
    std::string image_name() const { return image_file.filename().string(); }
    // That file, held open from the load on: the image may replace the name in its
    // root with anything (a fifo, a link out of the root) while it runs.
    HostFd image;
    // Where whoever reads the image's symbols opens it: the open file itself.
    std::filesystem::path image_to_read() const {
        return image ? std::filesystem::path("/proc/self/fd/" + std::to_string(image.get()))
                     : std::filesystem::path();
    }
    enum class State { Running, Exited, Faulted } state = State::Running;
    int32_t status = 0;
    std::optional<Fault> fault;
    uint64_t instructions = 0;
    DescriptorTable descriptors;
    // The current directory, absolute inside the root.
    std::string cwd = "/";
    // Files being written with qevfs_stream_*; those never ended go with the process.
    FileStreams streams;

    // What spawn (131) gives a child: this process's descriptors that become the
    // child's 0, 1 and 2 (-1 leaves one closed), and whether the child gets every
    // other open descriptor too, at the same number (services 128 and 129).
    std::array<int32_t, 3> child_stdio{0, 1, 2};
    bool child_inherits = false;

    // A call that waits, made again until it finishes.
    struct Blocked {
        Regs regs;
        const ServiceRow *row;
        ServiceCall call;
        Wait wait;
    };
    std::optional<Blocked> blocked;
    // What a blocked call had done when it last stopped, for its next attempt;
    // cleared when the call finishes.
    struct Resume {
        uint32_t done = 0;                    // bytes a pipe write has queued
        std::shared_ptr<Descriptor> opening;  // a named pipe's end, waiting for the other
    } resume;
    // Set when the kernel itself ended the current slice (a block, a yield, the end).
    bool stopped = false;
    // A watcher asked that this process pause (Kernel::pause).
    std::atomic<bool> pause_requested{false};
    // An access the engine refused in this slice: the fault is made once the exact
    // instruction is known, after the engine has stopped.
    struct RefusedAccess {
        int type;
        uint32_t address;
    };
    std::optional<RefusedAccess> refused;
    // While the kernel replays single instructions to find which one faulted, the
    // image's services and interrupts are not served.
    bool replaying = false;
    // The block hook that ends a slice the clock cut; installed only while other
    // processes are alive or a watcher may pause the run from outside (0: none).
    uc_hook cut_hook = 0;
    // The block at whose start that hook ended the current slice: where the process
    // resumes, none of the block's instructions having run.
    std::optional<uint32_t> cut_at;
};

// The wait status service 132 stores for a child that ended (see abi.h).
int32_t wait_status(const Process &p);

constexpr uint32_t kStackSize = kStackBytes;
// The emulator stops here only if the image jumps to it; that address can never be
// mapped (the stack ends below it), so reaching it is a fetch from unmapped memory.
constexpr uint64_t kNeverReached = 0xFFFFFFFFu;

// The argument strings and vector must fit in a small part of the stack.
constexpr uint32_t kMaxArgumentBytes = 128u << 10;

// Limits on processes: how many may be alive at once, and how many a run may start
// in all (the first included). Each process is a CPU emulator of its own.
constexpr int kMaxLiveProcesses = 32;
constexpr int kMaxProcessesPerRun = 1024;
// What the memory of all live processes of a run may take together (segments, stacks
// and maps, as for kMaxProcessMemory): a spawn or a map that would go past it is
// refused.
constexpr uint64_t kMaxRunMemory = 512u << 20;
class Clock;

class Kernel {
  public:
    // Serves the rows of `services`; both must outlive the kernel.
    Kernel(const RunOptions &options, const ServiceTable &services);
    ~Kernel();
    RunResult run(const std::filesystem::path &image);

    const RunOptions &options() const { return options_; }
    Console &console() { return console_; }
    const Root &root() const { return *root_; }
    Desktop &desktop() { return desktop_; }
    const ServiceTable &services() const { return services_; }

    // Starts the image at `path` (inside the root) as a child of `parent`, with the
    // descriptors `stdio` of the parent as its 0, 1 and 2 and, with `inherit`, all
    // others. The child's pid, or a negative error code.
    int32_t spawn(Process &parent, const std::string &path,
                  const std::vector<std::optional<std::string>> &argv,
                  const std::array<int32_t, 3> &stdio, bool inherit);
    // Whether `parent` has a child `pid` (-1: any), alive or ended and not yet waited
    // for; and the wait status of one that ended, which is then forgotten.
    bool has_child(const Process &parent, int32_t pid) const;
    struct Ended {
        int pid;
        int parent;
        int32_t wait_status;
    };
    std::optional<Ended> reap(const Process &parent, int32_t pid);
    // The pipe of the named pipe with this host identity, made when nobody has it
    // open.
    std::shared_ptr<Pipe> named_pipe(uint64_t device, uint64_t inode);
    // The memory every live process has mapped, added up.
    uint64_t memory_in_use() const;

    // Asks that `p` pause and the watchers be told (Watcher::paused). From a hook of
    // p's own engine it stops before the next instruction (a code hook: before the
    // instruction it was called for); from another thread, as soon as the scheduler
    // can stop whatever runs, and at once when every process waits.
    void pause(Process &p);

    // Called from the emulator's hooks.
    bool slice_cut_requested() const;
    void on_interrupt(Process &p, uint32_t number);
    void on_invalid_memory(Process &p, int type, uint64_t address, int size);
    void on_invalid_instruction(Process &p);

  private:
    std::unique_ptr<Process> start_process(const Image &image,
                                           const std::vector<std::optional<std::string>> &argv,
                                           int parent, std::string &error);
    void stop(Process &p, Fault fault);
    // The fault of a refused access (faults.cpp), at the exact instruction found in
    // the block that starts at `block_start`.
    void memory_fault(Process &p, uint32_t block_start);
    // The fault of an interrupt other than the kernel's (faults.cpp).
    void stop_on_interrupt(Process &p, uint32_t number);
    std::optional<int32_t> injected_result(uint32_t number);
    void finish_call(Process &p, ServiceCall &call, const ServiceResult &outcome);

    // The scheduler: runs the processes until the first one ends, the time is up,
    // a stop is requested or every process waits for something that cannot come.
    enum class End { FirstEnded, TimedOut, Deadlock, Interrupted };
    End schedule(Process &first, std::chrono::steady_clock::time_point deadline,
                 std::string &deadlock);
    void run_slice(Process &p);
    void watch_for_cuts(Process &p, bool on);
    bool retry_blocked();  // whether any call finished or moved on
    Process *next_runnable();
    bool idle(std::chrono::steady_clock::time_point deadline);
    void end_process(Process &p);
    // Keeps what `p` executed for the run's counts.
    void count(const Process &p);
    std::string describe_deadlock() const;
    bool stop_requested() const { return options_.stop != nullptr && options_.stop->signal() != 0; }
    // Lets the watchers look at the processes that asked to pause; the time that takes
    // moves the deadline on.
    void take_pauses(std::chrono::steady_clock::time_point &deadline);

    const RunOptions &options_;
    const ServiceTable &services_;
    Console console_;
    std::vector<ServiceCall> calls_;
    std::vector<uint32_t> call_counts_;  // per service number, for injection
    std::atomic<bool> timed_out_{false};
    int next_pid_ = 1;
    std::optional<Root> root_;
    Desktop desktop_;

    // Live processes in pid order; an ended one is released at once, and only its
    // wait status is kept, until its parent waits for it or ends.
    std::vector<std::unique_ptr<Process>> processes_;
    std::vector<Ended> ended_;
    int started_ = 0;
    int last_run_pid_ = 0;
    // What each process that has ended executed.
    std::vector<ProcessInstructions> counted_;
    uint64_t slices_cut_ = 0;
    Clock *clock_ = nullptr;
    // A pause asked for and not yet taken; the eventfd wakes the clock and an idle wait.
    std::atomic<bool> pausing_{false};
    HostFd pause_fd_;
    std::thread::id scheduler_thread_;
    // Some watcher may ask for a pause from another thread (see run_slice).
    const bool paused_from_outside_;
    Process *running_ = nullptr;  // the process whose slice runs, on the scheduler's thread
    std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<Pipe>> named_pipes_;
};

}  // namespace qevos
