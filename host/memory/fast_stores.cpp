#include "fast_stores.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstring>

#include "address_space.h"

// The wrapper below leans on the internals of exactly this release; cmake/host.cmake
// checks the library's code as well, this only keeps the headers honest.
static_assert(UC_API_MAJOR == 2 && UC_API_MINOR == 0 && UC_API_PATCH == 1,
              "the TLB fill wrapper was written against emulator library 2.0.1");

namespace qevos {
namespace {

// The address space whose engine runs on this thread. A wrapped function gets no user
// pointer, so this is how the fill learns what the page is for; null outside a run,
// when every fill keeps the library's behaviour.
thread_local const AddressSpace *t_running = nullptr;

// Where the CPU state keeps the guest's CR0, as the fill function itself reads it
// (`testb $0x80, 0x88fb(%r14)`, the top byte's paging bit). Once the guest turns
// paging on, the page an address names is its own page tables' choice, not one of
// the address space's mappings, and nothing is marked.
constexpr std::size_t kCr0Offset = 0x88f8;
constexpr uint32_t kCr0Paging = 0x80000000u;

bool paging_on(const void *cpu) {
    uint32_t cr0 = 0;
    std::memcpy(&cr0, static_cast<const char *>(cpu) + kCr0Offset, sizeof cr0);
    return (cr0 & kCr0Paging) != 0;
}

}  // namespace

FastStores::FastStores(const AddressSpace &memory) : outer_(t_running) { t_running = &memory; }

FastStores::~FastStores() { t_running = outer_; }

}  // namespace qevos

extern "C" {

// The library's own functions: the fill that enters one page in the TLB (after a
// miss; it returns only when the page may be accessed that way, otherwise it raises
// the guest's fault and does not come back), and the one that clears a TLB entry's
// "not dirty" mark for a page when that is its only mark.
bool __real_x86_cpu_tlb_fill_x86_64(void *cpu, uint64_t addr, int size, int access_type,
                                    int mmu_idx, bool probe, uintptr_t retaddr);
void tlb_set_dirty_x86_64(void *cpu, uint64_t addr);

// The linker sends the library's calls of its fill here. The real fill may leave by a
// long jump, so this frame holds nothing that needs destroying.
bool __wrap_x86_cpu_tlb_fill_x86_64(void *cpu, uint64_t addr, int size, int access_type,
                                    int mmu_idx, bool probe, uintptr_t retaddr) {
    const bool filled =
        __real_x86_cpu_tlb_fill_x86_64(cpu, addr, size, access_type, mmu_idx, probe, retaddr);
    const qevos::AddressSpace *memory = qevos::t_running;
    if (filled && memory != nullptr && addr <= UINT32_MAX && !qevos::paging_on(cpu) &&
        memory->plain_data(static_cast<uint32_t>(addr)))
        tlb_set_dirty_x86_64(cpu, addr);
    return filled;
}
}
