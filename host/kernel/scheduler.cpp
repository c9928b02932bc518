// The scheduler: one process runs at a time, on the caller's thread, until it waits,
// yields, ends or has its slice cut by the clock; then every waiting call is tried
// again and the next ready process, in pid order after the last one, gets its turn.
#include "scheduler.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <utility>

#include "kernel.h"
#include "watcher.h"

namespace qevos {

using std::chrono::steady_clock;

bool wait_readable(std::span<pollfd> fds, steady_clock::time_point until) {
    const auto left = std::max(until - steady_clock::now(), steady_clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    return ::ppoll(fds.data(), fds.size(), &timeout, nullptr) != 0;
}

steady_clock::time_point later(steady_clock::time_point t, steady_clock::duration d) {
    return t > steady_clock::time_point::max() - d ? steady_clock::time_point::max() : t + d;
}

Clock::Clock(time_point deadline, std::chrono::milliseconds quantum, std::atomic<bool> &timed_out,
             const StopRequest *stop, const std::atomic<bool> &pausing, int pause_fd)
    : deadline_(deadline),
      quantum_(quantum),
      timed_out_(timed_out),
      stop_(stop),
      pausing_(pausing),
      pause_fd_(pause_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { tick(); }) {}

Clock::~Clock() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake();
}

void Clock::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

bool Clock::wait(std::unique_lock<std::mutex> &lock, time_point until, bool watch_stop) {
    // Without an eventfd of its own the clock looks at its state every quantum.
    if (!wake_fd_) until = std::min(until, steady_clock::now() + quantum_);
    std::array<pollfd, 3> fds{{{wake_fd_.get(), POLLIN, 0},
                               {watch_stop && stop_ != nullptr ? stop_->fd() : -1, POLLIN, 0},
                               {watch_stop ? pause_fd_ : -1, POLLIN, 0}}};
    lock.unlock();
    const bool woke = wait_readable(fds, until);
    if ((fds[0].revents & POLLIN) != 0) {
        uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wake_fd_.get(), &count, sizeof count);
    }
    lock.lock();
    return woke;
}

void Clock::running(uc_engine *engine) {
    std::lock_guard lock(mutex_);
    engine_ = engine;
    if (engine != nullptr) {
        ++slice_;
        cut_request_.store(false, std::memory_order_relaxed);
    }
}

void Clock::preempting(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (preempting_ == on) return;
        preempting_ = on;
    }
    wake();
}

bool Clock::cut() {
    std::lock_guard lock(mutex_);
    return cut_request_.exchange(false, std::memory_order_relaxed);
}

void Clock::hold(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (on == held_since_.has_value()) return;
        if (on)
            held_since_ = steady_clock::now();
        else
            deadline_ = later(deadline_, steady_clock::now() - *std::exchange(held_since_, {}));
    }
    wake();
}

void Clock::tick() {
    std::unique_lock lock(mutex_);
    while (!done_) {
        const time_point now = steady_clock::now();
        const bool stopping = stop_requested();
        if (held_since_ && !stopping) {
            wait(lock, time_point::max(), false);
            continue;
        }
        if (stopping || now >= deadline_) {
            if (!stopping) timed_out_ = true;
            if (engine_ != nullptr) uc_emu_stop(engine_);
            // Stopped again a quantum later: a stop that reaches an engine just before
            // its slice begins is lost.
            wait(lock, now + quantum_, false);
            continue;
        }
        if (pausing_) {
            // Asked of the slice like a cut, so that it ends where eip is exact; asked
            // again a quantum later for a slice that began just after.
            if (engine_ != nullptr) cut_request_.store(true, std::memory_order_relaxed);
            wait(lock, now + quantum_, false);
            continue;
        }
        const bool preempting = preempting_;
        const uint64_t slice = slice_;
        const time_point until = preempting ? std::min(deadline_, now + quantum_) : deadline_;
        // Woken early: the run is ending, the number of processes or a stop request
        // changed what to do.
        if (wait(lock, until, true)) continue;
        // The same slice has run for a whole quantum while others wait their turn.
        if (preempting && engine_ != nullptr && slice_ == slice && until < deadline_)
            cut_request_.store(true, std::memory_order_relaxed);
    }
}

Kernel::End Kernel::schedule(Process &first, steady_clock::time_point deadline,
                             std::string &deadlock) {
    Clock clock(deadline, options_.quantum, timed_out_, options_.stop, pausing_, pause_fd_.get());
    clock_ = &clock;
    struct Forget {
        Clock *&clock;
        ~Forget() { clock = nullptr; }
    } forget{clock_};
    clock.preempting(processes_.size() > 1);

    bool progressed = false;
    for (;;) {
        if (pausing_) take_pauses(deadline);
        if (first.state != Process::State::Running) return End::FirstEnded;
        if (stop_requested()) return End::Interrupted;
        if (timed_out_ || steady_clock::now() >= deadline) {
            timed_out_ = true;
            return End::TimedOut;
        }
        progressed = retry_blocked() || progressed;
        Process *p = next_runnable();
        if (p == nullptr) {
            // A call that finished or moved on may have freed another one: once more.
            if (std::exchange(progressed, false)) continue;
            if (!idle(deadline)) {
                deadlock = describe_deadlock();
                return End::Deadlock;
            }
            continue;
        }
        progressed = false;
        run_slice(*p);
        if (p->state != Process::State::Running && p != &first) end_process(*p);
    }
}

bool Kernel::retry_blocked() {
    bool progressed = false;
    for (const auto &owned : processes_) {
        Process &p = *owned;
        if (!p.blocked) continue;
        ServiceResult outcome;
        if (p.blocked->wait.kind == Wait::Kind::Timer) {
            if (steady_clock::now() < p.blocked->wait.until) continue;
            outcome = ServiceResult::ret(0);
        } else {
            outcome = p.blocked->row->handler(p, p.blocked->regs);
        }
        if (outcome.kind == ServiceResult::Block) {
            progressed = progressed || static_cast<uint32_t>(outcome.value) != p.resume.done;
            p.blocked->wait = outcome.wait;
            p.resume.done = static_cast<uint32_t>(outcome.value);
            continue;
        }
        Process::Blocked blocked = std::move(*p.blocked);
        p.blocked.reset();
        p.resume = {};
        if (outcome.kind == ServiceResult::Yield) outcome.kind = ServiceResult::Return;
        finish_call(p, blocked.call, outcome);
        progressed = true;
    }
    return progressed;
}

Process *Kernel::next_runnable() {
    Process *wrap = nullptr;
    for (const auto &p : processes_) {
        if (p->blocked || p->state != Process::State::Running) continue;
        if (p->pid > last_run_pid_) return p.get();
        if (wrap == nullptr) wrap = p.get();
    }
    return wrap;
}

bool Kernel::idle(steady_clock::time_point deadline) {
    steady_clock::time_point until = deadline;
    bool timer = false, console = false;
    for (const auto &p : processes_) {
        if (!p->blocked) continue;
        const Wait &w = p->blocked->wait;
        if (w.kind == Wait::Kind::Timer) {
            timer = true;
            until = std::min(until, w.until);
        }
        if (w.kind == Wait::Kind::ConsoleInput && console_.input_fd() >= 0) console = true;
    }
    if (!timer && !console) return false;
    // Output goes out before the run waits, for whatever it waits.
    console_.flush();
    std::array<pollfd, 3> fds{{{console ? console_.input_fd() : -1, POLLIN, 0},
                               {options_.stop != nullptr ? options_.stop->fd() : -1, POLLIN, 0},
                               {pause_fd_.get(), POLLIN, 0}}};
    wait_readable(fds, until);
    return true;
}

void Kernel::take_pauses(steady_clock::time_point &deadline) {
    pausing_ = false;
    uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(pause_fd_.get(), &count, sizeof count);
    console_.flush();
    clock_->hold(true);
    const auto since = steady_clock::now();
    // A watcher may end the run while it holds it (a stop request); processes stay as
    // they are until the scheduler looks again.
    for (size_t i = 0; i < processes_.size(); ++i) {
        Process &p = *processes_[i];
        if (!p.pause_requested.exchange(false)) continue;
        for (Watcher *w : options_.watchers) w->paused(p);
    }
    deadline = later(deadline, steady_clock::now() - since);
    clock_->hold(false);
}

void Kernel::end_process(Process &p) {
    for (Watcher *w : options_.watchers) w->process_ended(p);
    count(p);
    if (p.parent != 0) ended_.push_back({p.pid, p.parent, wait_status(p)});
    // Its own children: the ended ones are forgotten, and nobody waits for the others.
    std::erase_if(ended_, [&](const Ended &e) { return e.parent == p.pid; });
    for (const auto &q : processes_)
        if (q->parent == p.pid) q->parent = 0;
    // Its memory, descriptors (pipe readers see the end of the data now) and every
    // other table it held go with it.
    std::erase_if(processes_, [&](const auto &q) { return q.get() == &p; });
    if (clock_ != nullptr) clock_->preempting(processes_.size() > 1);
}

std::string Kernel::describe_deadlock() const {
    std::string text = "deadlock: every process waits for another:";
    const char *sep = " ";
    for (const auto &p : processes_) {
        if (!p->blocked) continue;
        text += sep;
        text += "pid " + std::to_string(p->pid) + " in " + std::string(p->blocked->call.name) +
                " (for " + p->blocked->wait.what + ")";
        sep = ", ";
    }
    return text;
}

}  // namespace qevos
