// The command line of qevos as a user types it: both forms of every option, where the
// options end, the version, mistakes that name what was expected, and files that a
// mistake leaves alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_files.h"
#include "qevos_tool.h"

namespace {

namespace fs = std::filesystem;
using qevos::testing::file_text;
using qevos::testing::put_file;
using qevos::testing::qevos_command;
using qevos::testing::TempDir;

const std::string kImage = std::string(QEVOS_TEST_IMAGE_DIR) + "/startup_driven";

TEST(ToolCommandLine, NothingIsWrittenUntilTheRunCanStart) {
    const TempDir work("tool");
    const fs::path victim = work.path() / "victim", fresh = work.path() / "fresh";
    put_file(work.path() / "not-an-image", "text\n");
    const std::string v = victim.string(), f = fresh.string();
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"run --trace-json " + v, 2},  // the image forgotten
        {"run --trace=" + v + " --bogus " + kImage, 2},
        {"run --trace-json=" + v + " --timeout=0 " + kImage, 2},
        {"run --trace=" + v + " --trace-json " + f + " no/such/image", 127},
        {"run --trace-json " + v + " --trace=" + f + " " + (work.path() / "not-an-image").string(),
         126},
        {"run --trace=" + v + " --trace-json " + f + " --root " +
             (work.path() / "no-such-dir").string() + " " + kImage + " status 0",
         126},
    };
    for (const Case &c : cases) {
        put_file(victim, "keep");
        const auto r = qevos_command(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_EQ(file_text(victim), "keep") << c.args;
        EXPECT_FALSE(fs::exists(fresh)) << c.args;
    }
    // Once the run starts, the trace is written.
    const auto ran = qevos_command("run --trace=" + v + " " + kImage + " status 0");
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(file_text(victim).find("+++ exited with 0"), std::string::npos) << file_text(victim);
    // One that cannot be written stops the run before the image starts.
    const auto unwritable =
        qevos_command("run --trace-json " + (work.path() / "no-dir/t").string() + " " + kImage);
    EXPECT_EQ(unwritable.status, 126);
    EXPECT_NE(unwritable.output.find("--trace-json: cannot write"), std::string::npos)
        << unwritable.output;
}

TEST(ToolCommandLine, BothFormsOfEveryOptionAndTheEndOfOptions) {
    const TempDir root("tool");
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"run --timeout=5 " + kImage + " status 3", 3},
        {"run --timeout 5 " + kImage + " status 3", 3},
        {"run --root=" + root.path().string() + " --desktop=/dev/null " + kImage + " status 4",
         126},  // the desktop is read, and /dev/null is no desktop
        {"run --root=" + root.path().string() + " " + kImage + " status 4", 4},
        {"run --inject=write:retval=0 --inject 9:retval=1:when=2+ " + kImage + " status 5", 5},
        // Options end at the image, or at --: what follows is the image's.
        {"run " + kImage + " status 6 --bogus --timeout", 6},
        {"run --no-sleep -- " + kImage + " status 7", 7},
    };
    for (const Case &c : cases) {
        const auto r = qevos_command(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    }
    for (const char *args : {"--version", "run --version", "desktop --version"}) {
        const auto version = qevos_command(args);
        EXPECT_EQ(version.status, 0) << args;
        EXPECT_TRUE(version.output.starts_with("qevos ")) << version.output;
    }
}

TEST(ToolCommandLine, MistakesNameTheOptionAndWhatItExpected) {
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"run", "qevos run: no IMAGE given\nusage: qevos run [OPTIONS] IMAGE [ARG...]"},
        {"run --bogus x", "qevos run: unknown option '--bogus'"},
        {"run --timeout", "--timeout: expected SECONDS"},
        {"run --timeout=soon x", "--timeout: expected a number of seconds above 0"},
        {"run --timeout -1 x", "--timeout: expected a number of seconds above 0"},
        {"run --inject read=-5 x",
         "--inject: expected SERVICE:retval=N[:when=K[+]], got "
         "'read=-5': a ':' after the service, as in 'read:retval=-5'"},
        {"run --inject frob:retval=1 x", "no service 'frob'"},
        {"run --inject write:retval=x x", "retval must be a 32-bit integer"},
        {"run --inject write:when=0:retval=1 x", "when must be K or K+ with K from 1"},
        {"run --inject write x", "no retval=N"},
        {"run --inject _exit:retval=0 x", "_exit cannot be injected"},
        {"run --trace-json", "--trace-json: expected FILE"},
        {"run --gdb-image=wc x", "--gdb-image requires --gdb"},
        {"run --gdb --gdb-image=bin/wc x",
         "--gdb-image: expected the name of an image file (its last path component), got "
         "'bin/wc'"},
        {"info a b", "qevos info: unexpected argument 'b'"},
        {"desktop frob", "qevos desktop: unknown command 'frob' (show, init)"},
        {"desktop init", "qevos desktop init: no FILE given"},
        {"frobnicate", "qevos: unknown command 'frobnicate'"},
    };
    for (const Case &c : cases) {
        const auto r = qevos_command(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
}

}  // namespace
