// What `qevos run` reports of a fault: the exact instruction, its function and source
// line, the registers and the backtrace, for one source built at -O0, -O1 and -O2; the
// same for a child process, for abort() and a failed new, and where each process was
// when a time-out or a signal stopped the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"
#include "qevos_tool.h"
#include "run.h"
#include "symbols.h"

namespace {

using qevos::testing::qevos_command;

const std::filesystem::path kFixtureSource =
    std::filesystem::path(QEVOS_SOURCE_DIR) / "tests/target/fault_fixture.c";

std::string image(int level) {
    return std::string(QEVOS_TEST_IMAGE_DIR) + "/fault_fixture_O" + std::to_string(level);
}

// The line of the fixture source that carries `marker`.
int line_of(const std::string &marker, const std::filesystem::path &source = kFixtureSource) {
    std::ifstream in(source);
    std::string text;
    for (int n = 1; std::getline(in, text); ++n)
        if (text.find(marker) != std::string::npos) return n;
    ADD_FAILURE() << "no line carries " << marker;
    return 0;
}

std::string at_line(const std::string &function, const std::string &marker) {
    return " in " + function + " (fault_fixture.c:" + std::to_string(line_of(marker)) + ")";
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The backtrace's frames, "#0 0x08049026 in inner (fault_fixture.c:18)" each.
std::vector<std::string> frames_of(const std::string &output) {
    std::vector<std::string> frames;
    bool in_trace = false;
    for (const std::string &l : lines_of(output)) {
        if (l == "backtrace, innermost first:")
            in_trace = true;
        else if (in_trace && l.starts_with("  #"))
            frames.push_back(l.substr(2));
    }
    return frames;
}

struct Case {
    const char *what;
    int status;
    const char *message;  // how the fault line begins, after the image's name
    const char *function;
    const char *marker;  // the faulting line
    // The callers' frames after the innermost, function and marker, outermost last.
    std::vector<std::pair<const char *, const char *>> callers;
};

TEST(FaultReport, NamesTheFaultingInstructionItsLineAndTheCallers) {
    const std::vector<Case> cases = {
        {"deep-read",
         qevos::kExitMemoryFault,
         "memory fault: read from unmapped address 0xdeadbee4",
         "inner",
         "fault: deep read",
         {{"middle", "call: middle"}, {"outer", "call: outer"}, {"main", "call: main"}}},
        {"inlined-read",
         qevos::kExitMemoryFault,
         "memory fault: read from unmapped address 0xdeadbee4",
         "inlined_inner",
         "fault: inlined read",
         {{"inlined_middle", "call: inlined middle"},
          {"inlined_outer", "call: inlined outer"},
          {"main", "call: main, inlined"}}},
        {"wild-write",
         qevos::kExitMemoryFault,
         "memory fault: write to unmapped address 0x00000010",
         "write_wild",
         "fault: wild write",
         {}},
        {"code-write",
         qevos::kExitMemoryFault,
         "memory fault: write to read-only address",
         "write_code",
         "fault: code write",
         {}},
        {"divide", qevos::kExitDivideError, "divide error", "divide", "fault: divide", {}},
        {"invalid",
         qevos::kExitInvalidInstruction,
         "invalid instruction",
         "main",
         "fault: invalid",
         {}},
        {"breakpoint",
         qevos::kExitTrap,
         "breakpoint (interrupt 03)",
         "main",
         "fault: breakpoint",
         {}},
    };
    for (int level : {0, 1, 2}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at -O" + std::to_string(level));
            const auto r = qevos_command("run " + image(level) + " " + c.what);
            EXPECT_EQ(r.status, c.status) << r.output;
            const auto lines = lines_of(r.output);
            ASSERT_FALSE(lines.empty());
            const std::string head = "qevos: " + image(level) + ": " + c.message;
            EXPECT_TRUE(lines[0].starts_with(head)) << lines[0];
            EXPECT_TRUE(lines[0].ends_with(at_line(c.function, c.marker))) << lines[0];
            // The address named is the innermost frame's.
            const auto frames = frames_of(r.output);
            ASSERT_GE(frames.size(), c.callers.size() + 1) << r.output;
            const std::string eip = frames[0].substr(3, 10);
            EXPECT_NE(lines[0].find(" at " + eip + " in "), std::string::npos) << r.output;
            EXPECT_TRUE(frames[0].ends_with(at_line(c.function, c.marker))) << r.output;
            for (size_t i = 0; i < c.callers.size(); ++i)
                EXPECT_TRUE(
                    frames[i + 1].ends_with(at_line(c.callers[i].first, c.callers[i].second)))
                    << r.output;
            EXPECT_NE(r.output.find("  eip " + eip + "  eflags "), std::string::npos) << r.output;
        }
    }
}

TEST(FaultReport, ControlLeavingTheCodeIsExplained) {
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE("-O" + std::to_string(level));
        const auto bad_call = qevos_command("run " + image(level) + " bad-call");
        EXPECT_EQ(bad_call.status, qevos::kExitMemoryFault);
        EXPECT_NE(bad_call.output.find("execution of unmapped address 0xdead0000 at 0xdead0000 "
                                       "(called through a bad function pointer)"),
                  std::string::npos)
            << bad_call.output;
        const auto frames = frames_of(bad_call.output);
        ASSERT_GE(frames.size(), 3u) << bad_call.output;
        EXPECT_TRUE(frames[1].ends_with(at_line("call_bad", "fault: bad call")));

        const auto returned = qevos_command("run " + image(level) + " return");
        EXPECT_EQ(returned.status, qevos::kExitMemoryFault);
        EXPECT_NE(returned.output.find("execution of unmapped address 0x6966696e at 0x6966696e "
                                       "(a return address was overwritten)"),
                  std::string::npos)
            << returned.output;

        // The stack protector ends the process as abort does, and the report names the
        // function whose frame was overwritten.
        const auto smashed = qevos_command("run " + image(level) + " smash");
        EXPECT_EQ(smashed.status, 1) << smashed.output;
        EXPECT_NE(smashed.output.find("stack smashing detected in smash (fault_fixture.c:"),
                  std::string::npos)
            << smashed.output;
    }
}

// Instructions run in the faulting block before the fault (a store, a push) leave
// the registers the report shows, and the fault is the labelled instruction, in the
// message, the registers and the JSON trace.
TEST(FaultReport, ExactInstructionAndRegisters) {
    const std::string json = ::testing::TempDir() + "/fault_report_trace.json";
    for (int level : {0, 2}) {
        const auto r = qevos_command("run --trace-json " + json + " " + image(level) + " exact");
        EXPECT_EQ(r.status, qevos::kExitMemoryFault);
        unsigned label = 0;
        ASSERT_EQ(std::sscanf(r.output.c_str(), "exact_fault %x", &label), 1) << r.output;
        char at[16];
        std::snprintf(at, sizeof at, "0x%08x", label);
        EXPECT_NE(r.output.find(std::string("read from unmapped address 0xdeadbee4 at ") + at),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("ecx 0x00000007  edx 0x00000009"), std::string::npos) << r.output;
        std::ifstream in(json);
        const std::string trace{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(trace.find("\"kind\":\"memory\",\"address\":3735928548,\"eip\":" +
                             std::to_string(label)),
                  std::string::npos)
            << trace;
    }
}

TEST(Symbols, FunctionsAndLinesOfAnImage) {
    const auto symbols = qevos::Symbols::open(image(2));
    ASSERT_FALSE(symbols.empty());
    const auto inner = symbols.function_named("inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(symbols.function_at(inner->start)->name, "inner");
    EXPECT_EQ(symbols.function_at(inner->start + inner->size - 1)->name, "inner");
    const auto next = symbols.function_at(inner->start + inner->size);
    EXPECT_TRUE(!next || next->name != "inner");
    EXPECT_FALSE(symbols.function_at(0x1000));
    const auto line = symbols.line_at(inner->start);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->file, "fault_fixture.c");
    EXPECT_FALSE(symbols.line_at(0x1000));

    // The symbol table alone: the same functions, no lines.
    const auto functions = qevos::Symbols::open(image(2), qevos::Symbols::Reading::FunctionsOnly);
    EXPECT_EQ(functions.function_named("inner")->start, inner->start);
    EXPECT_FALSE(functions.has_lines());
    EXPECT_FALSE(functions.line_at(inner->start));
    // Data objects by name: the heap's high-water offset, a word; no function is one.
    const auto used = functions.objects_named("qevos::heap::g_heap_used");
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].size, 4u);
    EXPECT_TRUE(functions.objects_named("inner").empty());

    // The project's own command is shipped stripped; a missing file reads as empty.
    EXPECT_TRUE(qevos::Symbols::open(std::string(QEVOS_IMAGE_DIR) + "/unpaint").empty());
    EXPECT_TRUE(qevos::Symbols::open("/nonexistent/image").empty());
}

// A root that holds the fixture of one level as /child, for the cases that run in a
// child process.
struct FamilyRoot : qevos::testing::TempDir {
    explicit FamilyRoot(int level) : qevos::testing::TempDir("fault-report") {
        std::filesystem::copy_file(image(level), path() / "child");
    }
    std::string run(int level, const std::string &args) const {
        return "run --root " + path().string() + " " + args + " " + image(level) + " child ";
    }
};

// A child's fault gets the first process's report, headed with its image's name and
// pid, as it happens; its parent goes on and learns the fault from waitpid. abort()
// says where it was called, three calls deep, in the first process or a child.
TEST(FaultReport, ChildrenAndAbortAreReportedWithFunctionAndLine) {
    const std::vector<std::pair<const char *, const char *>> deep = {{"inner", "fault: deep read"},
                                                                     {"middle", "call: middle"},
                                                                     {"outer", "call: outer"},
                                                                     {"main", "call: main"}};
    const std::vector<std::pair<const char *, const char *>> aborted = {
        {"abort_inner", "abort: inner"},
        {"abort_middle", "call: abort middle"},
        {"abort_outer", "call: abort outer"},
        {"main", "call: main, abort"}};
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE("-O" + std::to_string(level));
        const FamilyRoot root(level);
        struct Run {
            std::string args;
            int status;
            std::string head;  // the report's first line, up to the place
            const std::vector<std::pair<const char *, const char *>> &frames;
            const char *parent_saw;
        };
        const std::vector<Run> runs = {
            {root.run(level, "") + "deep-read", 0,
             "qevos: child (pid 2): memory fault: read from unmapped address 0xdeadbee4 at 0x",
             deep, "child ended by fault 11"},
            {root.run(level, "") + "abort", 0, "qevos: child (pid 2): abort() called", aborted,
             "child exited with 1"},
            {"run " + image(level) + " abort", 1, "qevos: " + image(level) + ": abort() called",
             aborted, nullptr},
        };
        for (const Run &run : runs) {
            SCOPED_TRACE(run.args);
            const auto r = qevos_command(run.args);
            EXPECT_EQ(r.status, run.status) << r.output;
            const auto lines = lines_of(r.output);
            const auto head = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
                return l.starts_with(run.head);
            });
            ASSERT_NE(head, lines.end()) << r.output;
            EXPECT_TRUE(head->ends_with(at_line(run.frames[0].first, run.frames[0].second)))
                << *head;
            const auto frames = frames_of(r.output);
            ASSERT_GE(frames.size(), run.frames.size()) << r.output;
            for (size_t i = 0; i < run.frames.size(); ++i)
                EXPECT_TRUE(frames[i].ends_with(at_line(run.frames[i].first, run.frames[i].second)))
                    << r.output;
            if (run.parent_saw != nullptr) {
                EXPECT_NE(r.output.find(run.parent_saw), std::string::npos) << r.output;
            }
        }
    }
}

// A new that the heap cannot serve ends the process through abort(): status 1, and
// the report says that it ran out of memory, in the function that asked.
TEST(FaultReport, FailedNewSaysItRanOutOfMemory) {
    const std::string image = std::string(QEVOS_TEST_IMAGE_DIR) + "/new_failure_driven";
    const auto source =
        std::filesystem::path(QEVOS_SOURCE_DIR) / "tests/target/new_failure_driven.cpp";
    const auto place = [&](const char *function, const char *marker) {
        return " in " + std::string(function) +
               " (new_failure_driven.cpp:" + std::to_string(line_of(marker, source)) + ")";
    };
    const auto r = qevos_command("run " + image);
    EXPECT_EQ(r.status, 1) << r.output;
    const auto lines = lines_of(r.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "qevos: " + image + ": out of memory: new failed" +
                            place("grow(unsigned int)", "new: grow"))
        << r.output;
    const auto frames = frames_of(r.output);
    ASSERT_GE(frames.size(), 2u) << r.output;
    EXPECT_TRUE(frames[0].ends_with(place("grow(unsigned int)", "new: grow"))) << r.output;
    EXPECT_TRUE(frames[1].ends_with(place("main", "call: main, new"))) << r.output;
}

// A time-out or a signal names, for each process still running, the function and
// line it was in, and gives the first process's backtrace.
TEST(FaultReport, StopFromOutsideSaysWhereEachProcessWas) {
    for (int level : {0, 2}) {
        SCOPED_TRACE("-O" + std::to_string(level));
        const FamilyRoot root(level);
        struct Stop {
            const char *how;
            std::string args, before;
            int status;
            const char *message;
        };
        const std::vector<Stop> stops = {
            {"time-out", root.run(level, "--timeout 1") + "spin-child", "", qevos::kExitTimedOut,
             "still running after 1000 ms (eip 0x"},
            {"SIGTERM", root.run(level, "") + "spin-child", "timeout --preserve-status -s TERM 1 ",
             qevos::kExitSignalBase + 15, "interrupted by SIGTERM (eip 0x"},
        };
        for (const Stop &stop : stops) {
            SCOPED_TRACE(stop.how);
            const auto r = qevos_command(stop.args, stop.before);
            EXPECT_EQ(r.status, stop.status) << r.output;
            const auto lines = lines_of(r.output);
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines[0].starts_with("qevos: " + image(level) + ": " + stop.message))
                << r.output;
            EXPECT_TRUE(lines[0].ends_with(at_line("spin_first", "spin: first"))) << r.output;
            const auto frames = frames_of(r.output);
            ASSERT_GE(frames.size(), 2u) << r.output;
            EXPECT_TRUE(frames[0].ends_with(at_line("spin_first", "spin: first"))) << r.output;
            EXPECT_TRUE(std::ranges::any_of(frames, [](const std::string &f) {
                return f.find(" in main (fault_fixture.c:") != std::string::npos;
            })) << r.output;
            const auto child = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
                return l.starts_with("  child (pid 2) at 0x");
            });
            ASSERT_NE(child, lines.end()) << r.output;
            EXPECT_TRUE(child->ends_with(at_line("spin_child", "spin: child"))) << r.output;
        }
    }
}

}  // namespace
