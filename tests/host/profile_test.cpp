// qevos run --profile: the profile of a command whose call graph is known, read back
// by the usual annotation tool and line by line, against the kernel's own count.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "host_files.h"
#include "qevos_tool.h"

namespace {

namespace fs = std::filesystem;
using qevos::testing::file_text;
using qevos::testing::put_file;
using qevos::testing::qevos_command;
using qevos::testing::TempDir;

const fs::path kImage = fs::path(QEVOS_TEST_IMAGE_DIR) / "profile_driven";

// What a profile says, added up over its objects: each function's own instructions,
// and for each caller and callee how many calls there were and what they cost in all.
struct Profile {
    uint64_t totals = 0;
    std::map<std::string, uint64_t> self;
    std::map<std::pair<std::string, std::string>, std::pair<uint64_t, uint64_t>> calls;
    int objects = 0;
    bool has_lines = false;  // its positions are an address and a line
    bool lines = false;      // some cost line of the test's own functions has a line number

    uint64_t call_count(const std::string &caller, const std::string &callee) const {
        const auto it = calls.find({caller, callee});
        return it == calls.end() ? 0 : it->second.first;
    }
    uint64_t inclusive(const std::string &caller, const std::string &callee) const {
        const auto it = calls.find({caller, callee});
        return it == calls.end() ? 0 : it->second.second;
    }
};

Profile read_profile(const fs::path &file) {
    Profile p;
    std::istringstream in(file_text(file));
    std::string line, fn, cfn, fl;
    uint64_t pending_calls = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("fn=")) {
            fn = line.substr(3);
        } else if (line.starts_with("fl=")) {
            fl = line.substr(3);
        } else if (line.starts_with("cfn=")) {
            cfn = line.substr(4);
        } else if (line.starts_with("calls=")) {
            pending_calls = std::stoull(line.substr(6));
        } else if (line.starts_with("ob=")) {
            ++p.objects;
        } else if (line.starts_with("positions: ")) {
            p.has_lines = line == "positions: instr line";
        } else if (line.starts_with("totals: ")) {
            p.totals = std::stoull(line.substr(8));
        } else if (line.starts_with("0x")) {
            std::istringstream fields(line);
            std::string address;
            int number = 0;
            uint64_t cost = 0;
            if (p.has_lines)
                fields >> address >> number >> cost;
            else
                fields >> address >> cost;
            if (pending_calls > 0) {
                auto &arc = p.calls[{fn, cfn}];
                arc.first += pending_calls;
                arc.second += cost;
                pending_calls = 0;
            } else {
                p.self[fn] += cost;
                // Files by their path: the test program's, not a name alone.
                if (fl.ends_with("/tests/target/profile_driven.c") && number > 0) p.lines = true;
            }
        }
    }
    return p;
}

// The count `--count-instructions` printed.
uint64_t counted(const std::string &output) {
    const std::string tag = "qevos: instructions: ";
    const size_t at = output.find(tag);
    return at == std::string::npos ? 0 : std::stoull(output.substr(at + tag.size()));
}

std::string annotate(const fs::path &profile) {
    const std::string command = "callgrind_annotate --inclusive=yes " + profile.string() + " 2>&1";
    FILE *p = ::popen(command.c_str(), "r");
    std::string out;
    if (p == nullptr) return out;
    char chunk[4096];
    for (size_t n; (n = ::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    const int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
}

// 1234567 as "1,234,567", the way the annotator prints counts.
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

// The count on the annotator's line that ends in `name` ("file:function" or "PROGRAM
// TOTALS"), as it prints it; empty when no line does.
std::string annotated(const std::string &text, const std::string &name) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The name after two spaces, or at the end of a file's path.
        const size_t at = line.find(name);
        if (at < 2 || at == std::string::npos ||
            (line.compare(at - 2, 2, "  ") != 0 && line[at - 1] != '/'))
            continue;
        const std::string rest = line.substr(at + name.size());
        if (!rest.empty() && !rest.starts_with(" [")) continue;
        std::istringstream fields(line);
        std::string count;
        fields >> count;
        return count;
    }
    return "";
}

// The command line goes into the profile too, a line break in an argument included.
TEST(Profile, NamesFunctionsAndLinesWithCallsAndInclusiveCostsTheAnnotatorReads) {
    TempDir dir("profile");
    const fs::path out = dir.path() / "calls.out";
    const auto run = qevos_command("run --count-instructions --profile=" + out.string() + " " +
                                   kImage.string() + " calls 'two\nlines'");
    ASSERT_EQ(run.status, 0) << run.output;
    const Profile p = read_profile(out);
    EXPECT_EQ(p.totals, counted(run.output));
    EXPECT_TRUE(p.lines);
    // main calls `calls`, which calls middle 3 times, 100 calls of leaf each.
    EXPECT_EQ(p.call_count("calls", "middle"), 3u);
    EXPECT_EQ(p.call_count("middle", "leaf"), 300u);
    // What a call costs is the callee's own instructions and those of what it called.
    EXPECT_EQ(p.inclusive("middle", "leaf"), p.self.at("leaf"));
    EXPECT_EQ(p.inclusive("calls", "middle"), p.self.at("middle") + p.self.at("leaf"));
    EXPECT_EQ(p.inclusive("main", "calls"), p.self.at("calls") + p.inclusive("calls", "middle"));

    // The annotator's inclusive view: each function with everything it called.
    const std::string text = annotate(out);
    EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    EXPECT_EQ(annotated(text, "PROGRAM TOTALS"), grouped(p.totals)) << text;
    EXPECT_EQ(annotated(text, "profile_driven.c:leaf"), grouped(p.self.at("leaf"))) << text;
    EXPECT_EQ(annotated(text, "profile_driven.c:middle"),
              grouped(p.self.at("middle") + p.self.at("leaf")))
        << text;
    EXPECT_EQ(annotated(text, "profile_driven.c:calls"),
              grouped(p.self.at("calls") + p.inclusive("calls", "middle")))
        << text;
    EXPECT_NE(annotated(text, "profile_driven.c:main"), "") << text;
}

// How a run ends must not change what is counted: a fault deep in calls, a jump that
// leaves many frames at once, a time-out, a stripped image, and a second process of
// the same image.
TEST(Profile, TotalsMatchTheKernelCountHoweverTheRunEnds) {
    TempDir dir("profile");
    fs::create_directories(dir.path() / "bin");
    const fs::path self = dir.path() / "bin" / "profile";
    fs::copy_file(kImage, self);
    const fs::path stripped = dir.path() / "stripped";
    ASSERT_EQ(std::system(("strip -o " + stripped.string() + " " + kImage.string()).c_str()), 0);
    struct Case {
        const char *scenario;
        const fs::path &image;
        const char *options;
        int status;
        void (*check)(const Profile &);
    };
    const Case cases[] = {
        {"fault", self, "", 139,
         [](const Profile &p) {
             // Calls still open when the process faulted end with it.
             EXPECT_EQ(p.call_count("outer", "middle_fault"), 1u);
             EXPECT_EQ(p.call_count("middle_fault", "crash"), 1u);
             EXPECT_EQ(p.inclusive("middle_fault", "crash"), p.self.at("crash"));
         }},
        {"unwind", self, "", 0,
         [](const Profile &p) {
             // The frames the jump left end with the return after it, not when the
             // process ends or main calls again: main's loop is no part of them.
             EXPECT_EQ(p.call_count("deep3", "unwind_now"), 1u);
             EXPECT_LT(p.inclusive("escape", "deep1"), 100u);
             EXPECT_LT(p.inclusive("main", "escape"), 100u);
             EXPECT_GT(p.self.at("main"), 2000u);
         }},
        {"spin", self, "--timeout 0.2", 124,
         [](const Profile &p) {
             // A loop that never ends is where the time went, and its call is still open.
             EXPECT_GT(p.self.at("spin"), p.totals * 9 / 10);
             EXPECT_EQ(p.inclusive("main", "spin"), p.self.at("spin"));
         }},
        {"calls", stripped, "", 0,
         [](const Profile &p) {
             // Without symbols or lines, functions are named by their entry address
             // and the call graph is the same.
             EXPECT_FALSE(p.has_lines);
             uint64_t most = 0;
             for (const auto &[arc, cost] : p.calls) most = std::max(most, cost.first);
             EXPECT_EQ(most, 300u);
             EXPECT_EQ(p.self.count("main"), 0u);
         }},
        {"spawn", self, "", 0,
         [](const Profile &p) {
             // Parent and child ran one file: one object, their calls added up.
             EXPECT_EQ(p.objects, 1);
             EXPECT_EQ(p.call_count("middle", "leaf"), 600u);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        const fs::path out = dir.path() / (c.image.filename().string() + "-" + c.scenario + ".out");
        const auto run =
            qevos_command("run --count-instructions " + std::string(c.options) + " --root " +
                          dir.path().string() + " --profile=" + out.string() + " " +
                          c.image.string() + " " + c.scenario);
        ASSERT_EQ(run.status, c.status) << run.output;
        const Profile p = read_profile(out);
        EXPECT_EQ(p.totals, counted(run.output));
        EXPECT_GT(p.totals, 0u);
        c.check(p);
        annotate(out);
    }
}

TEST(Profile, WrittenOnlyOnceTheImageRan) {
    TempDir dir("profile");
    const fs::path out = dir.path() / "kept.out";
    put_file(out, "old\n");
    // A usage error or an image that does not load leaves the file as it was.
    for (const std::string &args :
         {"--profile=" + out.string() + " --no-such-option " + kImage.string(),
          "--profile=" + out.string() + " " + (dir.path() / "missing").string(),
          "--profile=" + (dir.path() / "no-dir" / "x.out").string() + " " + kImage.string(),
          "--profile=" + dir.path().string() + " " + kImage.string()}) {
        const auto run = qevos_command("run " + args + " calls");
        EXPECT_NE(run.status, 0) << args;
        EXPECT_EQ(file_text(out), "old\n") << args;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "no-dir"));
    const auto run =
        qevos_command("run --profile " + out.string() + " " + kImage.string() + " calls");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_profile(out).call_count("middle", "leaf"), 300u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
