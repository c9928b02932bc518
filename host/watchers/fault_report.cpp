#include "fault_report.h"

#include <qevos/abi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "hex.h"
#include "kernel.h"
#include "symbols.h"
#include "unwind.h"

namespace qevos {
namespace {

// The library's abort(): it ends the process with _exit(1).
constexpr std::string_view kAbort = "abort";
// The function a smashed frame calls; it ends the process through abort.
constexpr std::string_view kStackCheckFail = "__stack_chk_fail";

// The library's routines that end the process through abort() on their caller's
// behalf, by the start of their readable names, and what that ending means. Their
// frames are left out: the report names the code that called them.
struct AbortingRoutine {
    std::string_view name;
    const char *says;
};
constexpr AbortingRoutine kAbortingRoutines[] = {
    {"operator new", "out of memory: new failed"},
    {"(anonymous namespace)::allocate_or_abort", "out of memory: new failed"},
    {"__cxa_pure_virtual", "pure virtual function called"},
};

const AbortingRoutine *aborting_routine(const Symbols &symbols, uint32_t return_address) {
    const auto function = symbols.function_at(return_address - 1);
    if (!function) return nullptr;
    for (const AbortingRoutine &r : kAbortingRoutines)
        if (function->name.starts_with(r.name)) return &r;
    return nullptr;
}

// Whether frame `i` of a backtrace lies in `f`; return addresses are looked up at
// their call, which may end the function.
bool frame_in(const std::vector<StackFrame> &frames, size_t i, const Symbols::Function &f) {
    const uint32_t at = i == 0 ? frames[i].pc : frames[i].pc - 1;
    return at - f.start < f.size;
}

std::string line_text(const std::optional<Symbols::Line> &line) {
    return line ? " (" + line->file + ":" + std::to_string(line->line) + ")" : "";
}

}  // namespace

std::vector<std::string> places(const Symbols &symbols, uint32_t pc, bool return_address) {
    const uint32_t at = return_address ? pc - 1 : pc;
    const auto function = symbols.function_at(at);
    if (!function) return {};
    std::vector<std::string> out;
    std::optional<Symbols::Line> line = symbols.line_at(at);
    for (const Symbols::Inlined &call : symbols.inlined_at(at)) {
        out.push_back(" in " + call.function + line_text(line));
        line = call.call;
    }
    out.push_back(" in " + function->name + line_text(line));
    return out;
}

std::string place(const Symbols &symbols, uint32_t pc, bool return_address) {
    const auto all = places(symbols, pc, return_address);
    return all.empty() ? "" : all.front();
}

UnwindRegs registers_of(const AddressSpace &m, uint32_t eip) {
    UnwindRegs r{};
    constexpr int kIds[] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                            UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
    for (int i = 0; i < 8; ++i) r[i] = m.reg(kIds[i]);
    r[kEip] = eip;
    return r;
}

namespace {

std::string register_lines(const AddressSpace &m, uint32_t eip) {
    struct Row {
        const char *name;
        int id;
    };
    constexpr Row kRows[] = {{"eax", UC_X86_REG_EAX}, {"ebx", UC_X86_REG_EBX},
                             {"ecx", UC_X86_REG_ECX}, {"edx", UC_X86_REG_EDX},
                             {"esi", UC_X86_REG_ESI}, {"edi", UC_X86_REG_EDI},
                             {"ebp", UC_X86_REG_EBP}, {"esp", UC_X86_REG_ESP}};
    std::string s;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        s += "  " + std::string(kRows[i].name) + " " + hex(m.reg(kRows[i].id));
        if (i % 4 == 3) s += "\n";
    }
    s += "  eip " + hex(eip) + "  eflags " + hex(m.reg(UC_X86_REG_EFLAGS)) + "\n";
    return s;
}

}  // namespace

bool in_code(const AddressSpace &m, uint32_t address) { return m.allows(address, 1, kExec); }

std::string backtrace_lines(const Symbols &symbols, const std::vector<StackFrame> &frames) {
    std::string s = "backtrace, innermost first:\n";
    size_t n = 0;
    for (const StackFrame &f : frames) {
        const bool returning = f.found != StackFrame::Found::Registers;
        std::vector<std::string> where = places(symbols, f.pc, returning);
        if (where.empty()) where.push_back(" in ??");
        // A call the compiler inlined is a frame of the source at the same address.
        for (const std::string &w : where)
            s += "  #" + std::to_string(n++) + " " + hex(f.pc) + w + "\n";
    }
    if (symbols.empty())
        s += "  (the image has no symbol table: it was linked with -s or stripped)\n";
    return s;
}

std::string FaultReport::process_name(const Process &p) {
    const std::string name = p.image_name();
    return (name.empty() ? "" : name + " ") + "(pid " + std::to_string(p.pid) + ")";
}

const FaultReport::DebugInfo &FaultReport::debug_info(const Process &p) {
    // Processes of one image file share it, whatever names they ran under.
    struct stat st {};
    if (!p.image || ::fstat(p.image.get(), &st) != 0) {
        static const DebugInfo none;
        return none;
    }
    const std::pair<uint64_t, uint64_t> file{st.st_dev, st.st_ino};
    auto cached = files_.find(file);
    if (cached == files_.end())
        cached = files_
                     .emplace(file, DebugInfo{Symbols::open(p.image_to_read()),
                                              Unwinder::open(p.image_to_read())})
                     .first;
    return cached->second;
}

void FaultReport::process_started(Process &p) {
    if (first_pid_ == 0) first_pid_ = p.pid;
}

void FaultReport::tell(Process &p, const std::string &what, const Report &report) {
    if (others_ == nullptr || p.pid == first_pid_) return;
    // What the image wrote before it ended comes first.
    p.kernel.console().flush();
    *others_ << "qevos: " << process_name(p) << ": " << what << report.where << "\n"
             << report.details << std::flush;
}

void FaultReport::faulted(Process &p, const Fault &fault) {
    const AddressSpace &m = p.memory;
    const DebugInfo &info = debug_info(p);
    const Symbols &symbols = info.symbols;
    auto code = [&](uint32_t a) { return in_code(m, a); };
    Report report;
    report.where = place(symbols, fault.eip, false);
    report.details = register_lines(m, fault.eip);

    UnwindRegs regs = registers_of(m, fault.eip);
    std::vector<StackFrame> frames;
    const uint32_t esp = *regs[kEsp];
    if (!in_code(m, fault.eip)) {
        // Control left the code. A ret pops the address it goes to, which is then
        // still just below the stack pointer; a call pushes its return address.
        frames.push_back({fault.eip, StackFrame::Found::Registers});
        const auto popped = esp >= 4 ? m.read_u32(esp - 4) : std::nullopt;
        const auto pushed = m.read_u32(esp);
        if (popped && *popped == fault.eip) {
            report.where = " (a return address was overwritten)";
            report.details += "a function returned to " + hex(fault.eip) +
                              ": the return address in its frame (at " + hex(esp - 4) +
                              ") was overwritten, by a write past the end of a local array, say\n";
        } else if (pushed && code(*pushed)) {
            regs[kEip] = *pushed;
            regs[kEsp] = esp + 4;
            auto callers = info.unwinder.backtrace(regs, m, code);
            // Each of them, the first too, is a return address.
            for (StackFrame &f : callers) f.found = StackFrame::Found::Table;
            frames.insert(frames.end(), callers.begin(), callers.end());
            report.where = " (called through a bad function pointer)";
        }
    } else {
        frames = info.unwinder.backtrace(regs, m, code);
    }
    report.details += backtrace_lines(symbols, frames);
    tell(p, fault.what, report);
    reports_[p.pid] = std::move(report);
}

void FaultReport::service_entered(Process &p, const ServiceCall &call) {
    if (call.number != QEVOS_SYS_EXIT || reports_.contains(p.pid)) return;
    const DebugInfo &info = debug_info(p);
    const Symbols &symbols = info.symbols;
    const auto abort = symbols.function_named(kAbort);
    if (!abort) return;
    const AddressSpace &m = p.memory;
    auto code = [&](uint32_t a) { return in_code(m, a); };
    // The eip of the int 0x80 that asks for the exit, two bytes back, in _exit; the
    // frame that called it is abort's when abort ended the process. Only then is the
    // whole stack walked.
    const UnwindRegs regs = registers_of(m, m.reg(UC_X86_REG_EIP) - 2);
    if (const auto two = info.unwinder.backtrace(regs, m, code, 2);
        two.size() < 2 || !frame_in(two, 1, *abort))
        return;
    const auto frames = info.unwinder.backtrace(regs, m, code);
    // From the frame that called abort outward, past the library's routines that
    // call it for their callers; a smashed frame is the one that called the check.
    size_t from = 2;
    std::string what = "abort() called";
    const auto check = symbols.function_named(kStackCheckFail);
    if (check && frames.size() > 2 && frame_in(frames, 2, *check)) {
        from = 3;
        what = "stack smashing detected";
    } else {
        while (from < frames.size()) {
            const AbortingRoutine *routine = aborting_routine(symbols, frames[from].pc);
            if (routine == nullptr) break;
            what = routine->says;
            ++from;
        }
    }
    Report report;
    if (from < frames.size()) {
        const std::string where = place(symbols, frames[from].pc, true);
        what += where.empty() ? " at " + hex(frames[from].pc) : where;
    }
    report.aborted = what;
    const auto callers =
        frames.begin() + static_cast<std::ptrdiff_t>(std::min(from, frames.size()));
    report.details = backtrace_lines(symbols, std::vector<StackFrame>(callers, frames.end()));
    tell(p, what, report);
    reports_[p.pid] = std::move(report);
}

namespace {

// Where a process stopped from outside was: the instruction it runs next; for one
// that waits in a service call, the call of the library's function it waits in, and
// what for. The frames start at the instruction or at the call's int 0x80.
struct Whereabouts {
    uint32_t pc;
    std::string where;
    std::vector<StackFrame> frames;
};

template <class DebugInfo>
Whereabouts whereabouts(const DebugInfo &info, const Process &p) {
    const AddressSpace &m = p.memory;
    const uint32_t eip = m.reg(UC_X86_REG_EIP);
    const uint32_t at = p.blocked ? eip - 2 : eip;
    Whereabouts w{
        at, place(info.symbols, at, false),
        info.unwinder.backtrace(registers_of(m, at), m, [&](uint32_t a) { return in_code(m, a); })};
    if (!p.blocked) return w;
    if (w.frames.size() > 1) {
        w.pc = w.frames[1].pc;
        w.where = place(info.symbols, w.pc, true);
    }
    w.where +=
        ", waiting in " + std::string(p.blocked->call.name) + " (for " + p.blocked->wait.what + ")";
    return w;
}

}  // namespace

void FaultReport::run_ended(Process &first, const RunResult &result) {
    if (result.outcome != Outcome::TimedOut && result.outcome != Outcome::Interrupted) return;
    stopped_from_outside_ = true;
    const DebugInfo &info = debug_info(first);
    const Whereabouts w = whereabouts(info, first);
    Report report;
    report.where = w.where;
    report.details = backtrace_lines(info.symbols, w.frames);
    reports_[first.pid] = std::move(report);
}

void FaultReport::process_ended(Process &p) {
    if (!stopped_from_outside_ || p.pid == first_pid_ || p.state != Process::State::Running) return;
    const Whereabouts w = whereabouts(debug_info(p), p);
    still_running_.push_back(process_name(p) + " at " + hex(w.pc) + w.where);
}

const FaultReport::Report *FaultReport::report(int pid) const {
    const auto it = reports_.find(pid);
    return it == reports_.end() ? nullptr : &it->second;
}

}  // namespace qevos
