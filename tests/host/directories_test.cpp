// Directories, names and file streams over a root: what an image makes and removes
// there, where it moves, what its streams leave behind, and that nothing it does
// reaches the directory around the root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driven.h"
#include "host_files.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using qevos::Outcome;
using qevos::RunResult;
using qevos::testing::expect_passed;
using qevos::testing::file_text;
using qevos::testing::listing;
using qevos::testing::put_file;

// Every temporary directory of these tests is made with the tag "directories-test".
struct TempDir : qevos::testing::TempDir {
    TempDir() : qevos::testing::TempDir("directories-test") {}
};

// A root with a directory beside it, "outside", holding secret.txt.
struct Sandbox {
    // base is declared before root and outside, so it already exists when their initializers call
    // base.path().
    TempDir base;
    fs::path root = base.path() / "root";
    fs::path outside = base.path() / "outside";
    Sandbox() {
        fs::create_directories(root);
        fs::create_directories(outside);
        put_file(outside / "secret.txt", "secret");
    }
    // Everything around the root and the root itself, apart.
    std::map<std::string, std::string> around() const {
        auto all = listing(base.path());
        // Every entry whose name begins with "root" is dropped, so "root" and everything under it
        // go, while "outside", "outside/secret.txt" and anything new beside them stay and can be
        // compared before and after a run.
        std::erase_if(all, [](const auto &e) { return e.first.starts_with("root"); });
        return all;
    }
};

// The image's own name goes first in argv and the scenario's words follow, so {"abandon", "exit"}
// becomes directories_driven abandon exit.
RunResult run_scenario(const std::vector<std::string> &args, const fs::path &root) {
    qevos::RunOptions options;
    options.timeout = std::chrono::seconds(10);
    options.argv = {"directories_driven"};
    for (const std::string &a : args) options.argv.emplace_back(a);
    options.capture_output = true;
    options.root = root;
    // QEVOS_TEST_IMAGE_DIR is a macro given at build time, naming where the test images are built.
    return qevos::run_image(fs::path(QEVOS_TEST_IMAGE_DIR) / "directories_driven", options);
}

TEST(Directories, MakeMoveAroundAndRemove) {
    TempDir root;
    put_file(root.path() / "file.txt", "file");
    // One relative and one absolute directory link, neither with a target inside the root when the
    // run begins.
    fs::create_directory_symlink("a/b", root.path() / "link");
    fs::create_directory_symlink("/a", root.path() / "abs");

    expect_passed(run_scenario({"dirs"}, root.path()));

    const std::map<std::string, std::string> want = {
        {"file.txt", "file"}, {"a", "(directory)"}, {"a/b", "(directory)"}, {"abs", "-> /a"}};
    EXPECT_EQ(listing(root.path()), want);
}

TEST(Directories, StreamsAppearWholeAtTheirEndOnly) {
    TempDir root;
    put_file(root.path() / "old.txt", "old content");
    fs::create_directory(root.path() / "dir");

    expect_passed(run_scenario({"streams"}, root.path()));

    // 64u << 20 is 67108864 bytes. The file is checked by size and then deleted, so it does not
    // take part in the listing compared below.
    EXPECT_EQ(fs::file_size(root.path() / "full.bin"), 64u << 20);
    fs::remove(root.path() / "full.bin");
    auto after = listing(root.path());
    ASSERT_EQ(after.count("dir/big.bin"), 1u);
    // 1u << 20 is 1048576 characters of content.
    EXPECT_EQ(after["dir/big.bin"].size(), 1u << 20);
    after.erase("dir/big.bin");
    // No temporary file of any stream is left, ended, failed or abandoned.
    const std::map<std::string, std::string> want = {
        {"new.txt", "hello, streamed world"},
        {"old.txt", "new content"},
        {"dir", "(directory)"},
        {"late", "(directory)"},
        {"open-e", ""},
    };
    EXPECT_EQ(after, want);
}

TEST(Directories, StreamNeverEndedLeavesTheOldFile) {
    // Each way of ending is tried in a fresh root. "exit" must end with status 0 and "fault" with
    // kExitMemoryFault.
    for (const char *how : {"exit", "fault"}) {
        TempDir root;
        put_file(root.path() / "old.txt", "old content");
        const RunResult r = run_scenario({"abandon", how}, root.path());
        EXPECT_EQ(r.exit_code(), std::string(how) == "exit" ? 0 : qevos::kExitMemoryFault)
            << how << ": " << r.message << r.output;
        const std::map<std::string, std::string> want = {{"old.txt", "old content"}};
        EXPECT_EQ(listing(root.path()), want) << how;
    }
}

TEST(Directories, NothingOutsideTheRootIsTouched) {
    Sandbox box;
    // Each link aims out of the root in its own way: relative, absolute, climbing past the base,
    // and to a file that is missing or already present outside.
    fs::create_directory_symlink("../outside", box.root / "out");
    fs::create_directory_symlink(box.outside, box.root / "abs");
    fs::create_directory_symlink("../../..", box.root / "up");
    fs::create_symlink(box.outside / "new.txt", box.root / "dangling");
    fs::create_symlink(box.outside / "secret.txt", box.root / "secret-link");
    fs::create_symlink(box.outside / "secret.txt", box.root / "secret2");
    const auto before = box.around();

    expect_passed(run_scenario({"escape", box.outside.string()}, box.root));

    EXPECT_EQ(box.around(), before);
    const std::map<std::string, std::string> want = {
        {"out", "-> ../outside"}, {"abs", "-> " + box.outside.string()},
        {"up", "-> ../../.."},    {"dangling", "inside"},
        {"secret2", "inside"},
    };
    // "secret-link" must be gone, and "dangling" and "secret2" must now be plain files holding
    // "inside".
    EXPECT_EQ(listing(box.root), want);
}

TEST(Directories, LinksSwappedInDuringTheRunLeadNowhereOutside) {
    Sandbox box;
    fs::create_directory(box.root / "flip");
    fs::create_directory_symlink(box.outside, box.root / "flop");
    const auto before = box.around();

    // "flip" is a directory one moment and a link out of the root the next.
    std::atomic<bool> done{false};
    // The swap count shows that the race really ran: fewer than 101 exchanges fails the test.
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const std::string a = (box.root / "flip").string(), b = (box.root / "flop").string();
        while (!done) {
            ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            ++swaps;
        }
    });
    const RunResult r = run_scenario({"race", "1500"}, box.root);
    // done is set only after the run returns, so swapping covers the whole run. The join comes
    // before the checks.
    done = true;
    swapper.join();

    // Only the outcome is required here, not the image's own count of passed checks.
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_GT(swaps.load(), 100);
    EXPECT_EQ(box.around(), before);
    // No name left in the root may contain ".new-".
    for (const auto &[name, content] : listing(box.root))
        EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
}

}  // namespace
