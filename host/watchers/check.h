// The contract check: a watcher that follows the library's entry points through the
// image's symbols and reports each call that steps outside the library's contract,
// at the place in the image's code that made it: a directive the formatters or the
// scanner do not convert, a %s argument that is no string, a sign or too many digits
// for the number parsers, a whole-file stream never closed, the heap exhausted or
// handed a pointer it never gave out, a negative character for fputc, a null pointer
// or overlapping ranges for the memory functions.
//
// Each function the image refers to is found by its symbol and watched by a code hook
// at its entry address, which reads the arguments from the stack; a call whose result
// matters gets a hook at its return address too (fopen; an allocation only where the
// heap's answer cannot be foreseen from its state, near the end of its arena). A call
// the library makes of itself is charged to the image's call that led to it. Each
// problem is reported once per call site, with how often it happened and the backtrace
// of the first time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "watcher.h"

namespace qevos {

class ContractCheck : public Watcher {
  public:
    ContractCheck();
    ~ContractCheck() override;
    ContractCheck(const ContractCheck &) = delete;
    ContractCheck &operator=(const ContractCheck &) = delete;

    void process_started(Process &p) override;
    void process_ended(Process &p) override;
    void run_ended(Process &first, const RunResult &result) override;

    struct Report {
        std::string image;  // the image's name, as the fault report names it
        int pid = 0;        // the first process it happened in
        std::string called;
        uint32_t site = 0;  // the return address of the call
        std::string where;  // " in main (x.c:12)", or " at 0x08049030" without symbols
        std::string place;  // what makes it one place: the source line, or the address
        std::string what;
        std::string instead;
        std::string backtrace;
        uint64_t count = 0;
    };
    const std::vector<Report> &reports() const { return reports_; }
    // Whether any problem was reported.
    bool reported() const { return !reports_.empty(); }
    // Every report, the images that had no symbols, and the summary line: nothing at
    // all when there is nothing to say.
    void write(std::FILE *out) const;

    struct Image;
    struct Running;

  private:
    void finish(Running &r);
    void write_json(std::ostream &out) const;

    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<Image>> images_;  // by device, inode
    std::map<const Process *, std::unique_ptr<Running>> running_;
    std::vector<Report> reports_;
    // By image, place, and the function called with the kind of problem.
    std::map<std::tuple<std::string, std::string, std::string>, size_t> known_;
    std::vector<std::string> without_symbols_;
};

}  // namespace qevos
