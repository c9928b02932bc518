// The tracer: one line per service call, written like a call in C,
//     write(1, "unpaint: failed to clear focused background", 43) = 43
// and, for programs, one JSON object per call with the registers on entry.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fault.h"
#include "run_options.h"
#include "watcher.h"

namespace qevos {

class AddressSpace;
struct ServiceRow;
class ServiceTable;

// Strings and buffers are shown up to this many bytes, then "...".
constexpr size_t kTraceStringLimit = 64;

// A watcher of every process's calls. The text trace is kept in step with what the
// image writes: the console is flushed before each line. Options choose the services
// shown, add times, and ask for a summary of the calls at the end.
class Tracer final : public Watcher {
  public:
    explicit Tracer(const RunOptions &options);
    bool active() const { return text_ != nullptr || json_ != nullptr || summary_ != nullptr; }

    void process_started(Process &p) override;
    void service_entered(Process &p, const ServiceCall &call) override;
    void service_left(Process &p, const ServiceCall &call) override;
    void process_ended(Process &p) override;
    void run_ended(Process &first, const RunResult &result) override;

  private:
    using Clock = std::chrono::steady_clock;
    // When a call began and how long it took, for the times of its line.
    struct Timing {
        Clock::duration began{}, took{};
    };
    // What the summary adds up for one service.
    struct Tally {
        uint64_t calls = 0, errors = 0;
        Clock::duration time{};
    };

    bool shown(uint32_t number) const { return !only_ || only_->test(number & 0xFF); }
    void flush_console(Process &p);
    void call(const ServiceRow *row, const ServiceCall &call, const AddressSpace &memory,
              const Timing &t);
    void exit_call(const ServiceCall &call, const Timing &t);
    void exited(int pid, int32_t status);
    void faulted(int pid, const std::string &what, int exit_code,
                 std::optional<FaultPlace> place = std::nullopt);
    void timed_out(int pid, const std::string &what);
    void interrupted(int pid, const std::string &what, int signal);
    // "0.001234 " before a line, and the same time as a JSON field.
    std::string time_prefix(Clock::duration since_start) const;
    std::string json_time(Clock::duration since_start) const;
    Clock::duration elapsed() const;
    void write_summary(const ServiceTable &services) const;

    std::ostream *text_;
    std::ostream *json_;
    std::ostream *summary_;
    std::optional<std::bitset<256>> only_;
    bool times_;
    // The run's clock starts at the first process's first instruction.
    std::optional<Clock::time_point> start_;
    // The time each process's call in progress entered, by pid.
    std::unordered_map<int, Clock::time_point> entered_;
    std::array<Tally, 256> tallies_{};
    // Processes still alive when the run ends are released without a line of their own.
    bool run_over_ = false;
};

std::string escape_bytes(const std::string &bytes, size_t limit);
// `s` as a JSON string, quotes included; a byte outside printable ASCII is written as
// the code point of its value, so that any bytes give valid JSON.
void json_string(std::ostream &out, std::string_view s);

}  // namespace qevos
