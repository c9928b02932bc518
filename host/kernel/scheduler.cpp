// The scheduler: one process runs at a time, on the caller's thread, until it waits,
// yields, ends or has its slice cut by the clock; then every waiting call is tried
// again and the next ready process, in pid order after the last one, gets its turn.
#include "scheduler.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "kernel.h"
#include "services.h"

namespace qevos {

using std::chrono::steady_clock;

Clock::Clock(time_point deadline, std::chrono::milliseconds quantum, std::atomic<bool> &timed_out)
    : deadline_(deadline), quantum_(quantum), timed_out_(timed_out), thread_([this] { tick(); }) {}

Clock::~Clock() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
}

void Clock::running(uc_engine *engine) {
    std::lock_guard lock(mutex_);
    engine_ = engine;
    if (engine != nullptr) {
        ++slice_;
        cut_ = false;
    }
}

void Clock::preempting(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (preempting_ == on) return;
        preempting_ = on;
    }
    wake_.notify_all();
}

bool Clock::cut() {
    std::lock_guard lock(mutex_);
    return std::exchange(cut_, false);
}

void Clock::tick() {
    std::unique_lock lock(mutex_);
    while (!done_) {
        const time_point now = steady_clock::now();
        if (now >= deadline_) {
            timed_out_ = true;
            if (engine_ != nullptr) uc_emu_stop(engine_);
            // Stopped again a quantum later: a stop that reaches an engine just before
            // its slice begins is lost.
            wake_.wait_for(lock, quantum_, [this] { return done_; });
            continue;
        }
        const bool preempting = preempting_;
        const uint64_t slice = slice_;
        const time_point until = preempting ? std::min(deadline_, now + quantum_) : deadline_;
        if (wake_.wait_until(lock, until, [&] { return done_ || preempting_ != preempting; }))
            continue;
        // The same slice has run for a whole quantum while others wait their turn.
        if (preempting && engine_ != nullptr && slice_ == slice && until < deadline_) {
            cut_ = true;
            uc_emu_stop(engine_);
        }
    }
}

Kernel::End Kernel::schedule(Process &first, steady_clock::time_point deadline,
                             std::string &deadlock) {
    Clock clock(deadline, kQuantum, timed_out_);
    clock_ = &clock;
    struct Forget {
        Clock *&clock;
        ~Forget() { clock = nullptr; }
    } forget{clock_};
    clock.preempting(processes_.size() > 1);

    bool progressed = false;
    for (;;) {
        if (first.state != Process::State::Running) return End::FirstEnded;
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
        finish_call(p, blocked.row, blocked.call, outcome);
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
        if (w.kind == Wait::Kind::ConsoleInput && console_.reads_host()) console = true;
    }
    if (!timer && !console) return false;
    if (console) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady_clock::now());
        console_.wait_for_input(std::max(left, std::chrono::milliseconds(0)));
    } else {
        std::this_thread::sleep_until(until);
    }
    return true;
}

void Kernel::end_process(Process &p) {
    ended_instructions_ += p.instructions;
    if (options_.trace != nullptr) console_.flush();
    if (p.state == Process::State::Exited)
        tracer_.exited(p.pid, p.status);
    else
        tracer_.faulted(p.pid, p.fault->what, p.fault->exit_code);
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
