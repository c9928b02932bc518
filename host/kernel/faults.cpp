// Faults: what the engine refused, made exact. A refused access is reported once the
// engine has stopped, at the instruction that made it (found by replaying the block);
// an interrupt other than the kernel's and an invalid instruction are reported where
// they happen.
#include <qevos/abi.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "hex.h"
#include "kernel.h"

namespace qevos {
namespace {

const char *access_word(int type) {
    switch (type) {
        case UC_MEM_READ_UNMAPPED:
            return "read from unmapped address";
        case UC_MEM_WRITE_UNMAPPED:
            return "write to unmapped address";
        case UC_MEM_FETCH_UNMAPPED:
            return "execution of unmapped address";
        case UC_MEM_WRITE_PROT:
            return "write to read-only address";
        case UC_MEM_READ_PROT:
            return "read from unreadable address";
        case UC_MEM_FETCH_PROT:
            return "execution of non-executable address";
        default:
            return "invalid access to address";
    }
}

// The fault of an interrupt other than the kernel's. The engine has moved eip past
// an int instruction (int3, int n), while for a processor exception it still points
// at the instruction: the bytes before eip tell which.
Fault interrupt_fault(const AddressSpace &m, uint32_t number) {
    const uint32_t eip = m.reg(UC_X86_REG_EIP);
    uint8_t before[2] = {0, 0};
    const bool readable = eip >= 2 && m.read(eip - 2, before);
    if (number == 0)
        return {Fault::Kind::DivideError, kExitDivideError, "divide error at " + hex(eip), eip,
                eip};
    uint32_t at = eip;
    if (readable && number == 3 && before[1] == 0xCC)
        at = eip - 1;
    else if (readable && before[0] == 0xCD && before[1] == number)
        at = eip - 2;
    if (number == 3)
        return {Fault::Kind::Breakpoint, kExitTrap, "breakpoint (interrupt 03) at " + hex(at), at,
                at};
    char n[12];
    std::snprintf(n, sizeof n, "%02x", number);
    return {Fault::Kind::Interrupt, kExitTrap, std::string("interrupt ") + n + " at " + hex(at), at,
            at};
}

}  // namespace

namespace {

// What one replayed instruction did: its length, the access it was refused, and the
// bytes its stores replaced, to be put back.
struct Replay {
    uint32_t size = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> overwritten;
};

void replay_step(uc_engine *, uint64_t, uint32_t size, void *user) {
    static_cast<Replay *>(user)->size = size;
}

void replay_store(uc_engine *uc, uc_mem_type, uint64_t address, int size, int64_t, void *user) {
    std::vector<uint8_t> old(static_cast<size_t>(size));
    if (uc_mem_read(uc, address, old.data(), old.size()) == UC_ERR_OK)
        static_cast<Replay *>(user)->overwritten.emplace_back(static_cast<uint32_t>(address),
                                                              std::move(old));
}

// The engine checks accesses in code translated for speed and, on a refusal, leaves
// eip at the start of the block; the registers and memory are those the faulting
// instruction met. Each instruction of the block is run once more, alone, from
// exactly that state, and undone: the first that is refused the same access is the
// one that faulted. An earlier instruction is taken for it only when, from the
// faulting state, it makes the very same access: the same kind of access through the
// same register and offset, as in p->next->next, where the two loads are one line.
// The engine keeps the count-limiting hook this leaves behind: the process does not
// run again, and dropping the hook would flush every translation.
uint32_t find_faulting_instruction(Process &p, uint32_t block) {
    uc_engine *uc = p.memory.engine();
    uc_tb tb{};
    if (uc_ctl_request_cache(uc, block, &tb) != UC_ERR_OK || tb.icount <= 1) return block;
    const Process::RefusedAccess wanted = *p.refused;
    uc_context *saved = nullptr;
    if (uc_context_alloc(uc, &saved) != UC_ERR_OK) return block;
    uc_context_save(uc, saved);
    const uint64_t instructions = p.instructions;
    Replay replay;
    uc_hook step, store;
    uc_hook_add(uc, &step, UC_HOOK_CODE, reinterpret_cast<void *>(replay_step), &replay, block,
                block + tb.size - 1);
    uc_hook_add(uc, &store, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(replay_store), &replay, 1,
                0);
    // The block as translated calls neither hook: it is translated again. (Flushing
    // every translation would cost the engine a second.)
    uc_ctl_remove_cache(uc, block, block + tb.size);
    p.replaying = true;
    uint32_t found = block;
    uint32_t at = block;
    for (int i = 0; i < tb.icount && at < block + tb.size; ++i) {
        uc_context_restore(uc, saved);
        p.refused.reset();
        replay.size = 0;
        uc_emu_start(uc, at, kNeverReached, 0, 1);
        for (auto it = replay.overwritten.rbegin(); it != replay.overwritten.rend(); ++it)
            uc_mem_write(uc, it->first, it->second.data(), it->second.size());
        replay.overwritten.clear();
        if (p.refused && p.refused->type == wanted.type && p.refused->address == wanted.address) {
            found = at;
            break;
        }
        if (replay.size == 0) break;
        at += replay.size;
    }
    p.replaying = false;
    uc_hook_del(uc, step);
    uc_hook_del(uc, store);
    uc_ctl_remove_cache(uc, block, block + tb.size);
    uc_context_restore(uc, saved);
    uc_context_free(saved);
    p.instructions = instructions;
    p.refused = wanted;
    return found;
}

}  // namespace

void Kernel::memory_fault(Process &p, uint32_t block_start) {
    const Process::RefusedAccess refused = *p.refused;
    // A fetch faults where it lands: that address is the instruction's own.
    const bool fetch = refused.type == UC_MEM_FETCH_UNMAPPED || refused.type == UC_MEM_FETCH_PROT;
    const uint32_t eip = fetch ? refused.address : find_faulting_instruction(p, block_start);
    p.memory.set_reg(UC_X86_REG_EIP, eip);
    p.refused.reset();
    stop(p, {Fault::Kind::Memory, kExitMemoryFault,
             std::string("memory fault: ") + access_word(refused.type) + " " +
                 hex(refused.address) + " at " + hex(eip),
             eip, refused.address});
}

void Kernel::on_invalid_memory(Process &p, int type, uint64_t address, int) {
    // Reported once the engine has stopped and the instruction is known.
    if (!p.refused) p.refused = Process::RefusedAccess{type, static_cast<uint32_t>(address)};
}

void Kernel::on_invalid_instruction(Process &p) {
    if (p.replaying) return;
    const uint32_t eip = p.memory.reg(UC_X86_REG_EIP);
    stop(p, {Fault::Kind::InvalidInstruction, kExitInvalidInstruction,
             "invalid instruction at " + hex(eip), eip, eip});
}

void Kernel::stop_on_interrupt(Process &p, uint32_t number) {
    stop(p, interrupt_fault(p.memory, number));
}

FaultPlace fault_place(const Fault &fault) {
    return {fault_kind_name(fault.kind), fault.address, fault.eip};
}

const char *fault_kind_name(Fault::Kind kind) {
    static constexpr const char *kNames[] = {"memory",     "invalid-instruction", "divide-error",
                                             "breakpoint", "interrupt",           "halt",
                                             "emulator"};
    return kNames[static_cast<int>(kind)];
}

}  // namespace qevos
