// qevos run --coverage: the line and function counts of a command whose lines are
// known, of its child's image too, added up over runs, and read by the usual report
// tools.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "host_files.h"
#include "qevos_tool.h"

namespace {

namespace fs = std::filesystem;
using qevos::testing::Command;
using qevos::testing::file_text;
using qevos::testing::put_file;
using qevos::testing::qevos_command;
using qevos::testing::shell_command;
using qevos::testing::TempDir;

const fs::path kImage = fs::path(QEVOS_TEST_IMAGE_DIR) / "coverage_driven";
const fs::path kChild = fs::path(QEVOS_TEST_IMAGE_DIR) / "profile_driven";
const fs::path kSource =
    (fs::path(QEVOS_SOURCE_DIR) / "tests" / "target" / "coverage_driven.c").lexically_normal();
const fs::path kChildSource =
    (fs::path(QEVOS_SOURCE_DIR) / "tests" / "target" / "profile_driven.c").lexically_normal();

// What a tracefile says, by source file.
struct Source {
    std::map<int, uint64_t> lines;
    std::map<std::string, uint64_t> functions;
    std::map<std::string, int> function_lines;
    uint64_t lf = 0, lh = 0, fnf = 0, fnh = 0;
};

std::map<std::string, Source> read_tracefile(const fs::path &file) {
    std::map<std::string, Source> sources;
    std::istringstream in(file_text(file));
    Source *s = nullptr;
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        const std::string key = line.substr(0, colon), value = line.substr(colon + 1);
        const size_t comma = value.find(',');
        if (key == "SF") s = &sources[value];
        if (s == nullptr) continue;
        if (key == "DA") s->lines[std::stoi(value)] = std::stoull(value.substr(comma + 1));
        if (key == "FN") s->function_lines[value.substr(comma + 1)] = std::stoi(value);
        if (key == "FNDA") s->functions[value.substr(comma + 1)] = std::stoull(value);
        if (key == "LF") s->lf = std::stoull(value);
        if (key == "LH") s->lh = std::stoull(value);
        if (key == "FNF") s->fnf = std::stoull(value);
        if (key == "FNH") s->fnh = std::stoull(value);
    }
    return sources;
}

// The line of `source` that holds `text`; 0 when none does.
int line_of(const fs::path &source, const std::string &text) {
    std::istringstream in(file_text(source));
    int number = 0;
    for (std::string line; std::getline(in, line);)
        if (++number, line.find(text) != std::string::npos) return number;
    return 0;
}

uint64_t count_at(const Source &s, const fs::path &source, const std::string &text) {
    const int line = line_of(source, text);
    EXPECT_GT(line, 0) << text;
    const auto it = s.lines.find(line);
    EXPECT_NE(it, s.lines.end()) << "no DA for line " << line << " (" << text << ")";
    return it == s.lines.end() ? UINT64_MAX : it->second;
}

// The totals of each record agree with its counts.
void expect_totals(const std::map<std::string, Source> &sources) {
    for (const auto &[path, s] : sources) {
        uint64_t hit = 0, functions_hit = 0;
        for (const auto &[line, count] : s.lines) hit += count > 0 ? 1 : 0;
        for (const auto &[name, count] : s.functions) functions_hit += count > 0 ? 1 : 0;
        EXPECT_EQ(s.lf, s.lines.size()) << path;
        EXPECT_EQ(s.lh, hit) << path;
        EXPECT_EQ(s.fnf, s.function_lines.size()) << path;
        EXPECT_EQ(s.fnh, functions_hit) << path;
    }
}

// One run with a child of another image, then one without: the lines and functions of
// both images, those never reached with 0, the counts of the second run added.
TEST(Coverage, CountsEveryLineOfEveryImageThatRanAndAddsUpOverRuns) {
    TempDir dir("coverage");
    fs::create_directories(dir.path() / "bin");
    fs::copy_file(kChild, dir.path() / "bin" / "child");
    const fs::path out = dir.path() / "cov.info";
    const std::string coverage = " --coverage=" + out.string() + " ";

    auto run =
        qevos_command("run --root " + dir.path().string() + coverage + kImage.string() + " child");
    ASSERT_EQ(run.status, 0) << run.output;
    auto sources = read_tracefile(out);
    expect_totals(sources);
    // Source files by their full path, as the compile unit gives it.
    ASSERT_TRUE(sources.contains(kSource.string())) << file_text(out);
    ASSERT_TRUE(sources.contains(kChildSource.string())) << file_text(out);
    {
        const Source &s = sources[kSource.string()];
        EXPECT_EQ(count_at(s, kSource, "mark:twice"), 5u);
        EXPECT_EQ(count_at(s, kSource, "mark:taken"), 1u);
        EXPECT_EQ(count_at(s, kSource, "mark:not-taken"), 0u);
        EXPECT_EQ(count_at(s, kSource, "mark:never"), 0u);
        EXPECT_EQ(s.functions.at("twice"), 5u);
        EXPECT_EQ(s.functions.at("never"), 0u);
        EXPECT_EQ(s.functions.at("main"), 1u);
        EXPECT_EQ(s.function_lines.at("twice"), line_of(kSource, "int twice("));
        // The child ran `calls` of its image: middle 3 times, leaf 300 times.
        const Source &c = sources[kChildSource.string()];
        EXPECT_EQ(count_at(c, kChildSource, "sink = x;"), 300u);
        EXPECT_EQ(c.functions.at("leaf"), 300u);
        EXPECT_EQ(c.functions.at("middle"), 3u);
        EXPECT_EQ(count_at(c, kChildSource, "*p = 1;"), 0u);
        EXPECT_EQ(c.functions.at("crash"), 0u);
    }

    run = qevos_command("run" + coverage + kImage.string());
    ASSERT_EQ(run.status, 0) << run.output;
    sources = read_tracefile(out);
    expect_totals(sources);
    const Source &s = sources[kSource.string()];
    EXPECT_EQ(count_at(s, kSource, "mark:twice"), 10u);
    EXPECT_EQ(count_at(s, kSource, "mark:taken"), 2u);
    EXPECT_EQ(count_at(s, kSource, "mark:not-taken"), 0u);
    EXPECT_EQ(s.functions.at("twice"), 10u);
    EXPECT_EQ(s.functions.at("main"), 2u);
    EXPECT_EQ(count_at(sources[kChildSource.string()], kChildSource, "sink = x;"), 300u);
    // Written whole in place: nothing is left beside it.
    EXPECT_FALSE(fs::exists(dir.path() / "cov.info.tmp"));
}

// What ran, exactly, however the run went: a fault in the middle of a line leaves the
// rest of its block uncounted, and two processes cut into slices count each block once.
TEST(Coverage, ExactWhenAProcessFaultsOrProcessesShareTheProcessor) {
    TempDir dir("coverage");
    fs::create_directories(dir.path() / "bin");
    fs::copy_file(kImage, dir.path() / "bin" / "self");
    struct Case {
        const char *scenario;
        int status;
        void (*check)(const Source &);
    };
    const Case cases[] = {
        {"fault", 139,
         [](const Source &s) {
             EXPECT_EQ(count_at(s, kSource, "mark:crash"), 1u);
             EXPECT_EQ(count_at(s, kSource, "mark:after-crash"), 0u);
             EXPECT_EQ(s.functions.at("crash"), 1u);
         }},
        {"both", 0,
         [](const Source &s) {
             // Each process: busy's 400000 calls and main's 5.
             EXPECT_EQ(count_at(s, kSource, "mark:twice"), 2u * 400000 + 10);
             EXPECT_EQ(s.functions.at("twice"), 2u * 400000 + 10);
             EXPECT_EQ(s.functions.at("busy"), 2u);
             EXPECT_EQ(s.functions.at("main"), 2u);
             EXPECT_EQ(count_at(s, kSource, "mark:taken"), 2u);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        const fs::path out = dir.path() / (std::string(c.scenario) + ".info");
        const auto run =
            qevos_command("run --root " + dir.path().string() + " --coverage=" + out.string() +
                          " " + (dir.path() / "bin" / "self").string() + " " + c.scenario);
        ASSERT_EQ(run.status, c.status) << run.output;
        auto sources = read_tracefile(out);
        ASSERT_TRUE(sources.contains(kSource.string())) << file_text(out);
        c.check(sources[kSource.string()]);
    }
}

// A file that is no tracefile is refused before the run, named with the line at fault,
// and left as it was; so is every file when the image does not load.
TEST(Coverage, ATracefileThatCannotBeAddedToIsRefusedAndLeftAsItWas) {
    TempDir dir("coverage");
    const fs::path out = dir.path() / "cov.info";
    struct Case {
        const char *text;
        const char *why;
    };
    const Case cases[] = {
        {"hello\n", "line 1: 'hello' outside a record"},
        {"SF:/a.c\nDA:3,x\nend_of_record\n", "line 2: expected DA:LINE,COUNT"},
        {"SF:/a.c\nDA:3,1\n", "line 2: the record of '/a.c' has no end_of_record"},
        {"SF:/a.c\nBRDA:3,0,0,1\nend_of_record\n", "line 2: 'BRDA' is not a record"},
        {"SF:/a.c\nFNDA:1,f\nend_of_record\n", "FNDA for 'f' without its FN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        put_file(out, c.text);
        const auto run = qevos_command("run --coverage=" + out.string() + " " + kImage.string());
        EXPECT_EQ(run.status, 126) << run.output;
        EXPECT_NE(run.output.find("qevos: --coverage: '" + out.string() + "'"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.why), std::string::npos) << run.output;
        EXPECT_EQ(file_text(out), c.text);
    }
    fs::remove(out);
    const auto run =
        qevos_command("run --coverage=" + out.string() + " " + (dir.path() / "missing").string());
    EXPECT_EQ(run.status, 127) << run.output;
    EXPECT_FALSE(fs::exists(out));
}

// The report tools read the tracefile: lcov sums it up as it was written, genhtml makes
// the pages of both images' sources.
TEST(Coverage, ReadByLcovAndGenhtml) {
    if (shell_command("command -v lcov && command -v genhtml").status != 0)
        GTEST_SKIP() << "lcov or genhtml is not installed (Debian's lcov package)";
    TempDir dir("coverage");
    fs::create_directories(dir.path() / "bin");
    fs::copy_file(kChild, dir.path() / "bin" / "child");
    const fs::path out = dir.path() / "cov.info";
    const auto run =
        qevos_command("run --root " + dir.path().string() + " --coverage=" + out.string() + " " +
                      kImage.string() + " child");
    ASSERT_EQ(run.status, 0) << run.output;
    uint64_t lines = 0, hit = 0;
    for (const auto &[path, s] : read_tracefile(out)) {
        lines += s.lf;
        hit += s.lh;
    }
    const auto summary = shell_command("lcov --summary " + out.string());
    EXPECT_EQ(summary.status, 0) << summary.output;
    EXPECT_NE(
        summary.output.find("(" + std::to_string(hit) + " of " + std::to_string(lines) + " lines)"),
        std::string::npos)
        << summary.output;
    const fs::path html = dir.path() / "html";
    const auto report = shell_command("genhtml --quiet -o " + html.string() + " " + out.string());
    EXPECT_EQ(report.status, 0) << report.output;
    EXPECT_TRUE(fs::exists(html / "index.html"));
    bool fixture_page = false;
    for (const auto &entry : fs::recursive_directory_iterator(html))
        if (entry.path().filename() == "coverage_driven.c.gcov.html") fixture_page = true;
    EXPECT_TRUE(fixture_page);
}

}  // namespace
