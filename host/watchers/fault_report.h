// What `qevos run` says of a process that faulted or smashed its stack: where, in
// which function and at which source line, its registers, and a backtrace read from
// the image file's symbols and unwind tables.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "symbols.h"
#include "unwind.h"
#include "watcher.h"

namespace qevos {

class AddressSpace;

// The places and backtraces of a report, shared by the watchers that report on a
// process (the fault report, the contract check).
//
// What a developer reads next to an address, innermost first: " in f (f.c:12)" or
// " in f", then, where f was inlined into g, " in g (g.c:30)"; nothing without
// symbols. A return address is looked up one byte back, at its call.
std::vector<std::string> places(const Symbols &symbols, uint32_t pc, bool return_address);
// The innermost of them, or "".
std::string place(const Symbols &symbols, uint32_t pc, bool return_address);
// The registers of `m`'s engine, with `eip` for the instruction pointer.
UnwindRegs registers_of(const AddressSpace &m, uint32_t eip);
bool in_code(const AddressSpace &m, uint32_t address);
// "backtrace, innermost first:" and one line per frame (and per inlined call).
std::string backtrace_lines(const Symbols &symbols, const std::vector<StackFrame> &frames);

class FaultReport : public Watcher {
  public:
    struct Report {
        // " in key_matches (find.c:12)", appended to the fault's line; may be empty.
        std::string where;
        // The registers and the backtrace, lines ending in a newline.
        std::string details;
        // For a process that ended through the stack protector: "stack smashing
        // detected in f (x.c:3)", the function whose frame was overwritten.
        std::optional<std::string> smashed;
    };

    void faulted(Process &p, const Fault &fault) override;
    void service_entered(Process &p, const ServiceCall &call) override;

    // The report of the process `pid`, when it faulted or smashed its stack.
    const Report *report(int pid) const;

  private:
    std::map<int, Report> reports_;
    // Every process asks at its exit whether the stack protector ended it: each image
    // file's symbols are read once.
    std::map<std::pair<uint64_t, uint64_t>, Symbols> symbols_;  // by device and inode
};

}  // namespace qevos
