// The instruction profiler: a watcher that counts every instruction each process
// executes, by address, and follows calls and returns to know what each call cost in
// all (the callee and everything it called). Processes that run the same image file
// add up into one profile of that image, since their code and symbols are the same;
// each image of the run is an object of its own in the output.
//
// The profile is written in the call-graph profile format that the usual annotation
// tools and viewers read: one cost line per instruction with its address and source
// line, grouped by function and file, and one call record per call site and callee
// with how often it was made and what it cost inclusively.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "watcher.h"

namespace qevos {

class Profiler : public Watcher {
  public:
    Profiler();
    ~Profiler() override;
    Profiler(const Profiler &) = delete;
    Profiler &operator=(const Profiler &) = delete;

    void process_started(Process &p) override;
    void process_ended(Process &p) override;

    // Every instruction counted so far, by every process: what the kernel's own count
    // gives for the same run.
    uint64_t total() const;
    // The profile of everything counted so far. `command` is the run's command line,
    // as the viewers show it.
    void write(std::ostream &out, const std::string &command) const;

    struct Image;
    struct Running;

  private:
    std::map<std::filesystem::path, std::unique_ptr<Image>> images_;
    std::map<const Process *, std::unique_ptr<Running>> running_;
};

}  // namespace qevos
