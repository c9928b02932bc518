// The run's clock, on a thread of its own. The scheduler runs one process at a time
// on the calling thread. While other processes are alive, the clock asks for the
// slice to end once it has run for a whole quantum, so that a process that never
// waits cannot starve the others; a pause asked for from another thread
// (Kernel::pause) is asked of the slice the same way. It stops the engine from
// outside only when the run's deadline passes or a stop is requested from outside. A
// run of one process only ever hears from the clock then. While a watcher holds the
// run paused the clock stands still: that time does not count against the deadline.
// The thread sleeps in poll on an eventfd of its own, the stop request's and the
// pause's, so that a signal handler can wake it without taking a lock.
//
// A cut is only asked for, never made from this thread: an engine stopped from
// outside has not written back the eip of the instructions it ran since its last
// jump out of translated code, and would resume before them and run them again. The
// process's own block hook ends the slice when it sees the request, at the start of a
// block, where eip is exact.
#pragma once

#include <poll.h>
#include <unicorn/unicorn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "descriptors.h"
#include "run_options.h"

namespace qevos {

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    Clock(time_point deadline, std::chrono::milliseconds quantum, std::atomic<bool> &timed_out,
          const StopRequest *stop, const std::atomic<bool> &pausing, int pause_fd);
    ~Clock();
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    // A slice begins on `engine`, or (null) the last one has ended.
    void running(uc_engine *engine);
    // Whether to cut slices at all: only while more than one process is alive.
    void preempting(bool on);
    // Clears a request to cut the slice that has just ended; true when there was one.
    bool cut();
    // While held, the deadline moves on with the time.
    void hold(bool on);
    // Whether the running slice should end now: read by the running engine's hook.
    bool cut_requested() const { return cut_request_.load(std::memory_order_relaxed); }

  private:
    void tick();
    bool stop_requested() const { return stop_ != nullptr && stop_->signal() != 0; }
    // Sleeps with the lock released until `until`, a wake() or, with `watch_stop`, a
    // stop request; true when it woke before `until`.
    bool wait(std::unique_lock<std::mutex> &lock, time_point until, bool watch_stop);
    void wake();

    time_point deadline_;
    const std::chrono::milliseconds quantum_;
    std::atomic<bool> &timed_out_;
    const StopRequest *stop_;
    const std::atomic<bool> &pausing_;
    const int pause_fd_;
    std::mutex mutex_;
    HostFd wake_fd_;
    uc_engine *engine_ = nullptr;
    uint64_t slice_ = 0;
    std::atomic<bool> cut_request_{false};
    bool preempting_ = false;
    bool done_ = false;
    std::optional<time_point> held_since_;
    std::jthread thread_;  // last: joins before the members it uses go
};

// `t` + `d`, or the end of time when that is past it (a run without a time-out).
std::chrono::steady_clock::time_point later(std::chrono::steady_clock::time_point t,
                                            std::chrono::steady_clock::duration d);

// Sleeps until `until` or until one of `fds` is readable (an fd of -1 is left out);
// a signal may end it early. True when it ended before `until`.
bool wait_readable(std::span<pollfd> fds, std::chrono::steady_clock::time_point until);

}  // namespace qevos
