// Processes, pipes and descriptors, driven from the host: each scenario of the
// processes_driven image runs in a root that holds the image as /bin/procs.
#include <gtest/gtest.h>
#include <qevos/abi.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "driven.h"
#include "host_files.h"
#include "kernel.h"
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
};

RunResult run(const Root &root, const How &how) {
    qevos::RunOptions options;
    options.argv = {"procs", how.scenario};
    options.capture_output = true;
    options.timeout = how.timeout;
    options.no_sleep = how.no_sleep;
    options.input = how.input;
    options.root = root.path();
    options.trace = how.trace;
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
