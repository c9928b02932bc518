// What a run is asked to do and what it gives back: the options, the calls it recorded
// and its outcome. system/run.h runs an image with them.
#pragma once

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qevos {

class Watcher;

// A scripted result: the matching calls of `service` return `retval` without being
// performed. `when` 0 matches every call; K matches the K-th call, or with
// `and_later` the K-th and every one after it.
struct Injection {
    uint32_t service = 0;
    int32_t retval = 0;
    uint32_t when = 0;
    bool and_later = false;
};

// A request to stop a run from outside it: from another thread, or from a signal
// handler, since request() only stores a number and writes to an eventfd. The run then
// stops the way a time-out stops it (every process stopped and released, unfinished
// file streams discarded, the scratch root removed, output flushed) and ends with
// Outcome::Interrupted. One request object serves one run; only the first request counts.
class StopRequest {
  public:
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest &) = delete;
    StopRequest &operator=(const StopRequest &) = delete;

    // False when the host could not make the eventfd; such an object must not be used.
    bool usable() const { return fd_ >= 0; }
    // Stops the run for the host signal `signal` (1 to 127; other numbers are
    // ignored); its exit status becomes 128 + signal.
    void request(int signal) noexcept;
    // The signal of the first request, 0 before any.
    int signal() const noexcept { return signal_.load(std::memory_order_acquire); }
    // Readable from the first request on, for the run's waits to wake on.
    int fd() const { return fd_; }

  private:
    static_assert(std::atomic<int>::is_always_lock_free);
    std::atomic<int> signal_{0};
    int fd_ = -1;
};

struct RunOptions {
    // argv[0] included; std::nullopt puts a null entry in the vector. The count the
    // image sees is argv.size(), so an empty vector gives a count of 0.
    std::vector<std::optional<std::string>> argv;
    std::vector<Injection> injections;
    // A run still going after this long is stopped (Outcome::TimedOut); without it a
    // run is not limited in time.
    std::optional<std::chrono::milliseconds> timeout;
    // How long a process runs while others are ready to run; tests shorten it to
    // cut many slices in little time.
    std::chrono::milliseconds quantum{10};
    bool count_instructions = false;
    // usleep (service 22) returns at once, without waiting, for tests.
    bool no_sleep = false;
    // Keep every service call in RunResult::calls.
    bool record_calls = true;
    // Collect what the image writes to descriptors 1 and 2 in RunResult::output
    // instead of sending it to host standard output.
    bool capture_output = false;
    // When set, descriptor 0 reads from this text instead of host standard input.
    std::optional<std::string> input;
    // Human-readable trace, one line per call, and JSON lines, one object per call.
    std::ostream *trace = nullptr;
    std::ostream *trace_json = nullptr;
    // Which services the traces and the summary show, a bit per service number;
    // without it every one.
    std::optional<std::bitset<256>> trace_services;
    // Each traced call also says when it began, in seconds since the first instruction,
    // and how long it took: at the start and the end of its line, and as `time` and
    // `duration` in its JSON object.
    bool trace_time = false;
    // When set, a table of the calls per service (count, errors, total and mean time)
    // is written here when the run ends.
    std::ostream *summary = nullptr;
    // The host directory the image sees as `/`; without it an empty scratch
    // directory, removed when the run ends.
    std::optional<std::filesystem::path> root;
    // A desktop file (JSON) loaded before the run and, when the image changed the
    // desktop, replaced with the new state after it; without it the built-in default
    // desktop, kept nowhere. A root or desktop file that cannot be used stops the run
    // before the image starts (Outcome::LoadFailed, kExitNotRunnable).
    std::optional<std::filesystem::path> desktop;
    // When set, a request on it stops the run at once (Outcome::Interrupted).
    const StopRequest *stop = nullptr;
    // Called once the root, the desktop and the image are ready, just before the first
    // instruction runs: the front end opens the files it writes here, so that a run
    // that cannot start leaves them as they were. A message it returns stops the run
    // (Outcome::LoadFailed, setup_failed, kExitNotRunnable).
    std::function<std::optional<std::string>()> before_start;
    // Told what happens to every process of the run (see watcher.h); not owned.
    std::vector<Watcher *> watchers;
};

struct ServiceCall {
    int pid;
    uint32_t number;
    std::string_view name;
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;  // on entry
    int32_t result;
    bool injected;
    // The words of a spawn record the call pointed at, as they were on entry.
    std::vector<uint32_t> record;
    // The address of the instruction after the trap, where the call returns to.
    uint32_t eip = 0;
};

// The outcome of a run is the first process's: processes it started that are still
// alive when it ends are stopped with it.
enum class Outcome { Exited, Faulted, TimedOut, Deadlocked, LoadFailed, Interrupted };

// Exit statuses of `qevos run` besides the image's own.
constexpr int kExitDeadlock = 123;  // every live process waits for another
constexpr int kExitTimedOut = 124;
constexpr int kExitNotRunnable = 126;
constexpr int kExitNoSuchImage = 127;
constexpr int kExitInvalidInstruction = 132;  // 128 + 4
constexpr int kExitTrap = 133;                // 128 + 5: an interrupt other than 0x80
constexpr int kExitDivideError = 136;         // 128 + 8
constexpr int kExitMemoryFault = 139;         // 128 + 11
// A run stopped by a StopRequest for signal N ends with 128 + N: 130 for SIGINT.
constexpr int kExitSignalBase = 128;
// The image ran, but its changed desktop could not be written back to the file.
constexpr int kExitDesktopNotSaved = 125;

// What one process of a run executed, with RunOptions::count_instructions.
struct ProcessInstructions {
    int pid;
    std::string image;  // the last component of the image file's name
    uint64_t instructions;
};

struct RunResult {
    Outcome outcome = Outcome::LoadFailed;
    int32_t status = 0;       // the image's full 32-bit exit status (Outcome::Exited)
    int fault_exit_code = 0;  // for the other outcomes
    std::string message;      // what went wrong, for the other outcomes
    std::string output;       // with RunOptions::capture_output
    std::vector<ServiceCall> calls;
    // With RunOptions::count_instructions: every process's of the run, added up, and
    // each process's own, in pid order.
    uint64_t instructions = 0;
    std::vector<ProcessInstructions> processes;
    // How many slices the clock cut because another process was ready to run.
    uint64_t slices_cut = 0;
    // The root or the desktop file was refused (Outcome::LoadFailed): the message
    // names that file, not the image.
    bool setup_failed = false;
    // Set when the changed desktop could not be written back to RunOptions::desktop.
    std::optional<std::string> desktop_error;

    // What `qevos run` exits with: the low 8 bits of the image's status, or the
    // documented code of the fault, time-out, interruption or load failure.
    int exit_code() const {
        return outcome == Outcome::Exited ? static_cast<int>(static_cast<uint32_t>(status) & 0xFF)
                                          : fault_exit_code;
    }
};

}  // namespace qevos
