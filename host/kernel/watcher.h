// Whoever watches a run from outside the image: the tracer, fault reports, the
// debugger server, the profiler. The kernel tells each watcher what happens to every process
// (started, a service entered and left, a fault at an exact address, ended); a watcher that needs
// more (instructions, blocks, memory accesses) adds hooks of its own to the process's
// engine when the process starts. A watcher that needs a process held still (a
// debugger at a breakpoint) asks Kernel::pause from a hook or from any thread; the
// scheduler then stops the process between two instructions and calls paused() outside
// emulation, where hooks may be added and removed, registers and memory changed.
// The kernel knows nothing of what a watcher makes of it, and a new watcher is a new
// file, not a change to every service.
#pragma once

namespace qevos {

class Process;
struct ServiceCall;
struct Fault;
struct RunResult;

class Watcher {
  public:
    virtual ~Watcher() = default;

    // `p` is loaded and runs its first instruction next.
    virtual void process_started(Process &) {}
    // A service call, before the kernel performs it and once it has its result.
    virtual void service_entered(Process &, const ServiceCall &) {}
    virtual void service_left(Process &, const ServiceCall &) {}
    // `p` stopped on `fault`; its registers are still those it faulted with.
    virtual void faulted(Process &, const Fault &) {}
    // `p` has exited or faulted and is about to be released.
    virtual void process_ended(Process &) {}
    // The run is over, as `result` says: the first process has ended, or the run was
    // stopped (a time-out, a deadlock, a signal). `first` is still loaded; every
    // process still alive then hears process_ended, the first one included.
    virtual void run_ended(Process &, const RunResult &) {}
    // `p` has paused because a watcher asked (Kernel::pause); every watcher hears of it,
    // and those that did not ask return at once. Called on the scheduler's thread with
    // no engine running: nothing else in the run moves until it returns, the time it
    // takes does not count against the run's time-out, and output the image wrote
    // before has been flushed. `p` may have faulted (its registers are those it
    // faulted with) or be waiting in a service call.
    virtual void paused(Process &) {}
    // Whether it may ask from another thread that a process pause (a debugger's
    // interrupt): the kernel then ends every slice asked to end where eip is exact.
    virtual bool pauses_from_outside() const { return false; }
};

}  // namespace qevos
