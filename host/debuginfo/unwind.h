// Walking an image's stack from a stopped process's registers, with the unwind tables
// the image file keeps (.debug_frame from -g, or .eh_frame), and with frame pointers
// where a function has no table.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qevos {

class AddressSpace;

// The registers an unwinder restores, in the DWARF numbering of i386.
enum UnwindReg { kEax, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi, kEip, kUnwindRegs };
using UnwindRegs = std::array<std::optional<uint32_t>, kUnwindRegs>;

struct StackFrame {
    uint32_t pc;  // the faulting instruction, then return addresses
    enum class Found { Registers, Table, FramePointer } found;
};

class Unwinder {
  public:
    // An image without unwind tables (or unreadable) still unwinds by frame pointers.
    static Unwinder open(const std::filesystem::path &image);
    Unwinder();
    Unwinder(Unwinder &&) noexcept;
    Unwinder &operator=(Unwinder &&) noexcept;
    ~Unwinder();

    // The frames from `regs` outward, innermost first, at most `limit`; the walk ends
    // where neither a table nor a frame pointer leads to a return address in `code`
    // (an address predicate: true for addresses in the image's code).
    template <class InCode>
    std::vector<StackFrame> backtrace(const UnwindRegs &regs, const AddressSpace &memory,
                                      InCode in_code, size_t limit = 64) const {
        std::vector<StackFrame> frames;
        UnwindRegs now = regs;
        if (!now[kEip]) return frames;
        frames.push_back({*now[kEip], StackFrame::Found::Registers});
        while (frames.size() < limit) {
            auto caller = step(now, memory, frames.size() == 1);
            if (!caller || !(*caller).first[kEip] || !in_code(*(*caller).first[kEip])) break;
            // The stack only grows toward lower addresses: an outer frame is above.
            if (!(*caller).first[kEsp] || !now[kEsp] || *(*caller).first[kEsp] <= *now[kEsp]) break;
            now = (*caller).first;
            frames.push_back({*now[kEip], (*caller).second});
        }
        return frames;
    }

    // The caller's registers; nullopt where the walk cannot go on.
    std::optional<std::pair<UnwindRegs, StackFrame::Found>> step(const UnwindRegs &regs,
                                                                 const AddressSpace &memory,
                                                                 bool innermost) const;

  private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

}  // namespace qevos
