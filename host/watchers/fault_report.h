// What `qevos run` says of a process that ended against its will: a fault, abort()
// (a failed `new` among its callers) or a smashed stack, each with the function and
// source line where it happened and a backtrace read from the image file's symbols
// and unwind tables; and, for a run stopped from outside (a time-out, a signal), where
// each process still running was.
//
// The first process's report is the front end's to print once the run is over; every
// other process's is written as the process ends, headed with its image's name and
// its pid, while its parent goes on and learns the status from waitpid.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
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
        // " in key_matches (find.c:12)", appended to the line that says what happened;
        // may be empty.
        std::string where;
        // The registers and the backtrace, lines ending in a newline.
        std::string details;
        // For a process that ended through abort() (status 1), what ended it and where:
        // "abort() called in f (x.c:3)", "out of memory: new failed in f (x.cpp:3)",
        // "stack smashing detected in f (x.c:3)" (the function whose frame was
        // overwritten).
        std::optional<std::string> aborted;
    };

    // The reports of processes other than the first go to `others` (null: nowhere).
    explicit FaultReport(std::ostream *others = nullptr) : others_(others) {}

    void process_started(Process &p) override;
    void faulted(Process &p, const Fault &fault) override;
    void service_entered(Process &p, const ServiceCall &call) override;
    void run_ended(Process &first, const RunResult &result) override;
    void process_ended(Process &p) override;

    // The report of the process `pid`, when it faulted or aborted; for the first
    // process of a run stopped from outside, where it was and its backtrace.
    const Report *report(int pid) const;
    // After a run stopped from outside: one line for each other process still running,
    // "hexdump (pid 2) at 0x08049abc in loop (hexdump.c:7)".
    const std::vector<std::string> &still_running() const { return still_running_; }

    // How a process is named in its report: "hexdump (pid 2)".
    static std::string process_name(const Process &p);

  private:
    struct DebugInfo {
        Symbols symbols;
        Unwinder unwinder;
    };
    // Every process is looked at when it exits: each image file is read once.
    const DebugInfo &debug_info(const Process &p);
    // A process other than the first, reported as it ends.
    void tell(Process &p, const std::string &what, const Report &report);

    std::ostream *others_;
    std::map<int, Report> reports_;
    std::map<std::pair<uint64_t, uint64_t>, DebugInfo> files_;  // by device and inode
    bool stopped_from_outside_ = false;
    int first_pid_ = 0;  // the first process started
    std::vector<std::string> still_running_;
};

}  // namespace qevos
