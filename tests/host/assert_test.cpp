// assert's message and exit, from the two builds of tests/target/assert_driven.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run.h"

namespace {

namespace fs = std::filesystem;

// The expected message embeds this path exactly as `kSource.string()` gives it, so the fixture
// must be built from a source whose recorded file name is this same path string.
const fs::path kSource = fs::path(QEVOS_SOURCE_DIR) / "tests/target/assert_driven.cpp";

// The line of the assertion that fails, found in the source.
int failing_line() {
    // Lines are numbered from 1, like the compiler's line numbers. The first line containing the
    // assertion's text wins. If no line matches, the result is 0, which the test rejects before
    // running anything.
    std::ifstream in(kSource);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find("assert(argc == 7") != std::string::npos) return number;
    return 0;
}

// The image is run with its own name as argv[0] and nothing else, so `argc` is 1 and the fixture's
// `argc == 7` assertion fails. Output is captured for the exact comparison, and the run is bounded
// to ten seconds.
qevos::RunResult run(const char *image) {
    qevos::RunOptions options;
    options.argv = {image};
    options.capture_output = true;
    options.timeout = std::chrono::milliseconds(10000);
    return qevos::run_image(fs::path(QEVOS_TEST_IMAGE_DIR) / image, options);
}

TEST(Assert, FailureNamesCommandFileLineFunctionAndExpressionThenAborts) {
    // One build prints a command name and ": " before the file, and the other build prints nothing
    // there.
    struct Case {
        const char *image;
        std::string name;  // what precedes the file
    } const cases[] = {{"assert_driven", "asserter: "}, {"assert_unnamed_driven", ""}};
    const int line = failing_line();
    ASSERT_NE(line, 0);
    for (const Case &c : cases) {
        const qevos::RunResult r = run(c.image);
        // The aborting assertion is expected to show up as an ordinary exit with status 1, not as
        // another outcome.
        ASSERT_EQ(r.outcome, qevos::Outcome::Exited) << c.image << ": " << r.message;
        EXPECT_EQ(r.status, 1) << c.image;
        EXPECT_EQ(r.output, "before\n" + c.name + kSource.string() + ":" + std::to_string(line) +
                                ": main: Assertion 'argc == 7 && \"seven\"' failed.\n")
            << c.image;
    }
}

}  // namespace
