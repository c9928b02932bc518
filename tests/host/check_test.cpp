// What `qevos run --check` reports: each call outside the library's contract at its
// call site (function and source line), what the library does and what to write,
// once per site with a count; nothing for calls inside the contract.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qevos_tool.h"

namespace {

namespace fs = std::filesystem;
using qevos::testing::qevos_command;

// The fixture's single argument names the misuse to perform, such as "stream-upper", or "correct"
// for calls inside the contract.
const std::string kImage = std::string(QEVOS_TEST_IMAGE_DIR) + "/check_fixture";

// "check_fixture.c:N" for the line that carries "misuse: NAME".
std::string line_of(const std::string &name) {
    std::ifstream in(fs::path(QEVOS_SOURCE_DIR) / "tests/target/check_fixture.c");
    std::string text;
    for (int n = 1; std::getline(in, text); ++n)
        if (text.find("misuse: " + name + " */") != std::string::npos)
            return "check_fixture.c:" + std::to_string(n);
    ADD_FAILURE() << "no line carries misuse: " << name;
    return "";
}

// Only report lines for this image are kept; the backtrace and the "qevos: check: 1 problem"
// summary do not start with this prefix. The tests below rely on one kept line per misused site.
std::vector<std::string> report_lines(const std::string &output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string l; std::getline(in, l);)
        if (l.starts_with("qevos: check: check_fixture: ")) lines.push_back(l);
    return lines;
}

// `called` is the library function the report names, and `caller` is the fixture function holding
// the call site. `says` lists fragments that must appear anywhere in the line, in any order.
// `calls` is the count that ends the line. `status` is the run's expected exit status, which only
// memcpy-null overrides, with 139, because its call faults.
struct Misuse {
    const char *name;
    const char *called;
    const char *caller;
    std::vector<const char *> says;  // what the report line must contain
    const char *calls = "(1 call)";
    int status = 0;
};

TEST(Check, NamesEachMisuseAtItsCallSite) {
    // stream-upper and stream-made call from one site three and two times. Each still yields a
    // single line, ending "(3 calls)" and "(2 calls)".
    const std::vector<Misuse> cases = {
        {"stream-flag",
         "printf",
         "print_flags",
         {"\"%-6s\" is not converted", "writes \"%-\" and then \"6s\" as text",
          "each later directive takes the argument meant for the one before it", "snprintf"}},
        {"stream-upper",
         "printf",
         "print_repeated",
         {"\"%X\" is not converted", "takes no argument", "write \"%x\""},
         "(3 calls)"},
        {"stream-made",
         "printf",
         "print_made",
         {"\"%X\" is not converted", "takes no argument"},
         "(2 calls)"},
        {"buffer-float",
         "snprintf",
         "print_float",
         {"\"%.2f\" is not converted", "writes \"%f\"", "each later directive",
          "no floating point"}},
        {"stream-string",
         "printf",
         "print_bad_string",
         {"\"%s\" was given 0x00000007", "no string", "prints nothing"}},
        {"scan-long",
         "sscanf",
         "scan_long",
         {"\"%ld\" is not a conversion of the scanner", "stops at the \"l\"",
          "returns the count stored so far", "drop the length letter"}},
        {"strtol-sign",
         "strtol",
         "parse_sign",
         {"\"-20\" has a sign", "returns 0 with the end there", "take the sign yourself"}},
        {"atoi-wrap",
         "atoi",
         "parse_big",
         {"\"99999999999\" is more than an int holds", "wraps it modulo 2^32", "atoll"}},
        {"strtoull-wrap",
         "strtoull",
         "parse_big64",
         {"more than an unsigned long long holds", "modulo 2^64"}},
        {"unclosed",
         "fopen",
         "leave_open",
         {"\"out.txt\" was never closed", "4 bytes are lost", "exit closes nothing", "fclose(f)"}},
        {"exhausted",
         "realloc",
         "exhaust",
         {") returned null: the heap is used up", "the most by exhaust (check_fixture.c:",
          "left behind by realloc", "bytes behind in old blocks"}},
        {"realloc-foreign",
         "realloc",
         "realloc_foreign",
         {"which the heap never handed out", "reads the size word in front of it"}},
        {"putchar-negative",
         "putchar",
         "put_negative",
         {"putchar was given -1", "writes the byte 0xff", "reads as a failure",
          "(unsigned char)c"}},
        {"memcpy-null",
         "memcpy",
         "copy_null",
         {"memcpy was given a null source (0x00000000) with a count of 5", "the process faults"},
         "(1 call)",
         139},
        {"memcpy-overlap",
         "memcpy",
         "copy_overlap",
         {"overlapping ranges (5 bytes from", "start of the source repeats", "memmove"}},
    };
    for (const Misuse &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = qevos_command("run --check " + kImage + " " + c.name);
        EXPECT_EQ(r.status, c.status) << r.output;
        const auto lines = report_lines(r.output);
        // More than one line would mean a repeated site was reported per call instead of once with
        // a count.
        ASSERT_EQ(lines.size(), 1u) << r.output;
        const std::string &line = lines[0];
        // Report format: prefix, called function, " called in ", caller, then
        // "(check_fixture.c:N): ", with N taken from the marked source line.
        EXPECT_TRUE(line.starts_with("qevos: check: check_fixture: " + std::string(c.called) +
                                     " called in " + c.caller + " (" + line_of(c.name) + "): "))
            << line;
        for (const char *text : c.says) EXPECT_NE(line.find(text), std::string::npos) << text;
        EXPECT_TRUE(line.ends_with(c.calls)) << line;
        // The backtrace of the call follows, from the call site out to main.
        const size_t trace = r.output.find("backtrace, innermost first:\n  #0 ");
        // Both frame searches start at the backtrace header, so matches in the report line above
        // it do not count.
        ASSERT_NE(trace, std::string::npos) << r.output;
        EXPECT_NE(
            r.output.find(" in " + std::string(c.caller) + " (" + line_of(c.name) + ")", trace),
            std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(" in main (check_fixture.c:", trace), std::string::npos);
        // Even stream-upper, with 3 calls, must say "1 problem at 1 place": the summary counts
        // sites, not calls.
        EXPECT_NE(r.output.find("qevos: check: 1 problem at 1 place\n"), std::string::npos)
            << r.output;
    }
    // A fault comes after the check's report of the call that led to it.
    const auto r = qevos_command("run --check " + kImage + " memcpy-null");
    EXPECT_LT(r.output.find("qevos: check: 1 problem"), r.output.find("memory fault"));
}

TEST(Check, SaysNothingOfCallsInsideTheContract) {
    // With the exit code option given, the status stays 0 because nothing is reported. "-1 2 3 ff
    // 0x" is the fixture's own output, showing that its conversions still ran.
    const auto r = qevos_command("run --check --check-exit-code=3 " + kImage + " correct");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("qevos: check"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("-1 2 3 ff 0x"), std::string::npos) << r.output;
}

TEST(Check, ExitCodeTellsAReportedProblemButNotOverAFault) {
    // The option alone, with no --check, turns the check on. Both "=3" and a separate "5" are
    // accepted.
    EXPECT_EQ(qevos_command("run --check-exit-code=3 " + kImage + " stream-upper").status, 3);
    EXPECT_EQ(qevos_command("run --check --check-exit-code 5 " + kImage + " stream-upper").status,
              5);
    // A fault's 139 is kept; the check's exit code does not replace it.
    EXPECT_EQ(qevos_command("run --check-exit-code=3 " + kImage + " memcpy-null").status, 139);
    EXPECT_EQ(qevos_command("run " + kImage + " stream-upper").output.find("qevos: check"),
              std::string::npos);
    // A non-numeric value is refused, and the error names the option.
    const auto bad = qevos_command("run --check-exit-code=x " + kImage + " stream-upper");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.output.find("--check-exit-code"), std::string::npos) << bad.output;
}

TEST(Check, AnImageWithoutSymbolsGetsOneLine) {
    // The process id keeps directories of concurrent test runs apart.
    const fs::path dir = fs::temp_directory_path() / ("check_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path stripped = dir / "stripped";
    ASSERT_EQ(std::system(("strip -o " + stripped.string() + " " + kImage).c_str()), 0);
    // Without a symbol table, the check prints a single explanation and reports no problem. The
    // status therefore stays 0 despite --check-exit-code=3. The output is exactly the fixture's
    // three "%X" lines followed by that line.
    const auto r = qevos_command("run --check-exit-code=3 " + stripped.string() + " stream-upper");
    fs::remove_all(dir);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "%X\n%X\n%X\nqevos: check: stripped has no symbol table (linked with -s or "
              "stripped): the check needs it to find the library's functions\n");
}

TEST(Check, TheJsonTraceCarriesTheReports) {
    const fs::path json =
        fs::temp_directory_path() / ("check_test_" + std::to_string(::getpid()) + ".json");
    const auto r =
        qevos_command("run --check --trace-json=" + json.string() + " " + kImage + " stream-upper");
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(json);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(json);
    // One JSON record per site carries the pid, the checked function, the image and the site. Its
    // "where" names the caller with the source line, and its "count" of 3 matches the three calls
    // of stream-upper.
    EXPECT_NE(text.find("{\"pid\":1,\"check\":\"printf\",\"image\":\"check_fixture\",\"site\":"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"where\":\"print_repeated (" + line_of("stream-upper") + ")\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"count\":3}"), std::string::npos) << text;
}

}  // namespace
