// Whoever watches a run from outside the image: fault reports, the debugger server,
// the profiler. The kernel tells each watcher what happens to every process (started,
// a service entered and left, a fault at an exact address, ended); a watcher that needs
// more (instructions, blocks, memory accesses) adds hooks of its own to the process's
// engine when the process starts. The kernel knows nothing of what a watcher makes of
// it, and a new watcher is a new file, not a change to every service.
#pragma once

namespace qevos {

class Process;
struct ServiceCall;
struct Fault;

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
};

}  // namespace qevos
