// Memory maps: what an image can map, use and unmap, the limits, and what happens to
// one that touches a map it may not.
#include <gtest/gtest.h>
#include <qevos/abi.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "driven.h"
#include "host_files.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using qevos::Outcome;
using qevos::RunResult;
using qevos::testing::expect_passed;

RunResult run_memory(const std::string &what, std::ostream *trace = nullptr) {
    qevos::RunOptions options;
    options.timeout = std::chrono::seconds(10);
    options.argv = {"memory_driven", what};
    options.capture_output = true;
    options.trace = trace;
    return qevos::run_image(fs::path(QEVOS_TEST_IMAGE_DIR) / "memory_driven", options);
}

TEST(Memory, MapUseAndUnmap) {
    std::ostringstream trace;
    expect_passed(run_memory("maps", &trace));
    // Addresses read as addresses in the trace, protections and flags by name, and
    // refusals as what callers compare.
    EXPECT_NE(trace.str().find("mmap(0x40000000, 4096, PROT_READ|PROT_WRITE, "
                               "MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = 0x40000000\n"),
              std::string::npos)
        << trace.str();
    EXPECT_NE(trace.str().find(") = -1 (MAP_FAILED)\n"), std::string::npos);
    // Bits without a name stay visible.
    EXPECT_NE(trace.str().find("mmap(NULL, 4096, 0x8, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0)"),
              std::string::npos);
}

TEST(Memory, MapLimitsReachAFailureNotTheHost) { expect_passed(run_memory("limit")); }

// A process may touch every page of its 128 MiB; a run holds four such processes and
// no more: the fifth is refused at spawn, with its parent's and siblings' 512 MiB
// in use.
TEST(Memory, ProcessesUseTheirWholeAllowanceWithinTheRunsLimit) {
    qevos::testing::TempDir root("memory-test");
    fs::copy_file(fs::path(QEVOS_TEST_IMAGE_DIR) / "memory_fill_driven", root.path() / "fill");
    for (const auto &[children, status] : {std::pair{"0", 0}, std::pair{"8", 33}}) {
        qevos::RunOptions options;
        options.argv = {"fill", children};
        options.root = root.path();
        options.capture_output = true;
        const RunResult r = qevos::run_image(root.path() / "fill", options);
        ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
        EXPECT_EQ(r.status, status) << children;
    }
}

TEST(Memory, AccessOutsideTheProtectionFaults) {
    struct Case {
        const char *what, *message_part;
    };
    const Case cases[] = {
        {"write-readonly", "write to read-only address"},
        {"read-none", "read from unreadable address"},
        {"use-unmapped", "write to unmapped address"},
    };
    for (const Case &c : cases) {
        const RunResult r = run_memory(c.what);
        EXPECT_EQ(r.outcome, Outcome::Faulted) << c.what << ": " << r.output;
        EXPECT_EQ(r.exit_code(), qevos::kExitMemoryFault) << c.what;
        EXPECT_NE(r.message.find(c.message_part), std::string::npos) << c.what << ": " << r.message;
    }
}

}  // namespace
