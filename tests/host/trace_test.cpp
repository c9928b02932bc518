// The tracer as a user reads it: arguments decoded the way the service uses them, in
// the text trace and in the JSON objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "elf_image.h"
#include "host_files.h"
#include "kernel.h"
#include "run.h"
#include "services.h"

namespace {

namespace fs = std::filesystem;
using qevos::testing::TempDir;

struct Traced {
    qevos::RunResult result;
    std::string text, json;
};

// `image` (a test image) with `args`, in a root of its own where it is /bin/procs.
Traced traced(const std::string &image, const std::vector<std::string> &args,
              const std::string &input = "",
              const std::function<void(qevos::RunOptions &)> &more = {}) {
    const TempDir root("trace");
    fs::create_directory(root.path() / "bin");
    fs::copy_file(fs::path(QEVOS_TEST_IMAGE_DIR) / image, root.path() / "bin/procs");
    std::ostringstream text, json;
    qevos::RunOptions options;
    options.timeout = std::chrono::seconds(20);
    options.argv = {image};
    for (const std::string &a : args) options.argv.emplace_back(a);
    options.capture_output = true;
    options.input = input;
    options.root = root.path();
    options.trace = &text;
    options.trace_json = &json;
    if (more) more(options);
    Traced t{qevos::run_image(root.path() / "bin/procs", options), {}, {}};
    t.text = text.str();
    t.json = json.str();
    return t;
}

void expect_lines(const std::string &trace, const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        EXPECT_NE(trace.find(line + "\n"), std::string::npos) << line << "\nin\n" << trace;
}

TEST(Trace, ProcessCallsShowWhatTheyPassAndStore) {
    const Traced wait = traced("processes_driven", {"wait"});
    ASSERT_EQ(wait.result.outcome, qevos::Outcome::Exited) << wait.result.output;
    expect_lines(wait.text, {
                                "pipe([3, 4]) = 0",
                                "spawn(\"/bin/procs\", [\"procs\", \"child-exit\", \"1\"], 3) = 6",
                                "spawn(\"/bin/procs\", NULL, 0) = 9",
                                "waitpid(-1, [{WIFEXITED(s) && WEXITSTATUS(s) == 1}], 0) = 6",
                                // A failed wait stored nothing: only the pointer.
                                "waitpid(2, NULL, 0) = -10 ECHILD",
                            });
    // A child that faulted: the fault's number, as the status word holds it.
    EXPECT_NE(wait.text.find("[{WIFSIGNALED(s) && WTERMSIG(s) == 8}]"), std::string::npos)
        << wait.text;
    EXPECT_NE(wait.text.find("spawn_ex({path=\"/bin/procs\", argv=[\"procs\", \"child-read\"], "
                             "argc=2, extra=[3, 1, 2], flag=0})"),
              std::string::npos)
        << wait.text;

    // getkey's -1 is the end of input, not an error.
    const Traced keys = traced("processes_driven", {"keys"}, "ab");
    expect_lines(keys.text, {"getkey() = 97", "getkey() = -1 (end of input)"});
    EXPECT_EQ(keys.text.find("EPERM"), std::string::npos) << keys.text;
}

TEST(Trace, OpenFlagsByNameModeInOctal) {
    const Traced files = traced("files_driven", {"roundtrip"});
    expect_lines(files.text, {
                                 "open(\"out.txt\", O_WRONLY|O_CREAT|O_TRUNC, 0600) = 3",
                                 "open(\"/out.txt\", O_RDONLY, 0000) = 3",
                                 "open(\"/out.txt\", O_WRONLY|O_TRUNC, 0000) = 3",
                                 // A bit without a name stays visible.
                                 "open(\"/in.txt\", O_RDONLY|0x8000, 0000) = -22 EINVAL",
                             });
    EXPECT_NE(files.json.find("\"args\":[\"out.txt\",\"O_WRONLY|O_CREAT|O_TRUNC\",\"0600\"],"
                              "\"result\":3"),
              std::string::npos)
        << files.json;
}

// The eip of every call is where it returns to: just after an `int 0x80` of the image.
TEST(Trace, JsonGivesEachCallItsAddressAndDecodedArguments) {
    const Traced files = traced("files_driven", {"roundtrip"});
    std::ifstream in(fs::path(QEVOS_TEST_IMAGE_DIR) / "files_driven", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto parsed = qevos::parse_image(bytes, qevos::kStackTop - qevos::kStackSize);
    ASSERT_TRUE(std::holds_alternative<qevos::Image>(parsed));
    const qevos::Image &image = std::get<qevos::Image>(parsed);
    const auto trap_before = [&](uint32_t eip) {
        for (const qevos::Segment &s : image.segments)
            if (eip >= s.vaddr + 2 && eip - s.vaddr <= s.bytes.size())
                return s.bytes[eip - s.vaddr - 2] == 0xCD && s.bytes[eip - s.vaddr - 1] == 0x80;
        return false;
    };
    std::istringstream lines(files.json);
    size_t calls = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("\"eip\":");
        if (at == std::string::npos) continue;
        ++calls;
        EXPECT_TRUE(trap_before(static_cast<uint32_t>(std::stoul(line.substr(at + 6))))) << line;
        EXPECT_NE(line.find(",\"args\":["), std::string::npos) << line;
    }
    EXPECT_GT(calls, 10u);
    // Buffers as text, pointers as numbers, a null one as null.
    EXPECT_NE(files.json.find("\"name\":\"write\""), std::string::npos);
    EXPECT_NE(files.json.find("\"args\":[\"/missing.txt\",\"O_RDONLY\",\"0000\"]"),
              std::string::npos)
        << files.json;
}

// Only the services chosen, in both traces; the end of the run is always shown.
TEST(Trace, ServicesChosenByNameAndClass) {
    std::bitset<256> chosen;
    for (const char *word : {"close", "memory"})
        for (const qevos::ServiceRow *row : qevos::select_services(word)) chosen.set(row->number);
    EXPECT_TRUE(chosen.test(98) && chosen.test(99) && chosen.test(5) && chosen.count() == 3);
    const Traced files = traced("files_driven", {"roundtrip"}, "",
                                [&](qevos::RunOptions &o) { o.trace_services = chosen; });
    std::istringstream lines(files.text);
    size_t closes = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("close(") || line.starts_with("mmap(") ||
                    line.starts_with("munmap(") || line.starts_with("+++ exited with"))
            << line;
        closes += line.starts_with("close(") ? 1 : 0;
    }
    EXPECT_GT(closes, 0u) << files.text;
    EXPECT_NE(files.text.find("+++ exited with "), std::string::npos) << files.text;
    std::istringstream objects(files.json);
    for (std::string object; std::getline(objects, object);)
        if (object.find("\"name\":") != std::string::npos) {
            EXPECT_TRUE(std::regex_search(object, std::regex("\"name\":\"(close|mmap|munmap)\"")))
                << object;
        }
}

// Each line begins when its call did, the first call of the run near 0 and no line
// before the one above it, and ends with how long the call took.
TEST(Trace, TimesOfEachCall) {
    const Traced files = traced("files_driven", {"roundtrip"}, "",
                                [](qevos::RunOptions &o) { o.trace_time = true; });
    const std::regex call(R"((\d+\.\d{6}) \w+\(.*\) = .* <(\d+\.\d{6})>)");
    const std::regex end(R"((\d+\.\d{6}) (_exit\(\d+\) = \?|\+\+\+ exited with \d+ .*))");
    std::istringstream lines(files.text);
    double last = 0;
    size_t calls = 0, ends = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        const bool is_call = std::regex_match(line, m, call);
        ASSERT_TRUE(is_call || std::regex_match(line, m, end)) << line;
        const double at = std::stod(m[1]);
        if (calls == 0) {
            EXPECT_LT(at, 1.0) << line;
        }
        EXPECT_GE(at, last) << line;
        last = at;
        (is_call ? calls : ends) += 1;
    }
    EXPECT_GT(calls, 10u);
    EXPECT_EQ(ends, 2u) << files.text;
    const std::regex timed(
        R"(.*"result":-?\d+,"injected":false,"time":\d+\.\d{6},"duration":\d+\.\d{6}\})");
    std::istringstream objects(files.json);
    for (std::string object; std::getline(objects, object);)
        if (object.find("\"result\":") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(object, timed)) << object;
        }
}

// The summary counts what the trace shows: calls and errors of each service, the most
// time first, and a total of them all.
TEST(Trace, SummaryAddsUpTheCalls) {
    std::ostringstream summary;
    const Traced files = traced("files_driven", {"roundtrip"}, "",
                                [&](qevos::RunOptions &o) { o.summary = &summary; });
    std::map<std::string, std::pair<uint64_t, uint64_t>> traced_calls;  // calls, errors
    std::istringstream lines(files.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("+++")) continue;
        auto &[calls, errors] = traced_calls[line.substr(0, line.find('('))];
        ++calls;
        errors += std::regex_search(line, std::regex(R"( = -\d+ E[A-Z]+$)")) ? 1 : 0;
    }
    std::istringstream rows(summary.str());
    std::string heading;
    std::getline(rows, heading);
    EXPECT_TRUE(heading.starts_with("service")) << summary.str();
    std::map<std::string, std::pair<uint64_t, uint64_t>> summed;
    uint64_t total_calls = 0, total_errors = 0;
    double before = 1e9, sum = 0;
    for (std::string row; std::getline(rows, row);) {
        if (row.starts_with("---")) continue;
        std::istringstream fields(row);
        std::string name;
        uint64_t calls = 0, errors = 0;
        double seconds = 0, mean = 0, share = 0;
        ASSERT_TRUE(fields >> name >> calls >> errors >> seconds >> mean >> share) << row;
        // The total is cut to the microsecond, the mean is not.
        EXPECT_NEAR(mean, seconds * 1e6 / static_cast<double>(calls), 1.0) << row;
        if (name == "total") {
            total_calls = calls;
            total_errors = errors;
            EXPECT_NEAR(seconds, sum, 1e-5 * static_cast<double>(summed.size()));
            continue;
        }
        EXPECT_LE(seconds, before) << row;
        before = seconds;
        sum += seconds;
        summed[name] = {calls, errors};
    }
    EXPECT_EQ(summed, traced_calls) << summary.str() << files.text;
    uint64_t calls = 0, errors = 0;
    for (const auto &[name, counts] : summed) {
        calls += counts.first;
        errors += counts.second;
    }
    EXPECT_EQ(total_calls, calls);
    EXPECT_EQ(total_errors, errors);
    EXPECT_GT(errors, 0u) << summary.str();
}

}  // namespace
