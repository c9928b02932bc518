#include "fault_report.h"

#include <qevos/abi.h>
#include <sys/stat.h>

#include <cstdio>

#include "hex.h"
#include "kernel.h"
#include "symbols.h"
#include "unwind.h"

namespace qevos {
namespace {

// The function a smashed frame calls; it ends the process the way abort does.
constexpr std::string_view kStackCheckFail = "__stack_chk_fail";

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

void FaultReport::faulted(Process &p, const Fault &fault) {
    const AddressSpace &m = p.memory;
    const Symbols symbols = Symbols::open(p.image_to_read());
    const Unwinder unwinder = Unwinder::open(p.image_to_read());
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
            auto callers = unwinder.backtrace(regs, m, code);
            // Each of them, the first too, is a return address.
            for (StackFrame &f : callers) f.found = StackFrame::Found::Table;
            frames.insert(frames.end(), callers.begin(), callers.end());
            report.where = " (called through a bad function pointer)";
        }
    } else {
        frames = unwinder.backtrace(regs, m, code);
    }
    report.details += backtrace_lines(symbols, frames);
    reports_[p.pid] = std::move(report);
}

void FaultReport::service_entered(Process &p, const ServiceCall &call) {
    if (call.number != QEVOS_SYS_EXIT || reports_.contains(p.pid)) return;
    // Processes of one image file share its symbols, whatever names they ran under.
    struct stat st {};
    if (!p.image || ::fstat(p.image.get(), &st) != 0) return;
    const std::pair<uint64_t, uint64_t> file{st.st_dev, st.st_ino};
    auto cached = symbols_.find(file);
    if (cached == symbols_.end())
        cached = symbols_.emplace(file, Symbols::open(p.image_to_read())).first;
    const Symbols &symbols = cached->second;
    const auto check = symbols.function_named(kStackCheckFail);
    if (!check) return;
    const AddressSpace &m = p.memory;
    const Unwinder unwinder = Unwinder::open(p.image_to_read());
    auto code = [&](uint32_t a) { return in_code(m, a); };
    // The eip of the int 0x80 that asks for the exit, two bytes back.
    const uint32_t eip = m.reg(UC_X86_REG_EIP) - 2;
    const auto frames = unwinder.backtrace(registers_of(m, eip), m, code);
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        // Return addresses are looked up at their call, which may end the function.
        const uint32_t at = i == 0 ? frames[i].pc : frames[i].pc - 1;
        if (at - check->start >= check->size) continue;
        // The frame that called the check is the one whose guard was overwritten.
        const StackFrame &smashed = frames[i + 1];
        Report report;
        const std::string where = place(symbols, smashed.pc, true);
        report.smashed =
            "stack smashing detected" + (where.empty() ? " at " + hex(smashed.pc) : where);
        report.details =
            backtrace_lines(symbols, std::vector<StackFrame>(frames.begin() + i + 1, frames.end()));
        reports_[p.pid] = std::move(report);
        return;
    }
}

const FaultReport::Report *FaultReport::report(int pid) const {
    const auto it = reports_.find(pid);
    return it == reports_.end() ? nullptr : &it->second;
}

}  // namespace qevos
