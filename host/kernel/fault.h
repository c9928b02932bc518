// How a process stops against its will: what happened, the exact instruction, the
// address it touched, and the status the run ends with. The kernel makes a Fault
// (faults.cpp); the watchers report it.
#pragma once

#include <cstdint>
#include <string>

namespace qevos {

struct Fault {
    enum class Kind {
        Memory,
        InvalidInstruction,
        DivideError,
        Breakpoint,
        Interrupt,
        Halt,
        Emulator
    };
    Kind kind;
    int exit_code;
    // "memory fault: write to unmapped address 0x00000000 at 0x08049012"
    std::string what;
    // The instruction that faulted: the int instruction itself for an interrupt.
    uint32_t eip = 0;
    // The address a memory fault touched; the instruction's for the other kinds.
    uint32_t address = 0;
};
// "memory", "invalid-instruction", "divide-error", "breakpoint", "interrupt", "halt",
// "emulator": for the JSON trace and whoever reads it.
const char *fault_kind_name(Fault::Kind kind);

// Where a fault happened, besides the message: the kind ("memory"), the address
// touched and the instruction that faulted.
struct FaultPlace {
    const char *kind;
    uint32_t address;
    uint32_t eip;
};
FaultPlace fault_place(const Fault &fault);

}  // namespace qevos
