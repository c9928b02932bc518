// A debugger server: one process of a run, served over TCP in the GDB remote serial
// protocol (gdb_protocol.h), so that gdb (`target remote HOST:PORT`) sees an i386 target
// with registers, memory, breakpoints, single steps, watchpoints and signals.
//
// It is a watcher. The process it serves is the first one, or the first started from
// an image file of a chosen name (choose_image). When the first process starts, the
// server waits for gdb to connect and holds the run until gdb lets it go on. Until
// the chosen process starts, gdb sees it stopped with every register 0 and no
// memory; the breakpoints and watchpoints gdb sets meanwhile are kept, and the run
// goes on when gdb continues. When the process starts they become its hooks, and a
// step asked for meanwhile stops it before its first instruction; if it never starts,
// gdb hears how the run ended. Breakpoints and
// watchpoints are engine hooks, never patches of the image's code: a breakpoint is a
// code hook ranged to its address, a step or a watchpoint hit stops at the next
// instruction through a code hook over all addresses (present only while a step or a
// watchpoint needs it), and a watchpoint is a memory hook ranged to its bytes. A hook
// asks the kernel to pause; the packet loop runs in paused(), outside emulation. While
// the process runs, a reader thread watches the connection for gdb's interrupt byte.
//
// Only that process is debugged. The others run untouched and are not shown to gdb;
// while gdb holds its process stopped, nothing in the run moves.
#pragma once

#include <unicorn/unicorn.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gdb_protocol.h"
#include "run_options.h"
#include "watcher.h"

namespace qevos {

class GdbServer final : public Watcher {
  public:
    // Listens at `address`; null and `error` when it cannot. `stop` ends the run when
    // gdb kills the process or goes away, and a request on it ends a wait for gdb.
    static std::unique_ptr<GdbServer> listen(const GdbAddress &address, StopRequest &stop,
                                             std::string &error);
    ~GdbServer() override;
    GdbServer(const GdbServer &) = delete;
    GdbServer &operator=(const GdbServer &) = delete;

    // "127.0.0.1:1234": where it listens, with the port the system chose for port 0.
    const std::string &where() const { return gdb_->where(); }
    // Serve the first process started from an image file whose last path component
    // is `name`, the first process included, rather than the first process.
    void choose_image(std::string name) { image_ = std::move(name); }

    void process_started(Process &p) override;
    void run_ended(Process &first, const RunResult &result) override;
    void faulted(Process &p, const Fault &fault) override;
    void process_ended(Process &p) override;
    void paused(Process &p) override;
    bool pauses_from_outside() const override { return true; }

    // From the engine's hooks, on the scheduler's thread.
    void on_break(uint64_t address);
    void on_every(uint64_t address);
    void on_memory(int type, uint64_t address, int size);

  private:
    GdbServer(std::unique_ptr<GdbConnection> gdb, StopRequest &stop);

    enum class WatchKind { Write = 2, Read = 3, Access = 4 };
    struct Watch {
        uint32_t addr;
        uint32_t len;
        WatchKind kind;
        uc_hook hook;  // 0 before the process starts
    };
    struct Break {
        uc_hook hook;  // 0 before the process starts
        bool hardware;
    };

    // The packet loop: answers gdb until it lets the process run (true) or the session
    // is over (false: killed, detached, connection lost or the run asked to stop).
    bool serve();
    // One packet's answer; `resume` is set when it lets the process run.
    std::string answer(std::string_view packet, bool &resume, bool &end);
    std::string query(std::string_view packet);
    std::string read_registers();
    std::string write_registers(std::string_view hex);
    std::string read_register(std::string_view args);
    std::string write_register(std::string_view args);
    std::string read_memory(std::string_view args);
    std::string write_memory(std::string_view args, bool binary);
    std::string insert_point(std::string_view args, bool insert);
    std::string resume(std::string_view args, bool step, bool &resumed);
    void detach();
    void update_every_hook();
    // The engine hook of a point; nothing before the process starts.
    bool add_break_hook(uint32_t addr, Break &b);
    bool add_watch_hook(Watch &w);
    void flush_translations();

    // Asks the kernel to pause the process, for the first reason given.
    void stop_with(std::string reply);

    // While the process runs, gdb's interrupt byte pauses it.
    void start_reader();

    uc_engine *engine() const;
    // The process an interrupt pauses: the debugged one, or the first before it starts.
    Process *target() const;

    std::unique_ptr<GdbConnection> gdb_;
    StopRequest &stop_;
    std::optional<std::string> image_;  // the chosen image file's name
    Process *first_ = nullptr;          // the first process, for the whole run
    bool chosen_ = false;               // the process to debug has started
    Process *process_ = nullptr;        // the debugged process, from its start to its end
    std::string last_stop_ = "S05";

    std::map<uint32_t, Break> breaks_;
    std::vector<Watch> watches_;
    uc_hook every_ = 0;  // the code hook over all addresses, when needed
    bool stepping_ = false;
    bool step_started_ = false;
    std::optional<uint32_t> skip_at_;       // a breakpoint the process resumes from
    std::optional<std::string> watch_hit_;  // reported at the next instruction
    std::optional<std::string> hit_;        // why the process pauses
    bool translations_stale_ = false;
};

}  // namespace qevos
