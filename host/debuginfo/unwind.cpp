#include "unwind.h"

#include <dwarf.h>
#include <elfutils/libdw.h>

#include <cstdlib>

#include "address_space.h"
#include "elf_file.h"

namespace qevos {

// The file stays open while the unwinder lives: libdw reads the tables lazily, and
// caches what it has read, so one unwinder is for one thread at a time.
struct Unwinder::Tables {
    explicit Tables(const std::filesystem::path &image) : file(image) {
        if (file.dwarf() != nullptr) debug_frame = dwarf_getcfi(file.dwarf());
        if (file.elf() != nullptr) eh_frame = dwarf_getcfi_elf(file.elf());
    }
    ~Tables() {
        if (eh_frame != nullptr) dwarf_cfi_end(eh_frame);
    }
    Tables(const Tables &) = delete;
    Tables &operator=(const Tables &) = delete;
    ElfFile file;
    Dwarf_CFI *debug_frame = nullptr;  // owned by the file's DWARF handle
    Dwarf_CFI *eh_frame = nullptr;
};

namespace {

// A DWARF expression of the unwind tables, on the stopped process's registers and
// memory; nullopt for what it cannot compute (an operation these tables do not use,
// an unknown register, unreadable memory).
std::optional<uint32_t> evaluate(const Dwarf_Op *ops, size_t count, const UnwindRegs &regs,
                                 const AddressSpace &memory, std::optional<uint32_t> cfa) {
    std::vector<uint32_t> stack;
    auto reg = [&](uint64_t n) -> std::optional<uint32_t> {
        return n < kUnwindRegs ? regs[n] : std::nullopt;
    };
    for (size_t i = 0; i < count; ++i) {
        const Dwarf_Op &op = ops[i];
        const uint8_t atom = op.atom;
        if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31) {
            const auto r = reg(atom - DW_OP_breg0);
            if (!r) return std::nullopt;
            stack.push_back(*r + static_cast<uint32_t>(op.number));
        } else if (atom == DW_OP_bregx) {
            const auto r = reg(op.number);
            if (!r) return std::nullopt;
            stack.push_back(*r + static_cast<uint32_t>(op.number2));
        } else if (atom >= DW_OP_reg0 && atom <= DW_OP_reg31) {
            const auto r = reg(atom - DW_OP_reg0);
            if (!r) return std::nullopt;
            stack.push_back(*r);
        } else if (atom >= DW_OP_lit0 && atom <= DW_OP_lit31) {
            stack.push_back(atom - DW_OP_lit0);
        } else if (atom == DW_OP_call_frame_cfa) {
            if (!cfa) return std::nullopt;
            stack.push_back(*cfa);
        } else if (atom == DW_OP_const1u || atom == DW_OP_const1s || atom == DW_OP_const2u ||
                   atom == DW_OP_const2s || atom == DW_OP_const4u || atom == DW_OP_const4s ||
                   atom == DW_OP_constu || atom == DW_OP_consts) {
            stack.push_back(static_cast<uint32_t>(op.number));
        } else if (atom == DW_OP_plus_uconst) {
            if (stack.empty()) return std::nullopt;
            stack.back() += static_cast<uint32_t>(op.number);
        } else if (atom == DW_OP_deref) {
            if (stack.empty()) return std::nullopt;
            const auto v = memory.read_u32(stack.back());
            if (!v) return std::nullopt;
            stack.back() = *v;
        } else if (atom == DW_OP_plus || atom == DW_OP_minus || atom == DW_OP_and) {
            if (stack.size() < 2) return std::nullopt;
            const uint32_t b = stack.back();
            stack.pop_back();
            uint32_t &a = stack.back();
            a = atom == DW_OP_plus ? a + b : atom == DW_OP_minus ? a - b : a & b;
        } else {
            return std::nullopt;
        }
    }
    if (stack.empty()) return std::nullopt;
    return stack.back();
}

bool is_register_location(const Dwarf_Op *ops, size_t count) {
    return count == 1 &&
           ((ops[0].atom >= DW_OP_reg0 && ops[0].atom <= DW_OP_reg31) || ops[0].atom == DW_OP_regx);
}

struct FreeFrame {
    void operator()(Dwarf_Frame *f) const { std::free(f); }
};

}  // namespace

Unwinder::Unwinder() = default;
Unwinder::Unwinder(Unwinder &&) noexcept = default;
Unwinder &Unwinder::operator=(Unwinder &&) noexcept = default;
Unwinder::~Unwinder() = default;

Unwinder Unwinder::open(const std::filesystem::path &image) {
    Unwinder u;
    u.tables_ = std::make_unique<Tables>(image);
    return u;
}

std::optional<std::pair<UnwindRegs, StackFrame::Found>> Unwinder::step(const UnwindRegs &regs,
                                                                       const AddressSpace &memory,
                                                                       bool innermost) const {
    if (!regs[kEip]) return std::nullopt;
    // A return address is the instruction after the call: the call itself, one byte
    // before, is in the frame being left (it may end its function).
    const uint32_t lookup = innermost ? *regs[kEip] : *regs[kEip] - 1;
    std::unique_ptr<Dwarf_Frame, FreeFrame> frame;
    if (tables_ != nullptr) {
        for (Dwarf_CFI *cfi : {tables_->debug_frame, tables_->eh_frame}) {
            Dwarf_Frame *f = nullptr;
            if (cfi != nullptr && dwarf_cfi_addrframe(cfi, lookup, &f) == 0) {
                frame.reset(f);
                break;
            }
        }
    }
    if (frame) {
        Dwarf_Op *ops = nullptr;
        size_t count = 0;
        std::optional<uint32_t> cfa;
        if (dwarf_frame_cfa(frame.get(), &ops, &count) == 0 && count > 0)
            cfa = evaluate(ops, count, regs, memory, std::nullopt);
        if (!cfa) return std::nullopt;
        const int ra = dwarf_frame_info(frame.get(), nullptr, nullptr, nullptr);
        UnwindRegs caller{};
        for (int r = 0; r < kUnwindRegs; ++r) {
            Dwarf_Op mem[3];
            if (dwarf_frame_register(frame.get(), r, mem, &ops, &count) != 0) continue;
            if (count == 0) {
                if (ops == nullptr) caller[r] = regs[r];  // the same as in this frame
                continue;                                 // otherwise lost
            }
            const bool value = ops[count - 1].atom == DW_OP_stack_value;
            const size_t n = value ? count - 1 : count;
            const auto v = evaluate(ops, n, regs, memory, cfa);
            if (!v) continue;
            caller[r] = value || is_register_location(ops, n) ? v : memory.read_u32(*v);
        }
        if (ra >= 0 && ra < kUnwindRegs) caller[kEip] = caller[ra];
        caller[kEsp] = cfa;  // the caller's stack pointer, on i386, by definition
        return std::pair{caller, StackFrame::Found::Table};
    }
    // Without a table: the frame pointer chain of code built to keep one.
    if (!regs[kEbp] || *regs[kEbp] == 0) return std::nullopt;
    const uint32_t ebp = *regs[kEbp];
    const auto saved_ebp = memory.read_u32(ebp);
    const auto ret = memory.read_u32(ebp + 4);
    if (!saved_ebp || !ret) return std::nullopt;
    UnwindRegs caller = regs;
    caller[kEax] = caller[kEcx] = caller[kEdx] = std::nullopt;
    caller[kEbp] = *saved_ebp;
    caller[kEsp] = ebp + 8;
    caller[kEip] = *ret;
    return std::pair{caller, StackFrame::Found::FramePointer};
}

}  // namespace qevos
