// The tracer as a user reads it: arguments decoded the way the service uses them, in
// the text trace and in the JSON objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "elf_image.h"
#include "host_files.h"
#include "kernel.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using qevos::testing::TempDir;

struct Traced {
    qevos::RunResult result;
    std::string text, json;
};

// `image` (a test image) with `args`, in a root of its own where it is /bin/procs.
Traced traced(const std::string &image, const std::vector<std::string> &args,
              const std::string &input = "") {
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

}  // namespace
