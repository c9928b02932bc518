// Random service calls, as the fuzzer makes them (fuzz/run.sh), for a few fixed seeds:
// whatever the calls, the run ends with a documented status, nothing outside the root
// changes though links in it point there, and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "host_files.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using qevos::testing::listing;
using qevos::testing::put_file;

// For each of six fixed seeds, builds a fresh root holding directories, a file, a link inside it,
// links leading out of it (relative, to a file, dangling, absolute) and a fifo, beside a separate
// outside tree. The image runs in that root with the seed as its argument. The test then checks
// three things: the exit code is 0 or one of the listed kExit statuses, the outside tree's listing
// is unchanged, and no name under the root contains ".new-".
TEST(RandomCalls, RootHoldsAndStatusesAreDocumented) {
    for (const char *seed : {"1", "2", "3", "17", "4242", "90001"}) {
        SCOPED_TRACE(seed);
        qevos::testing::TempDir base("random-calls-test");
        const fs::path root = base.path() / "root", outside = base.path() / "outside";
        fs::create_directories(root / "a");
        fs::create_directories(root / "bin");
        fs::create_directories(root / "d/e");
        put_file(root / "d/e/f", "inside");
        fs::create_directory_symlink("a", root / "in-link");
        fs::create_directories(outside / "deep");
        put_file(outside / "secret.txt", "secret");
        put_file(outside / "deep/file", "deeper");
        fs::create_symlink("../outside", root / "out");
        fs::create_symlink("../outside/secret.txt", root / "file-link");
        fs::create_symlink("../outside/nothing", root / "dangling");
        fs::create_symlink(outside, root / "absolute-link");
        ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
        for (const char *at : {"self", "bin/self"})
            fs::copy_file(fs::path(QEVOS_TEST_IMAGE_DIR) / "random_calls_driven", root / at);
        // Taken after every file and link is in place, so any difference afterwards comes from the
        // run alone.
        const auto outside_before = listing(outside);

        qevos::RunOptions options;
        options.argv = {"self", seed, "300"};
        options.root = root;
        options.capture_output = true;
        options.input = "";
        // Sleeps return at once, so the five-second timeout bounds only the work the calls do.
        options.no_sleep = true;
        options.timeout = std::chrono::milliseconds(5000);
        const qevos::RunResult r = qevos::run_image(root / "self", options);

        const int status = r.exit_code();
        EXPECT_TRUE(status == 0 || status == qevos::kExitDeadlock ||
                    status == qevos::kExitTimedOut || status == qevos::kExitMemoryFault ||
                    status == qevos::kExitInvalidInstruction || status == qevos::kExitTrap ||
                    status == qevos::kExitDivideError)
            << status << " " << r.message;
        EXPECT_EQ(listing(outside), outside_before);
        // A name holding ".new-" counts as a temporary file left behind.
        for (const auto &entry : fs::recursive_directory_iterator(root))
            EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos)
                << entry.path();
    }
}

}  // namespace
