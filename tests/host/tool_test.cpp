// The command line of qevos as a user types it: both forms of every option, where the
// options end, the version, mistakes that name what was expected, and files that a
// mistake leaves alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_files.h"
#include "qevos_tool.h"

namespace {

namespace fs = std::filesystem;
using qevos::testing::file_text;
using qevos::testing::put_file;
using qevos::testing::qevos_command;
using qevos::testing::TempDir;

// startup_driven given "status N" exits with N, which the cases below read back as the tool's
// status.
const std::string kImage = std::string(QEVOS_TEST_IMAGE_DIR) + "/startup_driven";

// victim already holds "keep" and fresh does not exist. A command that fails before the run starts
// must leave victim as it was and must not create fresh.
TEST(ToolCommandLine, NothingIsWrittenUntilTheRunCanStart) {
    const TempDir work("tool");
    const fs::path victim = work.path() / "victim", fresh = work.path() / "fresh";
    put_file(work.path() / "not-an-image", "text\n");
    const std::string v = victim.string(), f = fresh.string();
    struct Case {
        std::string args;
        int status;
    };
    // In the first case, --trace-json takes v as its FILE and no image is left, so the status is
    // 2. A path with no file gives 127. An existing file that is not an image gives 126, and so
    // does a valid image with a missing root directory.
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
        // victim is rewritten before each case, so one case that overwrote it cannot hide the next
        // one also doing so.
        put_file(victim, "keep");
        const auto r = qevos_command(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_EQ(file_text(victim), "keep") << c.args;
        EXPECT_FALSE(fs::exists(fresh)) << c.args;
    }
    // Once the run starts, the trace is written.
    const auto ran = qevos_command("run --trace=" + v + " " + kImage + " status 0");
    EXPECT_EQ(ran.status, 0) << ran.output;
    // The trace file that was written to ends with the exit line of the run.
    EXPECT_NE(file_text(victim).find("+++ exited with 0"), std::string::npos) << file_text(victim);
    // One that cannot be written stops the run before the image starts.
    const auto unwritable =
        qevos_command("run --trace-json " + (work.path() / "no-dir/t").string() + " " + kImage);
    // A trace file that cannot be created fails with 126 and names the option.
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
    // The image's exit status becomes the tool's status, so each case shows that its options were
    // accepted. The inject case names one service by name and one by number, and uses the K+ form
    // of when.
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
    // --version works at the top level and inside each of the commands shown, and always starts
    // with the tool's name.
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
    // Every mistake exits with 2, and its message names the option and what it expected. A stray
    // "x" stands in the image's place so that only the mistake under test goes wrong.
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
        // Only a part of the message is checked, so the text around it can change without breaking
        // the test.
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
}

// Slips a user makes, each answered with one line that says what to type instead.
TEST(ToolCommandLine, SlipsAreAnsweredWithTheFix) {
    const TempDir work("slips");
    // old_trace is rewritten before each case and must be unchanged afterwards. This holds even
    // where it was wrongly taken for the image.
    const std::string old_trace = (work.path() / "out.txt").string();
    const std::string text = (work.path() / "notes").string();
    put_file(work.path() / "notes", "text\n");
    // The tool's own binary serves as a 64-bit ELF that the tool must refuse to run.
    const std::string host_program = std::string(QEVOS_BIN_DIR) + "/qevos";
    const std::string files = std::string(QEVOS_TEST_IMAGE_DIR) + "/files_driven";
    struct Case {
        std::string args;
        int status;
        std::vector<std::string> says;  // each exactly once
    };
    // A bare --trace takes no FILE, so out.txt becomes the image. It is not an ELF file, hence
    // 126. With --gdb, "1234" is taken for an image path that does not exist, hence 127.
    const std::vector<Case> cases = {
        {"run --trace " + old_trace + " " + kImage + " status 0",
         126,
         {"a bare --trace takes no FILE, so '" + old_trace +
          "' was taken for the image: type --trace=" + old_trace + " " + kImage + "\n"}},
        {"run --gdb 1234 " + kImage,
         127,
         {"'1234' was taken for the image: type --gdb=1234 " + kImage + "\n"}},
        {"foo bar baz", 2, {"qevos: unknown command 'foo' ("}},
        {"info a b c", 2, {"qevos info: unexpected argument 'b'"}},
        {"run " + host_program,
         126,
         {"a 64-bit ELF file (ELF class 2), not a 32-bit x86 executable: build it with "
          "qevos-cc\n"}},
        {"check " + kImage,
         1,
         {".qevos.cmdmeta: no such section: put QEVOS_COMMAND_RECORD(g_cmdmeta_0, "
          "\"DESCRIPTION\", \"NAME\") of <qevos/meta.h> in a source, or link with qevos-cc "
          "--command=NAME --description=DESCRIPTION --package=PACKAGE --package-version=VERSION\n",
          ".qevos.pkgmeta: no such section: put QEVOS_PACKAGE_RECORD("}},
        {"info " + text, 1, {": not an ELF file\n"}},
        // roundtrip fails without the files its test gives it.
        {"run --timeout 20 " + files + " roundtrip",
         1,
         {"ran in an empty scratch directory, where '"}},
        {"run --trace-services=open,frob " + kImage,
         2,
         {"--trace-services: no service or class 'frob' (classes: file, directory, descriptor, "
          "pipe, console, process, memory, time, desktop; 'qevos services' lists the "
          "services)"}},
    };
    for (const Case &c : cases) {
        put_file(old_trace, "an old trace\n");
        const auto r = qevos_command(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        for (const std::string &line : c.says) {
            // Each expected line is found once, and a second search from one character later must
            // fail. This catches a hint that is printed twice.
            const size_t at = r.output.find(line);
            EXPECT_NE(at, std::string::npos) << c.args << "\n" << r.output;
            EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << c.args << "\n" << r.output;
        }
        EXPECT_EQ(file_text(old_trace), "an old trace\n") << c.args;
        // No port opened for an image that is not there.
        EXPECT_EQ(r.output.find("listening"), std::string::npos) << c.args << "\n" << r.output;
    }
    // With a root of its own, no word of a scratch directory.
    const auto rooted = qevos_command("run --timeout 20 --root " + work.path().string() + " " +
                                      files + " roundtrip");
    // With --root given, the same failing run must not mention a scratch directory.
    EXPECT_EQ(rooted.output.find("scratch"), std::string::npos) << rooted.output;
}

// Descriptor 2 is host standard error, a child's too; the library's stderr stream is
// descriptor 1. Both streams keep the order the image wrote in when they share a pipe.
TEST(ToolCommandLine, DescriptorTwoIsStandardError) {
    const TempDir work("stderr");
    fs::create_directory(work.path() / "bin");
    // The image is copied into the root's bin directory, where it is /bin/procs, so the children
    // it spawns under that path are found.
    fs::copy_file(fs::path(QEVOS_TEST_IMAGE_DIR) / "processes_driven", work.path() / "bin/procs");
    const std::string run = std::string(QEVOS_BIN_DIR) + "/qevos run --timeout 20 --root " +
                            work.path().string() + " " + (work.path() / "bin/procs").string() +
                            " console";
    const fs::path out = work.path() / "out", err = work.path() / "err",
                   both = work.path() / "both";
    // std::system returns 0 only when the shell, and so the tool, exited with 0. Here descriptor 1
    // and descriptor 2 go to separate files.
    ASSERT_EQ(std::system((run + " >" + out.string() + " 2>" + err.string()).c_str()), 0);
    // "stream", written through the library's stderr stream, lands with standard output, since
    // that stream is descriptor 1.
    EXPECT_EQ(file_text(out), "out 1\nchild out\nstream\ncheck: 4 passed, 0 failed\n");
    EXPECT_EQ(file_text(err), "err 1\nchild err\nerr 2\n");
    ASSERT_EQ(std::system((run + " >" + both.string() + " 2>&1").c_str()), 0);
    // When both outputs share one file, the lines come out in the order the image and its child
    // wrote them, mixed together.
    EXPECT_EQ(file_text(both),
              "out 1\nerr 1\nchild err\nchild out\nstream\nerr 2\ncheck: 4 passed, 0 failed\n");
}

}  // namespace
