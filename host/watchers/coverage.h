// Line coverage: a watcher that counts, for every image a run executes (children
// included), how often each source line and each function of the image's line table
// was reached, and the tracefile that holds those counts by source file, added up over
// runs.
//
// The line table cuts the code into pieces, each compiled from one line; a line's count
// is how often the most often begun of its pieces was begun (a loop's condition counts
// each turn, a call and its return on one line count once), not how many of its
// instructions ran. A function's count is how many times its entry was reached. Both
// are exact: they are counted per translated block, from the pieces and entries that
// begin in it, and a block counts only once it runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "watcher.h"

namespace qevos {

// Line and function counts by source file, as the tracefile format of the usual
// coverage tools holds them (TN, SF, FN, FNDA, FNF, FNH, DA, LF, LH, end_of_record).
struct Tracefile {
    struct Source {
        std::map<int, uint64_t> lines;                    // line -> count
        std::map<std::string, int> function_lines;        // function -> its first line
        std::map<std::string, uint64_t> function_counts;  // function -> count
    };
    std::map<std::string, Source> sources;  // by the source file's path

    // Adds `other`'s counts to these: lines and functions of one file add up.
    void add(const Tracefile &other);
    // The tracefile's text, sources by path and lines in order.
    std::string text() const;
    // The counts of a tracefile's text; nullopt with `error` naming the line and what
    // is wrong with it when it is not one this reader can add to.
    static std::optional<Tracefile> parse(std::string_view text, std::string &error);
};

class Coverage : public Watcher {
  public:
    Coverage();
    ~Coverage() override;
    Coverage(const Coverage &) = delete;
    Coverage &operator=(const Coverage &) = delete;

    void process_started(Process &p) override;
    void faulted(Process &p, const Fault &fault) override;
    void process_ended(Process &p) override;

    // The counts so far: every line and function of the line tables of the images that
    // ran, those never reached with 0.
    Tracefile counts() const;

    struct Image;
    struct Running;

  private:
    std::map<std::filesystem::path, std::unique_ptr<Image>> images_;
    std::map<const Process *, std::unique_ptr<Running>> running_;
};

}  // namespace qevos
