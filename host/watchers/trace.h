// The tracer: one line per service call, written like a call in C,
//     write(1, "unpaint: failed to clear focused background", 43) = 43
// and, for programs, one JSON object per call with the registers on entry.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "fault.h"
#include "run_options.h"
#include "watcher.h"

namespace qevos {

class AddressSpace;
struct ServiceRow;

// Strings and buffers are shown up to this many bytes, then "...".
constexpr size_t kTraceStringLimit = 64;

// A watcher of every process's calls. The text trace is kept in step with what the
// image writes: the console is flushed before each line.
class Tracer final : public Watcher {
  public:
    Tracer(std::ostream *text, std::ostream *json) : text_(text), json_(json) {}
    bool active() const { return text_ != nullptr || json_ != nullptr; }

    void service_left(Process &p, const ServiceCall &call) override;
    void process_ended(Process &p) override;
    void run_ended(Process &first, const RunResult &result) override;

    void call(const ServiceRow *row, const ServiceCall &call, const AddressSpace &memory);
    void exit_call(const ServiceCall &call);
    void exited(int pid, int32_t status);
    void faulted(int pid, const std::string &what, int exit_code,
                 std::optional<FaultPlace> place = std::nullopt);
    void timed_out(int pid, const std::string &what);
    void interrupted(int pid, const std::string &what, int signal);

  private:
    void flush_console(Process &p);

    std::ostream *text_;
    std::ostream *json_;
    // Processes still alive when the run ends are released without a line of their own.
    bool run_over_ = false;
};

std::string escape_bytes(const std::string &bytes, size_t limit);
// `s` as a JSON string, quotes included; a byte outside printable ASCII is written as
// the code point of its value, so that any bytes give valid JSON.
void json_string(std::ostream &out, std::string_view s);

}  // namespace qevos
