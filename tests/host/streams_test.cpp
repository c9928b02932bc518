// Streams through the kernel: how output is cut into write calls (also when the
// kernel takes less than it was given), that a whole-file stream reaches the root
// only when it is closed, and how standard input is read. The trace of each run is
// the oracle.
#include <gtest/gtest.h>
#include <qevos/abi.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using qevos::Injection;
using qevos::Outcome;
using qevos::RunResult;
using qevos::testing::file_text;
using qevos::testing::put_file;

// Keeps the run's result together with its text trace.
struct Traced {
    RunResult result;
    std::vector<std::string> trace;  // one line per call, the exit line included
};

// Runs the streams_driven image with the image name as argv[0] and the text trace written to a
// string stream. The stream is then split with getline, so each trace entry has no line feed and
// can be compared whole with a case's expected lines.
Traced run_streams(const std::vector<std::string> &args, std::vector<Injection> injections = {},
                   std::optional<fs::path> root = std::nullopt,
                   std::optional<std::string> input = std::nullopt) {
    qevos::RunOptions options;
    options.argv = {"streams_driven"};
    for (const std::string &a : args) options.argv.emplace_back(a);
    options.injections = std::move(injections);
    options.root = std::move(root);
    options.input = std::move(input);
    // Output is captured so that failure messages can show what the image printed.
    options.capture_output = true;
    options.timeout = std::chrono::milliseconds(10000);
    std::ostringstream trace;
    options.trace = &trace;
    Traced run{qevos::run_image(fs::path(QEVOS_TEST_IMAGE_DIR) / "streams_driven", options), {}};
    std::istringstream lines(trace.str());
    for (std::string line; std::getline(lines, line);) run.trace.push_back(line);
    return run;
}

// Makes the n-th write call return retval instead of running it. In the cases below, when 1 is the
// first write and when 2 the second, and the writes after those run for real.
Injection write_returns(int32_t retval, uint32_t when) {
    return {QEVOS_SYS_WRITE, retval, when, false};
}

struct OutputCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<Injection> injections;
    // The expected trace ends with the _exit call and the tracer's "+++ exited" line, so an extra
    // or missing call anywhere fails the case.
    std::vector<std::string> trace;  // every call and the exit line
};

// In the short-write case, write is called with "hello, world" (12 bytes) and 3 is injected, so
// the rest is resent from offset 3 as "lo, world" (9). Then 4 is injected and "world" (5) goes
// through for real. In the putchar case, 321 is 0x141: only the low byte 0x41, "A", is written,
// but the exit status is 321.
const std::vector<OutputCase> kOutputCases = {
    {"puts writes the text and then the line feed",
     {"puts", "hello"},
     {},
     {R"(write(1, "hello", 5) = 5)", R"(write(1, "\n", 1) = 1)", "_exit(0) = ?",
      "+++ exited with 0 (0x00000000) +++"}},
    {"puts of an empty string writes only the line feed",
     {"puts", ""},
     {},
     {R"(write(1, "\n", 1) = 1)", "_exit(0) = ?", "+++ exited with 0 (0x00000000) +++"}},
    {"short writes are completed before the line feed",
     {"puts", "hello, world"},
     {write_returns(3, 1), write_returns(4, 2)},
     {R"(write(1, "hello, world", 12) = 3 (injected))",
      R"(write(1, "lo, world", 9) = 4 (injected))", R"(write(1, "world", 5) = 5)",
      R"(write(1, "\n", 1) = 1)", "_exit(0) = ?", "+++ exited with 0 (0x00000000) +++"}},
    {"a write of nothing ends puts before the line feed",
     {"puts", "hello"},
     {write_returns(0, 1)},
     {R"(write(1, "hello", 5) = 0 (injected))", "_exit(-1) = ?",
      "+++ exited with -1 (0xffffffff) +++"}},
    {"a failing write after a short one keeps what was sent and stops",
     {"puts", "hello"},
     {write_returns(2, 1), write_returns(-QEVOS_EBADF, 2)},
     {R"(write(1, "hello", 5) = 2 (injected))", R"(write(1, "llo", 3) = -9 EBADF (injected))",
      "_exit(-1) = ?", "+++ exited with -1 (0xffffffff) +++"}},
    {"a failing line feed fails puts",
     {"puts", "hello"},
     {write_returns(-1, 2)},
     {R"(write(1, "hello", 5) = 5)", R"(write(1, "\n", 1) = -1 EPERM (injected))", "_exit(-1) = ?",
      "+++ exited with -1 (0xffffffff) +++"}},
    {"fputs of an empty string makes no call",
     {"fputs", ""},
     {},
     {"_exit(0) = ?", "+++ exited with 0 (0x00000000) +++"}},
    {"fputs is one write and adds no line feed",
     {"fputs", "abc"},
     {},
     {R"(write(1, "abc", 3) = 3)", "_exit(3) = ?", "+++ exited with 3 (0x00000003) +++"}},
    {"standard error writes to descriptor 1",
     {"stderr", "oops"},
     {},
     {R"(write(1, "oops", 4) = 4)", "_exit(4) = ?", "+++ exited with 4 (0x00000004) +++"}},
    {"putchar writes the low byte and returns the whole argument",
     {"putchar"},
     {},
     {R"(write(1, "A", 1) = 1)", "_exit(321) = ?", "+++ exited with 321 (0x00000141) +++"}},
    {"fwrite hands all elements over in one write",
     {"fwrite"},
     {},
     {R"(write(1, "abcdef", 6) = 6)", "_exit(2) = ?", "+++ exited with 2 (0x00000002) +++"}},
};

// SCOPED_TRACE puts the case's name on every failure. The ASSERT stops the whole test at the first
// case that did not exit normally.
TEST(Streams, OutputIsCutIntoWritesAsDocumented) {
    for (const OutputCase &c : kOutputCases) {
        SCOPED_TRACE(c.name);
        const Traced run = run_streams(c.args, c.injections);
        ASSERT_EQ(run.result.outcome, Outcome::Exited) << run.result.message;
        EXPECT_EQ(run.trace, c.trace);
    }
}

TEST(Streams, WholeFileReachesTheRootOnlyAtClose) {
    // old.txt exists before the run, so replacing an existing file is covered as well as creating
    // new ones.
    qevos::testing::TempDir root("streams-test");
    put_file(root.path() / "old.txt", "old content");
    // The third writefile, that of doomed.txt, fails.
    const Traced run =
        run_streams({"wholefile"}, {{QEVOS_SYS_WRITEFILE, -QEVOS_ENOSPC, 3, false}}, root.path());
    ASSERT_EQ(run.result.outcome, Outcome::Exited) << run.result.message;
    EXPECT_EQ(run.result.status, 0) << run.result.output;
    // The image runs its own checks and prints a passed/failed summary, which must report no
    // failures.
    EXPECT_NE(run.result.output.find(" passed, 0 failed"), std::string::npos);

    // The image's own opens only read; the root changes only through one writefile
    // per closed stream, each with the whole content.
    for (const qevos::ServiceCall &c : run.result.calls) {
        // For open, ecx holds the flags. Every open must be read-only, so all changes to the root
        // have to go through writefile.
        if (c.number == QEVOS_SYS_OPEN) {
            EXPECT_EQ(c.ecx, uint32_t{QEVOS_O_RDONLY});
        }
    }
    // Only the writefile lines of the trace are kept; their order is the order the streams were
    // closed in.
    std::vector<std::string> changes;
    for (const std::string &line : run.trace)
        if (line.starts_with("writefile(")) changes.push_back(line);
    // Both failures are reported: doomed.txt by the injected ENOSPC and dir.txt by the kernel's
    // ENOENT, because its directory is missing. Neither of these leaves a file behind in the root.
    EXPECT_EQ(changes, (std::vector<std::string>{
                           R"(writefile("/old.txt", "new content", 11) = 0)",
                           R"(writefile("/empty.txt", "", 0) = 0)",
                           R"(writefile("/doomed.txt", "doomed", 6) = -28 ENOSPC (injected))",
                           R"(writefile("/no/such/dir.txt", "", 0) = -2 ENOENT)",
                       }));

    std::vector<std::string> names;
    // directory_iterator gives no particular order, so the names are sorted before they are
    // compared.
    for (const auto &e : fs::directory_iterator(root.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty.txt", "old.txt"}));
    // old.txt holds only the new content, none of "old content", which shows that writefile
    // replaces the whole file.
    EXPECT_EQ(file_text(root.path() / "old.txt"), "new content");
    EXPECT_EQ(file_text(root.path() / "empty.txt"), "");
}

TEST(Streams, StandardInputIsReadOneRequestAtATimeAndNeverSought) {
    // The three bytes "xyz" are given as standard input and no root is set.
    const Traced run = run_streams({"stdin"}, {}, std::nullopt, "xyz");
    ASSERT_EQ(run.result.outcome, Outcome::Exited) << run.result.message;
    EXPECT_EQ(run.result.status, 0) << run.result.output;
    // (descriptor, count, result) of every read: getchar after the end asks again.
    std::vector<std::array<int64_t, 3>> reads;
    for (const qevos::ServiceCall &c : run.result.calls) {
        // No call at all may be lseek, whatever happened on standard input.
        EXPECT_NE(c.number, uint32_t{QEVOS_SYS_LSEEK});
        if (c.number == QEVOS_SYS_READ) reads.push_back({c.ebx, c.edx, c.result});
    }
    // With "xyz": two one-byte reads take x and y, a four-byte request gets only z, and the final
    // one-byte read returns 0, the end of input.
    EXPECT_EQ(reads,
              (std::vector<std::array<int64_t, 3>>{{0, 1, 1}, {0, 1, 1}, {0, 4, 1}, {0, 1, 0}}));
}

}  // namespace
