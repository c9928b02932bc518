#include "kernel.h"

#include <fcntl.h>
#include <qevos/abi.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "hex.h"
#include "scheduler.h"
#include "watcher.h"

namespace qevos {
namespace {

void hook_interrupt(uc_engine *, uint32_t number, void *user) {
    auto *p = static_cast<Process *>(user);
    p->kernel.on_interrupt(*p, number);
}

bool hook_invalid_memory(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t,
                         void *user) {
    auto *p = static_cast<Process *>(user);
    p->kernel.on_invalid_memory(*p, type, address, size);
    return false;
}

bool hook_invalid_instruction(uc_engine *, void *user) {
    auto *p = static_cast<Process *>(user);
    p->kernel.on_invalid_instruction(*p);
    return false;
}

// Every block starts here, before its first instruction: the place to end a slice the
// clock cut. A stop asked here takes effect before any instruction of the block runs,
// but the engine does not always say so: with a code hook anywhere in it (counting,
// the profiler, a debugger's breakpoint), it leaves eip wherever a code hook last put
// it, the previous block's last instruction or further back, which would then run
// again. So the block's address is kept, and the slice resumes there.
void hook_block(uc_engine *uc, uint64_t address, uint32_t, void *user) {
    auto *p = static_cast<Process *>(user);
    if (!p->kernel.slice_cut_requested()) return;
    p->cut_at = static_cast<uint32_t>(address);
    uc_emu_stop(uc);
}

void hook_count(uc_engine *, uint64_t, uint32_t, void *user) {
    ++static_cast<Process *>(user)->instructions;
}

// "SIGINT" for 2.
std::string signal_name(int signal) {
    if (const char *abbrev = ::sigabbrev_np(signal)) return std::string("SIG") + abbrev;
    return "signal " + std::to_string(signal);
}

}  // namespace

StopRequest::StopRequest() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopRequest::~StopRequest() {
    if (fd_ >= 0) ::close(fd_);
}

void StopRequest::request(int signal) noexcept {
    if (signal < 1 || signal > 127) return;
    int none = 0;
    if (!signal_.compare_exchange_strong(none, signal, std::memory_order_acq_rel)) return;
    // A signal handler may have interrupted a host call that looks at errno next.
    const int saved = errno;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    errno = saved;
}

Kernel::Kernel(const RunOptions &options, const ServiceTable &services)
    : options_(options),
      services_(services),
      console_(options.capture_output, options.input),
      call_counts_(256, 0),
      pause_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      scheduler_thread_(std::this_thread::get_id()),
      paused_from_outside_(std::ranges::any_of(
          options.watchers, [](const Watcher *w) { return w->pauses_from_outside(); })) {}

void Kernel::pause(Process &p) {
    p.pause_requested = true;
    pausing_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(pause_fd_.get(), &one, sizeof one);
    // Inside a hook of the running engine the stop must be immediate: the clock would
    // only reach it a few instructions later.
    if (std::this_thread::get_id() == scheduler_thread_ && running_ == &p)
        uc_emu_stop(p.memory.engine());
}

std::unique_ptr<Process> Kernel::start_process(const Image &image,
                                               const std::vector<std::optional<std::string>> &argv,
                                               int parent, std::string &error) {
    auto p = std::make_unique<Process>(*this, next_pid_++, parent);
    AddressSpace &m = p->memory;
    for (const Segment &s : image.segments) {
        const uint32_t access = s.access == SegmentAccess::Code       ? (kRead | kExec)
                                : s.access == SegmentAccess::ReadOnly ? kRead
                                                                      : (kRead | kWrite);
        const uint32_t size = (s.memsz + kPageSize - 1) / kPageSize * kPageSize;
        if (!m.map(s.vaddr, size, access) || !m.poke(s.vaddr, s.bytes)) {
            error = "cannot map segment at " + hex(s.vaddr);
            return nullptr;
        }
    }
    if (!m.map(kStackTop - kStackSize, kStackSize, kRead | kWrite)) {
        error = "cannot map the stack";
        return nullptr;
    }

    // The strings at the very top of the stack, the vector with its null entry below
    // them, and the count at esp.
    uint64_t bytes = 4 * (argv.size() + 2);
    for (const auto &arg : argv) bytes += arg ? arg->size() + 1 : 0;
    if (bytes > kMaxArgumentBytes) {
        error = "argument list too long (" + std::to_string(bytes) + " bytes, at most " +
                std::to_string(kMaxArgumentBytes) + ")";
        return nullptr;
    }
    uint32_t top = kStackTop;
    std::vector<uint32_t> words;
    words.push_back(static_cast<uint32_t>(argv.size()));
    std::vector<uint32_t> pointers;
    for (auto it = argv.rbegin(); it != argv.rend(); ++it) {
        if (!*it) {
            pointers.push_back(0);
            continue;
        }
        top -= static_cast<uint32_t>((*it)->size() + 1);
        m.poke(top, {reinterpret_cast<const uint8_t *>((*it)->c_str()), (*it)->size() + 1});
        pointers.push_back(top);
    }
    words.insert(words.end(), pointers.rbegin(), pointers.rend());
    words.push_back(0);
    const uint32_t esp = (top - 4 * static_cast<uint32_t>(words.size())) & ~3u;
    std::vector<uint8_t> block(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) block[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    m.poke(esp, block);

    for (int reg : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                    UC_X86_REG_EDI, UC_X86_REG_EBP})
        m.set_reg(reg, 0);
    m.set_reg(UC_X86_REG_ESP, esp);
    m.set_reg(UC_X86_REG_EIP, image.entry);
    // The x87 unit as the system's kernel hands it to a new process, as FNINIT leaves
    // it: 64-bit precision, rounding to nearest, every exception masked. The emulator
    // starts with a control word of 0, which is 24-bit precision.
    m.set_reg(UC_X86_REG_FPCW, 0x037F);

    uc_hook h;
    uc_engine *uc = m.engine();
    uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(hook_interrupt), p.get(), 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(hook_invalid_memory), p.get(),
                1, 0);
    uc_hook_add(uc, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void *>(hook_invalid_instruction),
                p.get(), 1, 0);
    if (options_.count_instructions)
        uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(hook_count), p.get(), 1, 0);
    return p;
}

RunResult Kernel::run(const std::filesystem::path &path) {
    RunResult result;
    // The image is read before the root is made: one that cannot run leaves nothing
    // behind, and a fifo or a device in its place is refused without waiting on it.
    auto loaded = read_image(path, kStackTop - kStackSize);
    if (const auto *error = std::get_if<ImageError>(&loaded)) {
        result.outcome = Outcome::LoadFailed;
        result.fault_exit_code = error->exit_code;
        result.message = error->reason;
        return result;
    }
    std::string setup_error;
    std::optional<Desktop> loaded_desktop;
    if (options_.desktop) {
        loaded_desktop = load_desktop(*options_.desktop, setup_error);
        if (loaded_desktop) desktop_ = *loaded_desktop;
    } else {
        desktop_ = default_desktop();
    }
    if (setup_error.empty()) root_ = Root::open(options_.root, setup_error);
    if (!setup_error.empty()) {
        result.outcome = Outcome::LoadFailed;
        result.fault_exit_code = kExitNotRunnable;
        result.setup_failed = true;
        result.message = setup_error;
        return result;
    }
    std::string error;
    std::unique_ptr<Process> started =
        start_process(std::get<Image>(loaded), options_.argv, 0, error);
    if (!started) {
        result.outcome = Outcome::LoadFailed;
        result.fault_exit_code = kExitNotRunnable;
        result.message = error;
        return result;
    }
    if (options_.before_start) {
        if (auto refused = options_.before_start()) {
            result.outcome = Outcome::LoadFailed;
            result.fault_exit_code = kExitNotRunnable;
            result.setup_failed = true;
            result.message = std::move(*refused);
            return result;
        }
    }
    Process &first = *started;
    first.image_file = path;
    // Nothing has run yet that could have replaced the file just loaded.
    if (HostFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); file) {
        struct stat st {};
        if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) first.image = std::move(file);
    }
    processes_.push_back(std::move(started));
    started_ = 1;
    for (Watcher *w : options_.watchers) w->process_started(first);

    std::string deadlock;
    const auto deadline = options_.timeout ? std::chrono::steady_clock::now() + *options_.timeout
                                           : std::chrono::steady_clock::time_point::max();
    const End end = schedule(first, deadline, deadlock);

    console_.flush();
    for (const auto &q : processes_) count(*q);
    std::ranges::sort(counted_, {}, &ProcessInstructions::pid);
    for (const ProcessInstructions &c : counted_) result.instructions += c.instructions;
    result.processes = std::move(counted_);
    result.calls = std::move(calls_);
    result.slices_cut = slices_cut_;
    if (end == End::FirstEnded && first.state == Process::State::Exited) {
        result.outcome = Outcome::Exited;
        result.status = first.status;
    } else if (end == End::FirstEnded) {
        result.outcome = Outcome::Faulted;
        result.fault_exit_code = first.fault->exit_code;
        result.message = first.fault->what;
    } else if (end == End::Deadlock) {
        result.outcome = Outcome::Deadlocked;
        result.fault_exit_code = kExitDeadlock;
        result.message = deadlock;
    } else if (end == End::Interrupted) {
        const int signal = options_.stop->signal();
        result.outcome = Outcome::Interrupted;
        result.fault_exit_code = kExitSignalBase + signal;
        result.message = "interrupted by " + signal_name(signal) + " (eip " +
                         hex(first.memory.reg(UC_X86_REG_EIP)) + ")";
    } else {
        result.outcome = Outcome::TimedOut;
        result.fault_exit_code = kExitTimedOut;
        result.message = "still running after " + std::to_string(options_.timeout->count()) +
                         " ms (eip " + hex(first.memory.reg(UC_X86_REG_EIP)) + ")";
    }
    for (Watcher *w : options_.watchers) w->run_ended(first, result);
    // Whatever is still alive ends with the first process, and lets go of all it
    // held before the run reports.
    for (const auto &q : processes_)
        for (Watcher *w : options_.watchers) w->process_ended(*q);
    processes_.clear();
    ended_.clear();
    console_.flush();
    // The file is left as it was, formatting and all, unless the image changed it.
    if (loaded_desktop && desktop_ != *loaded_desktop) {
        std::string error;
        if (!save_desktop(*options_.desktop, desktop_, error)) result.desktop_error = error;
    }
    result.output = console_.captured();
    return result;
}

void Kernel::run_slice(Process &p) {
    AddressSpace &m = p.memory;
    p.stopped = false;
    last_run_pid_ = p.pid;
    const uint32_t eip = m.reg(UC_X86_REG_EIP);
    // A process alone is never cut, and runs without a hook at every block, unless a
    // watcher may pause it from outside (a debugger's interrupt).
    const bool shared = processes_.size() > 1 || paused_from_outside_;
    if (shared != (p.cut_hook != 0)) watch_for_cuts(p, shared);
    clock_->running(m.engine());
    running_ = &p;
    p.cut_at.reset();
    const uc_err err = m.run(eip, kNeverReached);
    running_ = nullptr;
    clock_->running(nullptr);
    // A request the slice ended before reaching is void: the next slice starts afresh.
    clock_->cut();
    const bool cut = p.cut_at.has_value();
    if (cut) m.set_reg(UC_X86_REG_EIP, *p.cut_at);
    slices_cut_ += cut ? 1 : 0;
    if (p.refused) {
        // The engine left eip at the start of the translated block that faulted.
        memory_fault(p, m.reg(UC_X86_REG_EIP));
        return;
    }
    if (p.state != Process::State::Running || p.stopped || cut || timed_out_ || stop_requested() ||
        pausing_)
        return;
    const uint32_t now = m.reg(UC_X86_REG_EIP);
    if (err != UC_ERR_OK) {
        stop(p,
             {Fault::Kind::Emulator, kExitMemoryFault,
              std::string("emulation failed: ") + uc_strerror(err) + " at " + hex(now), now, now});
    } else if (now == kNeverReached) {
        stop(p, {Fault::Kind::Memory, kExitMemoryFault,
                 "memory fault: execution of unmapped address " + hex(kNeverReached) + " at " +
                     hex(kNeverReached),
                 now, now});
    } else if (now == eip) {
        // The engine stopped on its own (a halt, say) where it began: it goes no further.
        stop(p, {Fault::Kind::Halt, kExitTrap, "halted at " + hex(eip), eip, eip});
    }
    // Otherwise it stopped on its own elsewhere; the next slice goes on from there.
}

void Kernel::watch_for_cuts(Process &p, bool on) {
    uc_engine *uc = p.memory.engine();
    if (on) {
        uc_hook_add(uc, &p.cut_hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(hook_block), &p, 1, 0);
    } else {
        uc_hook_del(uc, p.cut_hook);
        p.cut_hook = 0;
    }
    // The hook is compiled into each block as it is translated: the blocks translated
    // so far go, so that every block from now on calls it, or none does. Only
    // executable memory holds blocks; dropping them by range costs far less than
    // flushing the engine's whole cache.
    for (const Mapping &range : p.memory.mappings())
        if ((range.access & kExec) != 0) uc_ctl_remove_cache(uc, range.start, range.end());
}

void Kernel::count(const Process &p) {
    std::string image = p.image_name();
    counted_.push_back({p.pid, image.empty() ? "?" : std::move(image), p.instructions});
}

void Kernel::stop(Process &p, Fault fault) {
    if (p.state != Process::State::Running) return;
    console_.flush();
    p.state = Process::State::Faulted;
    p.fault = std::move(fault);
    for (Watcher *w : options_.watchers) w->faulted(p, *p.fault);
    uc_emu_stop(p.memory.engine());
}

std::optional<int32_t> Kernel::injected_result(uint32_t number) {
    if (options_.injections.empty()) return std::nullopt;
    const uint32_t nth = number < call_counts_.size() ? ++call_counts_[number] : 0;
    for (const Injection &inj : options_.injections) {
        if (inj.service != number) continue;
        if (inj.when == 0 || nth == inj.when || (inj.and_later && nth >= inj.when))
            return inj.retval;
    }
    return std::nullopt;
}

void Kernel::on_interrupt(Process &p, uint32_t number) {
    AddressSpace &m = p.memory;
    if (p.replaying) {
        uc_emu_stop(m.engine());
        return;
    }
    if (number != 0x80) {
        stop_on_interrupt(p, number);
        return;
    }
    // eip too: the emulator has moved it past the trap, to where the call returns. Read
    // straight into their places: gathering them from a scratch array cost a stalled
    // wide load on every call.
    int ids[8] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                  UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_EIP};
    Regs regs{};
    uint32_t return_eip = 0;
    void *ptrs[8] = {&regs.eax, &regs.ebx, &regs.ecx, &regs.edx,
                     &regs.esi, &regs.edi, &regs.ebp, &return_eip};
    uc_reg_read_batch(m.engine(), ids, ptrs, 8);

    const ServiceRow *row = services_.find(regs.eax);
    ServiceCall call{p.pid,    regs.eax, row != nullptr ? row->name : std::string_view("unknown"),
                     regs.eax, regs.ebx, regs.ecx,
                     regs.edx, regs.esi, regs.edi,
                     regs.ebp, 0,        false,
                     {}};
    call.eip = return_eip;
    if (row != nullptr && row->args[0] == ArgKind::SpawnRecord)
        for (uint32_t off = 0; off < QEVOS_SPAWN_RECORD_SIZE; off += 4)
            if (const auto word = m.read_u32(regs.ebx + off)) call.record.push_back(*word);
    for (Watcher *w : options_.watchers) w->service_entered(p, call);
    ServiceResult outcome;
    // Most runs inject nothing, and then the call does not even ask.
    const std::optional<int32_t> injected =
        options_.injections.empty() ? std::nullopt : injected_result(regs.eax);
    if (injected) {
        outcome = ServiceResult::ret(*injected);
        call.injected = true;
    } else if (row == nullptr) {
        outcome = ServiceResult::ret(fail(QEVOS_ENOSYS));
    } else {
        outcome = row->handler(p, regs);
    }
    if (outcome.kind == ServiceResult::Block) {
        p.blocked = Process::Blocked{regs, row, std::move(call), outcome.wait};
        p.resume.done = static_cast<uint32_t>(outcome.value);
        p.stopped = true;
        uc_emu_stop(m.engine());
        return;
    }
    finish_call(p, call, outcome);
}

void Kernel::finish_call(Process &p, ServiceCall &call, const ServiceResult &outcome) {
    AddressSpace &m = p.memory;
    if (outcome.kind == ServiceResult::Exit) {
        p.state = Process::State::Exited;
        p.status = outcome.value;
        for (Watcher *w : options_.watchers) w->service_left(p, call);
        if (options_.record_calls) calls_.push_back(call);
        p.stopped = true;
        uc_emu_stop(m.engine());
        return;
    }
    call.result = outcome.value;
    m.set_reg(UC_X86_REG_EAX, static_cast<uint32_t>(outcome.value));
    for (Watcher *w : options_.watchers) w->service_left(p, call);
    if (options_.record_calls) calls_.push_back(call);
    if (outcome.kind == ServiceResult::Yield) {
        p.stopped = true;
        uc_emu_stop(m.engine());
    }
}

bool Kernel::slice_cut_requested() const { return clock_ != nullptr && clock_->cut_requested(); }

Kernel::~Kernel() = default;

}  // namespace qevos
