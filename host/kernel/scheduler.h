// The run's clock, on a thread of its own. The scheduler runs one process at a time
// on the calling thread; the clock stops that process's engine from outside when the
// run's deadline passes and, while other processes are alive, when it has run for a
// whole quantum, so that a process that never waits cannot starve the others. A run
// of one process only ever hears from the clock at its deadline.
#pragma once

#include <unicorn/unicorn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qevos {

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    Clock(time_point deadline, std::chrono::milliseconds quantum, std::atomic<bool> &timed_out);
    ~Clock();
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    // A slice begins on `engine`, or (null) the last one has ended.
    void running(uc_engine *engine);
    // Whether to cut slices at all: only while more than one process is alive.
    void preempting(bool on);
    // True once: the clock stopped the slice that has just ended.
    bool cut();

  private:
    void tick();

    const time_point deadline_;
    const std::chrono::milliseconds quantum_;
    std::atomic<bool> &timed_out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    uc_engine *engine_ = nullptr;
    uint64_t slice_ = 0;
    bool cut_ = false;
    bool preempting_ = false;
    bool done_ = false;
    std::jthread thread_;  // last: joins before the members it uses go
};

}  // namespace qevos
