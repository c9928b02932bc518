// Processes, pipes and descriptors, driven from the host: each scenario of the
// processes_driven image runs in a root that holds the image as /bin/procs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <qevos/abi.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "driven.h"
#include "gdb_server.h"
#include "host_files.h"
#include "kernel.h"
#include "profile.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using qevos::Outcome;
using qevos::RunResult;
using qevos::testing::expect_passed;

struct Root : qevos::testing::TempDir {
    Root() : qevos::testing::TempDir("processes-test") {
        fs::create_directory(path() / "bin");
        fs::copy_file(fs::path(QEVOS_TEST_IMAGE_DIR) / "processes_driven", path() / "bin/procs");
    }
};

struct How {
    std::string scenario;
    std::chrono::milliseconds timeout{20000};
    bool no_sleep = false;
    std::optional<std::string> input = std::string();
    std::ostream *trace = nullptr;
    std::chrono::milliseconds quantum{10};
    std::optional<std::string> argument{};
};

RunResult run(const Root &root, const How &how, qevos::RunOptions options = {}) {
    options.argv = {"procs", how.scenario};
    if (how.argument) options.argv.push_back(how.argument);
    options.capture_output = true;
    options.timeout = how.timeout;
    options.no_sleep = how.no_sleep;
    options.input = how.input;
    options.root = root.path();
    if (how.trace != nullptr) options.trace = how.trace;
    options.quantum = how.quantum;
    return qevos::run_image(root.path() / "bin/procs", options);
}

// The scenarios whose checks run in the image.
TEST(Processes, ScenariosPassInTheImage) {
    for (const char *scenario : {"pipes", "wait", "stdio", "descriptors", "wild", "memory"}) {
        SCOPED_TRACE(scenario);
        Root root;
        expect_passed(run(root, {scenario}));
    }
}

TEST(Processes, NamedPipeIsAFifoInTheRootConnectedInTheKernel) {
    Root root;
    expect_passed(run(root, {"fifo"}));
    struct stat st {};
    ASSERT_EQ(::lstat((root.path() / "f").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Processes, GetkeyReadsStandardInputToItsEnd) {
    Root root;
    How how{"keys"};
    how.input = "ab";
    expect_passed(run(root, how));
}

TEST(Processes, SleepsWaitOnlyForTheSleeper) {
    Root root;
    // Thirty seconds and more of sleeping return at once with --no-sleep.
    How fast{"sleeps", std::chrono::milliseconds(5000), true};
    expect_passed(run(root, fast));
    // Without it the sleep is real, but only the sleeper waits: its sibling and its
    // parent finish long before it would wake.
    expect_passed(run(root, {"sleeper", std::chrono::milliseconds(5000)}));
    How slow{"sleeps", std::chrono::milliseconds(300)};
    const RunResult r = run(root, slow);
    EXPECT_EQ(r.outcome, Outcome::TimedOut) << r.output;
}

// The command line's --no-sleep: hours of sleep in an instant.
TEST(Processes, NoSleepOption) {
    const std::string command = std::string(QEVOS_BIN_DIR) + "/qevos run --timeout 5 --no-sleep " +
                                QEVOS_TEST_IMAGE_DIR + "/sleep_driven >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What qevos run reads of an image after it started (its symbols, for the fault report)
// comes from the file it loaded, whatever the image put under that name since: here a
// fifo, which a reader opening the name would wait on for ever.
TEST(Processes, ImageReplacedByAFifoIsNotOpened) {
    for (const auto &[scenario, status] :
         {std::pair{"replace-self", 0}, {"replace-self-fault", 139}}) {
        SCOPED_TRACE(scenario);
        Root root;
        const std::string image = (root.path() / "bin/procs").string();
        const std::string command = "timeout -k 1 30 " + std::string(QEVOS_BIN_DIR) +
                                    "/qevos run --timeout 10 --root " + root.path().string() + " " +
                                    image + " " + scenario + " >/dev/null 2>&1";
        const int result = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(result));
        EXPECT_EQ(WEXITSTATUS(result), status);
    }
}

TEST(Processes, BusyChildIsPreempted) {
    Root root;
    expect_passed(run(root, {"spin", std::chrono::milliseconds(5000)}));
}

// A cut slice resumes exactly after the last instruction it completed: counters bumped
// in step and bytes changed on their way through a pipe come out exact.
TEST(Processes, SliceCutsRepeatNoInstruction) {
    Root root;
    How how{"exact", std::chrono::milliseconds(30000)};
    how.quantum = std::chrono::milliseconds(1);
    const RunResult r = run(root, how);
    expect_passed(r);
    EXPECT_GT(r.slices_cut, 1000u);
}

// gdb as a session that only lets the image run: it connects, sets a breakpoint where
// the image never goes (a code hook in the engine all the same), continues, and waits
// for the exit.
class ContinuingGdb {
  public:
    explicit ContinuingGdb(qevos::StopRequest &stop) {
        std::string error;
        server_ = qevos::GdbServer::listen({"127.0.0.1", 0}, stop, error);
        if (!server_) ADD_FAILURE() << error;
        const std::string &where = server_->where();
        const int port = std::stoi(where.substr(where.rfind(':') + 1));
        client_ = std::thread([this, port] { session(port); });
    }
    ~ContinuingGdb() {
        if (client_.joinable()) client_.join();
    }
    qevos::Watcher *watcher() { return server_.get(); }
    // What gdb heard when the run ended ("W00").
    std::string last_reply() {
        if (client_.joinable()) client_.join();
        return last_;
    }

  private:
    void session(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0) {
            exchange(fd, "Z0,1,1");
            last_ = exchange(fd, "c");
        }
        ::close(fd);
    }
    // Sends one packet and returns the payload of the reply, acknowledged.
    static std::string exchange(int fd, const std::string &payload) {
        unsigned sum = 0;
        for (const char c : payload) sum += static_cast<unsigned char>(c);
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
        const std::string packet = "$" + payload + tail;
        if (::write(fd, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size()))
            return "";
        std::string in;
        char c;
        while (::read(fd, &c, 1) == 1) {
            if (in.empty() && c != '$') continue;
            in += c;
            if (in.size() >= 3 && in[in.size() - 3] == '#') {
                [[maybe_unused]] const ssize_t n = ::write(fd, "+", 1);
                return in.substr(1, in.size() - 4);
            }
        }
        return "";
    }

    std::unique_ptr<qevos::GdbServer> server_;
    std::thread client_;
    std::string last_;
};

// Whoever watches a run, as a row: a watcher with a hook at every instruction (counting,
// the profiler), one with a hook at one address (a gdb breakpoint), and those that
// watch only the calls. None may change what the run computes while its slices are
// cut every millisecond.
struct Watching {
    const char *name;
    bool count = false, profile = false, trace = false, trace_json = false, gdb = false;
    // A hook at every instruction makes the work several times slower.
    bool slow() const { return count || profile; }
};
const Watching kWatching[] = {
    {"plain"},
    {"count", true},
    {"profile", false, true},
    {"trace", false, false, true},
    {"trace-json", false, false, false, true},
    {"gdb", false, false, false, false, true},
    {"count, profile, trace, trace-json", true, true, true, true},
    {"gdb, count, profile", true, true, false, false, true},
};

RunResult run_watched(const Root &root, const How &how, const Watching &w) {
    qevos::RunOptions options;
    options.count_instructions = w.count;
    qevos::Profiler profiler;
    if (w.profile) options.watchers.push_back(&profiler);
    std::ostringstream trace, json;
    if (w.trace) options.trace = &trace;
    if (w.trace_json) options.trace_json = &json;
    qevos::StopRequest stop;
    options.stop = &stop;
    std::optional<ContinuingGdb> gdb;
    if (w.gdb) options.watchers.push_back(gdb.emplace(stop).watcher());
    const RunResult r = run(root, how, options);
    if (gdb) {
        EXPECT_EQ(gdb->last_reply(), "W00");
    }
    if (w.trace) {
        EXPECT_NE(trace.str().find("\n+++ exited with 0 ("), std::string::npos);
    }
    if (w.trace_json) {
        EXPECT_NE(json.str().find("{\"pid\":1,\"exit\":0}"), std::string::npos);
    }
    return r;
}

// Each process's count, by pid.
std::map<int, uint64_t> counts(const RunResult &r) {
    std::map<int, uint64_t> by_pid;
    uint64_t total = 0;
    for (const auto &c : r.processes) {
        EXPECT_EQ(c.image, "procs");
        by_pid[c.pid] = c.instructions;
        total += c.instructions;
    }
    EXPECT_EQ(total, r.instructions);
    return by_pid;
}

// Under the sanitizers the hooks run several times slower and the clock cuts as many
// slices in a quarter of the work.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kWorkShare = 4;
#else
constexpr uint32_t kWorkShare = 1;
#endif

// Runs `how` watched by `w` with its work (the argument) doubled until the clock has cut
// at least `cuts` slices, since how many it cuts depends on the machine's speed; every
// run must pass. The last run; `work` becomes the work it did.
RunResult run_cut(const Root &root, How how, const Watching &w, uint32_t &work, uint64_t cuts) {
    for (int doubling = 0;; ++doubling, work *= 2) {
        how.argument = std::to_string(work);
        SCOPED_TRACE(*how.argument);
        RunResult r = run_watched(root, how, w);
        expect_passed(r);
        if (r.slices_cut >= cuts || doubling == 4 || ::testing::Test::HasFailure()) {
            EXPECT_GE(r.slices_cut, cuts);
            return r;
        }
    }
}

// Recursion in the first process while a child spins: every block of it starts with an
// instruction that must not run twice, and thousands of cuts fall on such starts.
TEST(Processes, SliceCutsChangeNoRecursionUnderAnyWatcher) {
    Root root;
    How how{"recursion", std::chrono::milliseconds(120000)};
    how.quantum = std::chrono::milliseconds(1);
    // The recursion's count depends on nothing the scheduler decides: the same for the
    // same work in every run.
    std::map<uint32_t, uint64_t> first;
    uint64_t cut = 0;
    for (const Watching &w : kWatching) {
        SCOPED_TRACE(w.name);
        uint32_t rounds = (w.slow() ? 60 : 240) / kWorkShare;
        const RunResult r = run_cut(root, how, w, rounds, 1000);
        cut += r.slices_cut;
        if (!w.count) continue;
        const auto by_pid = counts(r);
        ASSERT_EQ(by_pid.size(), 2u);
        const auto [it, added] = first.try_emplace(rounds, by_pid.at(1));
        if (!added) {
            EXPECT_EQ(by_pid.at(1), it->second);
        }
    }
    RecordProperty("slices_cut", std::to_string(cut));
}

// hexdump | wc -l, with a third child spinning: every line arrives, counted once, and
// the dumper's count and its parent's are the same in every run.
TEST(Processes, SliceCutsChangeNoPipelineUnderAnyWatcher) {
    Root root;
    How how{"pipeline", std::chrono::milliseconds(120000)};
    how.quantum = std::chrono::milliseconds(1);
    std::map<uint32_t, std::map<int, uint64_t>> first;
    uint64_t cut = 0;
    for (const Watching &w : kWatching) {
        SCOPED_TRACE(w.name);
        uint32_t bytes = (1 << 18) / kWorkShare;
        const RunResult r = run_cut(root, how, w, bytes, 100);
        cut += r.slices_cut;
        if (!w.count) continue;
        auto by_pid = counts(r);
        ASSERT_EQ(by_pid.size(), 4u);
        // pid 2 spins and pid 4 reads whatever the pipe holds when it runs: theirs
        // depend on the order of turns.
        by_pid.erase(2);
        by_pid.erase(4);
        const auto [it, added] = first.try_emplace(bytes, by_pid);
        if (!added) {
            EXPECT_EQ(by_pid, it->second);
        }
    }
    RecordProperty("slices_cut", std::to_string(cut));
}

// The command line's count: a line for each process in pid order with its image's name,
// then the total in the one form the benchmarks read, which a run of one process prints
// alone.
TEST(Processes, CountInstructionsNamesEachProcess) {
    Root root;
    const auto counted = [&](const std::string &scenario) {
        const std::string command =
            std::string(QEVOS_BIN_DIR) + "/qevos run --count-instructions --timeout 20 --root " +
            root.path().string() + " " + (root.path() / "bin/procs").string() + " " + scenario +
            " 2>&1 >/dev/null";
        std::string out;
        if (FILE *pipe = ::popen(command.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
            ::pclose(pipe);
        }
        return out;
    };
    const std::string three = counted("spin");
    uint64_t pid1 = 0, pid2 = 0, pid3 = 0, total = 0;
    ASSERT_EQ(std::sscanf(three.c_str(),
                          "qevos: pid 1 (procs): %lu instructions\n"
                          "qevos: pid 2 (procs): %lu instructions\n"
                          "qevos: pid 3 (procs): %lu instructions\n"
                          "qevos: instructions: %lu\n",
                          &pid1, &pid2, &pid3, &total),
              4)
        << three;
    EXPECT_EQ(pid1 + pid2 + pid3, total);
    const std::string one = counted("deadlock-self");
    EXPECT_EQ(one.find("qevos: pid"), std::string::npos) << one;
    EXPECT_EQ(one.rfind("qevos: instructions: ", 0), 0u) << one;
}

TEST(Processes, LimitsEndForkBombsAndSerialSpawns) {
    Root root;
    const RunResult bomb = run(root, {"bomb"});
    ASSERT_EQ(bomb.outcome, Outcome::Exited) << bomb.message << bomb.output;
    EXPECT_EQ(bomb.status, 0) << "a spawn failed with something else than EAGAIN";
    size_t spawns = 0;
    for (const auto &c : bomb.calls)
        if (c.number == QEVOS_SYS_SPAWN && c.result > 0) ++spawns;
    EXPECT_GE(spawns, size_t{qevos::kMaxLiveProcesses - 1});
    EXPECT_LT(spawns, size_t{qevos::kMaxProcessesPerRun});
    expect_passed(run(root, {"serial"}));
}

TEST(Processes, DeadlockEndsTheRunWithOneMessage) {
    Root root;
    const RunResult self = run(root, {"deadlock-self"});
    EXPECT_EQ(self.outcome, Outcome::Deadlocked);
    EXPECT_EQ(self.exit_code(), qevos::kExitDeadlock);
    EXPECT_EQ(self.message,
              "deadlock: every process waits for another: pid 1 in read (for data "
              "in a pipe)");
    std::ostringstream trace;
    How pair{"deadlock-pair"};
    pair.trace = &trace;
    const RunResult r = run(root, pair);
    EXPECT_EQ(r.exit_code(), qevos::kExitDeadlock);
    EXPECT_EQ(r.message,
              "deadlock: every process waits for another: pid 1 in waitpid (for a "
              "child to end), pid 2 in read (for data in a pipe)");
    EXPECT_NE(trace.str().find("spawn_ex({path=\"/bin/procs\", argv="), std::string::npos)
        << trace.str();
    EXPECT_NE(trace.str().find("+++ killed by deadlock"), std::string::npos) << trace.str();
}

}  // namespace
