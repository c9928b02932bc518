// The kernel boundary, checked from the host side: what reaches the kernel, what it
// answers, how runs end, and what the loader refuses.
#include "kernel.h"

#include <gtest/gtest.h>
#include <qevos/abi.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "elf_image.h"
#include "run.h"
#include "trace.h"

namespace {

using qevos::Outcome;
using qevos::RunOptions;
using qevos::RunResult;

std::filesystem::path test_image(const std::string &name) {
    return std::filesystem::path(QEVOS_TEST_IMAGE_DIR) / name;
}

// argv[0] is the bare image name, and the path itself comes from test_image. Output is captured,
// so tests can compare it, and a 5 s limit ends any run that hangs.
RunResult run(const std::string &image, std::vector<std::optional<std::string>> args,
              std::vector<qevos::Injection> injections = {}) {
    RunOptions options;
    options.argv = {image};
    for (auto &a : args) options.argv.push_back(std::move(a));
    options.injections = std::move(injections);
    options.capture_output = true;
    options.timeout = std::chrono::milliseconds(5000);
    return qevos::run_image(test_image(image), options);
}

std::vector<uint8_t> read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Startup, MainsResultReachesExitUnchanged) {
    // Each status is sent as the text of its int32 value, so 0x80000000 arrives as -2147483648.
    for (const int64_t status : {0LL, 1LL, 255LL, 256LL, -1LL, 0x80000000LL}) {
        const RunResult r = run("startup_driven", {"status", std::to_string(int32_t(status))});
        ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
        // status keeps all 32 bits, but exit_code keeps only the low byte: 256 gives 0, -1 gives
        // 255, and 0x80000000 gives 0.
        EXPECT_EQ(r.status, static_cast<int32_t>(status));
        EXPECT_EQ(r.exit_code(), static_cast<int>(status & 0xFF));
        ASSERT_FALSE(r.calls.empty());
        EXPECT_EQ(r.calls.back().number, uint32_t{QEVOS_SYS_EXIT});
        // The last call is exit, and ebx carries the same bits as the status.
        EXPECT_EQ(r.calls.back().ebx, static_cast<uint32_t>(status));
    }
}

TEST(Startup, ExitAndAbortRunNoHandler) {
    const RunResult e = run("startup_driven", {"exit"});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.output, "") << "atexit handler ran or a check failed";
    // A single call means no write happened before _exit, so neither a handler nor a failed check
    // printed anything.
    ASSERT_EQ(e.calls.size(), 1u);  // _exit alone
    const RunResult a = run("startup_driven", {"abort"});
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.calls.size(), 1u);
}

TEST(Startup, CountVectorAndAlignment) {
    const RunResult frame = run("startup_driven", {"frame", "x", "yz"});
    EXPECT_EQ(frame.status, 0) << frame.output;
    // argv stays empty here, so the image starts with an argument count of 0.
    RunOptions options;  // a count of 0: no argv[0] at all
    options.timeout = std::chrono::seconds(10);
    options.capture_output = true;
    const RunResult zero = qevos::run_image(test_image("startup_driven"), options);
    EXPECT_EQ(zero.status, 0) << zero.output;
}

// Every wrapper: the service, the registers its row fixes, and nothing for a
// refused call. The image checks the results (1000 + service) itself.
TEST(Wrappers, RegistersOfEveryRow) {
    std::vector<qevos::Injection> inj;
    for (uint32_t n : {1u,  3u,  5u,   6u,   21u,  49u,  50u,  51u,  52u,  53u,  54u,  55u,  95u,
                       98u, 99u, 110u, 124u, 125u, 126u, 127u, 128u, 129u, 130u, 131u, 132u, 150u})
        inj.push_back({n, static_cast<int32_t>(1000 + n)});
    // Whatever the kernel answers for service 22, the sleep wrappers' own checks expect 0.
    inj.push_back({22, -22});  // sleeps return 0 whatever the kernel says
    // open: every call 1004, except the two made by access: -2, then 3
    inj.push_back({4, -2, 4});
    inj.push_back({4, 3, 5});
    inj.push_back({4, 1004});
    const RunResult r = run("wrappers_driven", {}, inj);
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    ASSERT_EQ(r.status, 0) << r.output;

    // Only the registers listed in regs are checked, and the entries of want follow the order in
    // which the image makes its calls.
    struct Want {
        uint32_t number;
        std::vector<std::pair<int, uint32_t>> regs;  // register index (0 = ebx) and value
    };
    // 0x7fffffff is the largest int32, the count several wrappers place in edx or ecx.
    const uint32_t big = 0x7fffffff;
    const std::vector<Want> want = {
        {1, {{0, 1}, {2, 0}}},
        {1, {{2, big}}},
        {1, {{2, big}}},
        {1, {{2, big}}},
        {3, {{0, 0}, {2, big}}},
        {5, {{0, 7}}},
        {126, {{0, 7}}},
        {127, {{0, 7}, {1, 8}, {2, 0}}},
        {124, {}},
        {125, {}},
        {128, {{0, 1}}},
        {128, {{0, 0}}},
        {129, {{0, 4}, {1, 5}, {2, 6}}},
        {130, {{0, 9}, {1, 1}, {2, 0}}},
        {130, {{0, 9}, {1, 0}, {2, 0}}},
        {131, {{2, 1}}},
        {131, {{1, 0}, {2, 0}}},
        {150, {}},
        {132, {{0, 12}, {2, 3}}},
        {21, {{2, big}}},
        {49, {}},
        {50, {}},
        {51, {}},
        {6, {}},
        {22, {{0, 1234}}},
        {22, {{0, 2000000}}},
        {52, {{1, big}, {2, 0}}},
        {95, {}},
        {53, {}},
        {54, {{0, 4}, {2, big}}},
        {55, {{0, 4}}},
        {110, {{0, 3}, {1, static_cast<uint32_t>(-10)}, {2, 2}}},
        {98, {{1, 100}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}},
        {99, {{1, 100}, {2, 0}}},
        {4, {{1, 0}, {2, 0}}},
        {4, {{1, 0x41}, {2, 0640}}},
        {4, {{1, 577}, {2, 0}}},
        {4, {{1, 0}, {2, 0}}},
        {4, {{1, 0}, {2, 0}}},
        {5, {{0, 3}}},
    };
    // The checks' own output (one write each) comes after the wrappers' calls.
    ASSERT_GE(r.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const qevos::ServiceCall &c = r.calls[i];
        EXPECT_EQ(c.number, want[i].number) << "call " << i;
        // The register index follows this array, so {2, big} means edx held 0x7fffffff and {0, 7}
        // means ebx held 7.
        const uint32_t regs[6] = {c.ebx, c.ecx, c.edx, c.esi, c.edi, c.ebp};
        for (const auto &[index, value] : want[i].regs)
            EXPECT_EQ(regs[index], value)
                << "call " << i << " (service " << c.number << ") register " << index;
    }
    // The spawn record, built in spawn_ex's frame: seven words.
    const qevos::ServiceCall &spawn_ex = r.calls[17];
    // Entry 17 of want is the service-150 row, and its record holds seven words. Words 0 and 1 are
    // only required to be nonzero.
    ASSERT_EQ(spawn_ex.record.size(), 7u);
    EXPECT_EQ(spawn_ex.record[2], 1u);
    EXPECT_EQ(spawn_ex.record[3], static_cast<uint32_t>(-5));
    EXPECT_EQ(spawn_ex.record[4], 6u);
    EXPECT_EQ(spawn_ex.record[5], 0x7fffffffu);
    EXPECT_EQ(spawn_ex.record[6], 1u);
    EXPECT_NE(spawn_ex.record[0], 0u);
    EXPECT_NE(spawn_ex.record[1], 0u);
}

// sleep(sec) whose microseconds do not fit 32 bits sleeps in several calls that add
// up to the whole duration.
TEST(Wrappers, LongSleepsAreNotCutShort) {
    // With service 22 answering 0, every piece of a sleep succeeds, and counts gathers each call's
    // microseconds from ebx.
    const RunResult r = run("sleep_driven", {}, {{22, 0}});
    ASSERT_EQ(r.status, 0) << r.output << r.message;
    std::vector<uint32_t> counts;
    for (const auto &c : r.calls)
        if (c.number == 22) counts.push_back(c.ebx);
    // 4294000000 µs is 4294 s, the most whole seconds whose microseconds fit in 32 bits
    // (4294967295). Longer durations therefore arrive in pieces no larger than that.
    const std::vector<uint32_t> want = {0,           4294000000u, 4294000000u,
                                        1000000u,    4294000000u, 4294000000u,
                                        4294000000u, 4294000000u, 1412000000u};
    EXPECT_EQ(counts, want);
}

struct FaultCase {
    const char *what;
    int exit_code;
    const char *message_part;
};

// Each fault has to end the run as Faulted, with its own exit code and a message naming the fault
// and its " at 0x" address, while the test process carries on.
TEST(Kernel, FaultsEndTheImageNotTheHost) {
    const FaultCase cases[] = {
        {"null-write", qevos::kExitMemoryFault, "write to unmapped address 0x00000000"},
        {"code-write", qevos::kExitMemoryFault, "write to read-only address"},
        {"rodata-exec", qevos::kExitMemoryFault, "execution of non-executable address"},
        {"ud2", qevos::kExitInvalidInstruction, "invalid instruction"},
        {"int3", qevos::kExitTrap, "breakpoint (interrupt 03)"},
        {"int81", qevos::kExitTrap, "interrupt 81"},
        {"divide", qevos::kExitDivideError, "divide error"},
    };
    for (const FaultCase &c : cases) {
        const RunResult r = run("faults_driven", {c.what});
        EXPECT_EQ(r.outcome, Outcome::Faulted) << c.what;
        EXPECT_EQ(r.exit_code(), c.exit_code) << c.what << ": " << r.message;
        EXPECT_NE(r.message.find(c.message_part), std::string::npos) << c.what << ": " << r.message;
        EXPECT_NE(r.message.find(" at 0x"), std::string::npos) << r.message;
    }
}

TEST(Kernel, EndlessLoopTimesOut) {
    RunOptions options;
    options.argv = {"faults_driven", "loop"};
    // With the limit at 300 ms, the loop is cut off and reported with kExitTimedOut instead of its
    // own status.
    options.timeout = std::chrono::milliseconds(300);
    const RunResult r = qevos::run_image(test_image("faults_driven"), options);
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    EXPECT_EQ(r.exit_code(), qevos::kExitTimedOut);
}

TEST(Kernel, WildPointersGetFailures) {
    const RunResult r = run("faults_driven", {"wild-write"});
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("still here\n"), std::string::npos);
    // The bad pointer comes back to the image as -EFAULT from its first call, and the image goes
    // on to print "still here".
    EXPECT_EQ(r.calls[0].result, -QEVOS_EFAULT);
}

TEST(Kernel, TraceReadsLikeCalls) {
    std::ostringstream text, json;
    RunOptions options;
    options.argv = {"startup_driven", "exit"};
    options.trace = &text;
    options.trace_json = &json;
    options.injections = {{QEVOS_SYS_WRITE, 5}};
    qevos::run_image(test_image("startup_driven"), options);
    // Even with the write injection in place, exit makes no write. The text trace therefore holds
    // only _exit, with "= ?" because it never returns, followed by the status in decimal and hex.
    EXPECT_EQ(text.str(), "_exit(3) = ?\n+++ exited with 3 (0x00000003) +++\n");
    EXPECT_NE(json.str().find("\"number\":2,\"name\":\"_exit\","), std::string::npos) << json.str();
    EXPECT_NE(json.str().find("{\"pid\":1,\"exit\":3}"), std::string::npos);
}

TEST(Trace, EscapesAndCutsStrings) {
    // Quotes, backslashes, newlines and tabs get backslash escapes, and other non-printing bytes
    // become \xNN. With a limit of 64, a 70-byte string keeps 64 bytes, and "..." goes after the
    // closing quote.
    EXPECT_EQ(qevos::escape_bytes("a\"b\\\n\t\x01\xff", 64), "\"a\\\"b\\\\\\n\\t\\x01\\xff\"");
    EXPECT_EQ(qevos::escape_bytes(std::string(70, 'x'), 64), "\"" + std::string(64, 'x') + "\"...");
}

// The loader's refusals, on copies of a good image with one thing broken.
class Loader : public ::testing::Test {
  protected:
    // Every case damages its own copy of this good image, so one case cannot affect the next.
    std::vector<uint8_t> good = read_file(test_image("errno_test"));
    // The lowest stack address is the limit, so segments must stay below the stack.
    const uint32_t limit = qevos::kStackTop - qevos::kStackSize;

    std::string refusal(const std::vector<uint8_t> &file) {
        auto r = qevos::parse_image(file, limit);
        // An empty reason means parse_image accepted the file.
        if (auto *e = std::get_if<qevos::ImageError>(&r)) return e->reason;
        return "";
    }
    template <class T>
    static void put(std::vector<uint8_t> &f, size_t off, T v) {
        // v is copied in host byte order, which matches the image's little-endian fields on an x86
        // host.
        std::memcpy(f.data() + off, &v, sizeof v);
    }
    // The ELF32 e_phoff field sits at offset 28, and only its low 16 bits are read here.
    uint32_t phoff() const { return good[28] | good[29] << 8; }
    // Each ELF32 program header is 32 bytes. field is the byte offset inside it: 0 type, 4 offset,
    // 8 address, 16 file size, 20 memory size, 24 flags. For example, ph(2, 20) is the third
    // header's memory size.
    size_t ph(int i, size_t field) const { return phoff() + 32 * i + field; }
};

TEST_F(Loader, AcceptsTheBuiltImage) { EXPECT_EQ(refusal(good), ""); }

// Byte 4 is the ELF class, 5 the byte order, 16 e_type, 18 e_machine (62 is x86-64), 24 the entry
// point and 44 the header count. Type 3 is an interpreter and 2 a dynamic section. Flags 7 mean
// RWX and 6 mean RW. The reason only has to appear within the refusal.
TEST_F(Loader, RefusesWhatTheSystemWouldNot) {
    struct Case {
        std::function<void(std::vector<uint8_t> &)> damage;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {[](auto &f) { f[1] = 'X'; }, "not an ELF file"},
        {[](auto &f) { f[4] = 2; },
         "a 64-bit ELF file (ELF class 2), not a 32-bit x86 executable: build it with qevos-cc"},
        {[](auto &f) { f[5] = 2; }, "not a little-endian executable"},
        {[](auto &f) { put<uint16_t>(f, 18, 62); }, "machine 62"},
        {[](auto &f) { put<uint16_t>(f, 16, 3); }, "ELF type 3): build it with qevos-cc"},
        {[this](auto &f) { put<uint32_t>(f, ph(0, 0), 3); }, "has an interpreter (not statically linked): build it with qevos-cc"},
        {[this](auto &f) { put<uint32_t>(f, ph(2, 0), 2); }, "has a dynamic section"},
        {[this](auto &f) { put<uint32_t>(f, ph(2, 0), 4); }, "has 2 loadable segments, not 3: build it with qevos-cc"},
        {[this](auto &f) { put<uint32_t>(f, ph(0, 24), 7); }, "permissions RWX, not R-X"},
        {[this](auto &f) { put<uint32_t>(f, ph(1, 24), 6); }, "permissions RW-, not R--"},
        {[this](auto &f) { put<uint32_t>(f, ph(1, 8), 0x0804a010); }, "does not begin on a page"},
        {[this](auto &f) { put<uint32_t>(f, ph(1, 8), 0x08049000); }, "overlaps"},
        {[this](auto &f) {
             // The segment starts at 0xFFFFF000 and takes 0x2000 bytes, so it would end at
             // 0x100001000, beyond 32 bits.
             put<uint32_t>(f, ph(2, 8), 0xFFFFF000);
             put<uint32_t>(f, ph(2, 20), 0x2000);
         },
         "reaches past 4 GiB"},
        {[this](auto &f) {
             // 1 MiB of file bytes counted from segment 2's offset runs past the end of the small
             // test image.
             put<uint32_t>(f, ph(1, 16), 0x100000);
             put<uint32_t>(f, ph(1, 20), 0x100000);
         },
         "file bytes beyond the end of the file"},
        {[](auto &f) { put<uint32_t>(f, 24, 0x08049010); },
         "is not the first byte of the code segment"},
        {[](auto &f) { put<uint16_t>(f, 44, 0xFFFF); }, "truncated program header table"},
        {[](auto &f) { f.resize(30); }, "truncated ELF header"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> f = good;
        c.damage(f);
        const std::string why = refusal(f);
        EXPECT_NE(why.find(c.reason), std::string::npos)
            << "wanted '" << c.reason << "', got '" << why << "'";
    }
}

// The segments together may take kMaxSegmentBytes, counted in whole pages: an image
// at the limit loads, one byte more is refused with the segment, its size and the limit.
TEST_F(Loader, SegmentsFitTheMemoryLimitToThePage) {
    // Memory size is rounded up to whole pages. With 4096-byte pages, for instance, a size of 5000
    // counts as 8192.
    const auto pages = [this](int i) {
        uint32_t memsz;
        std::memcpy(&memsz, good.data() + ph(i, 20), 4);
        return (uint64_t{memsz} + qevos::kPageSize - 1) / qevos::kPageSize * qevos::kPageSize;
    };
    // room is whatever the limit leaves for the third segment once the first two have taken their
    // pages. One byte more, or 1 GiB, must be refused with the exact size given.
    const uint64_t room = qevos::kMaxSegmentBytes - pages(0) - pages(1);
    for (const uint64_t memsz : {room, room + 1, uint64_t{1} << 30}) {
        std::vector<uint8_t> f = good;
        put<uint32_t>(f, ph(2, 20), static_cast<uint32_t>(memsz));
        const std::string why = refusal(f);
        if (memsz == room) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_EQ(why, "segment 3 (read-write data) of " + std::to_string(memsz) +
                               " bytes is over the memory limit: the segments of an image may "
                               "take " +
                               std::to_string(qevos::kMaxSegmentBytes) + " bytes in all");
        }
    }
}

// A data segment with nothing in memory is left out, wherever it says it is; the
// code segment must hold something.
TEST_F(Loader, EmptyDataSegmentsAreSkipped) {
    // Headers 1 and 2 (0-based) hold the read-only and read-write data. Zeroing their sizes and
    // address drops them, leaving two segments.
    for (const int i : {1, 2}) {
        std::vector<uint8_t> f = good;
        put<uint32_t>(f, ph(i, 4), 0x94);  // offset
        put<uint32_t>(f, ph(i, 8), 0);     // address
        put<uint32_t>(f, ph(i, 16), 0);    // file bytes
        put<uint32_t>(f, ph(i, 20), 0);    // memory bytes
        auto r = qevos::parse_image(f, limit);
        ASSERT_TRUE(std::holds_alternative<qevos::Image>(r)) << refusal(f);
        const qevos::Image &image = std::get<qevos::Image>(r);
        EXPECT_EQ(image.segments.size(), 2u);
        EXPECT_EQ(image.find(i == 1 ? qevos::SegmentAccess::ReadOnly
                                    : qevos::SegmentAccess::ReadWrite),
                  nullptr);
    }
    std::vector<uint8_t> f = good;
    put<uint32_t>(f, ph(0, 16), 0);
    put<uint32_t>(f, ph(0, 20), 0);
    // Refusals number segments from 1, so ph(0, …) is "segment 1" and ph(2, …) is "segment 3".
    EXPECT_EQ(refusal(f), "segment 1 (code) is empty");
    // Something in a segment with no memory bytes is still damage.
    f = good;
    // Zero memory bytes with 4 file bytes is refused, so only a segment that is empty in both
    // counts is skipped.
    put<uint32_t>(f, ph(2, 20), 0);
    put<uint32_t>(f, ph(2, 16), 4);
    EXPECT_EQ(refusal(f), "segment 3 (read-write data) has more file bytes than memory bytes");
}

TEST_F(Loader, NeverCrashesOnDamagedFiles) {
    // A fixed seed makes every run try the same damage. The test passes whenever parse_image
    // returns at all, whether it accepts or refuses.
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> f = good;
        const int flips = 1 + static_cast<int>(rng() % 8);
        // 1 to 8 random bytes within the first 256 are overwritten, where the headers lie, and
        // about one round in four also truncates the file.
        for (int k = 0; k < flips; ++k) f[rng() % 256] = static_cast<uint8_t>(rng());
        if (rng() % 4 == 0) f.resize(rng() % f.size());
        (void)qevos::parse_image(f, limit);
    }
}

TEST(LoaderFiles, MissingFileAndDirectory) {
    RunOptions options;
    const RunResult missing = qevos::run_image(test_image("no-such-image"), options);
    // A missing path and a directory each get their own exit code.
    EXPECT_EQ(missing.exit_code(), qevos::kExitNoSuchImage);
    const RunResult dir = qevos::run_image(QEVOS_TEST_IMAGE_DIR, options);
    EXPECT_EQ(dir.exit_code(), qevos::kExitNotRunnable);
}


// The command line: help, usage errors and the exit status of a run.
int shell(const std::string &command, std::string *out = nullptr) {
    // Standard error is merged into the captured text. The result is the exit status, or -1 when
    // the command did not exit normally.
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Tool, HelpUsageAndStatus) {
    const std::string qevos = std::string(QEVOS_BIN_DIR) + "/qevos";
    std::string out;
    EXPECT_EQ(shell(qevos + " --help", &out), 0);
    EXPECT_NE(out.find("run"), std::string::npos);
    EXPECT_EQ(shell(qevos + " run --help", &out), 0);
    EXPECT_NE(out.find("--inject"), std::string::npos);
    // Usage errors, such as an unknown option, a bad injection or an unknown command, exit with 2.
    EXPECT_EQ(shell(qevos + " run --bogus x", &out), 2);
    EXPECT_NE(out.find("unknown option '--bogus'"), std::string::npos);
    EXPECT_EQ(shell(qevos + " run --inject frob:retval=1 x", &out), 2);
    EXPECT_EQ(shell(qevos + " frobnicate", &out), 2);
    const std::string image = test_image("startup_driven").string();
    // The image's status 300 reaches the shell as its low byte, 44.
    EXPECT_EQ(shell(qevos + " run " + image + " status 300"), 300 & 0xFF);
    EXPECT_EQ(shell(qevos + " run /nonexistent/image", &out), 127);
    EXPECT_NE(out.find("qevos: /nonexistent/image: no such file"), std::string::npos) << out;
    EXPECT_EQ(shell(qevos + " run --trace --inject 2:retval=0 " + image, &out), 2);
    // Injection through the command line: the second write fails, traced as injected.
    EXPECT_EQ(shell(qevos + " run --trace --inject write:retval=-5:when=2+ " +
                        test_image("errno_test").string(),
                    &out),
              0);
    // The injected result is traced as "-5 (injected)", the run still exits 0, and another write
    // goes through with its real count of 7.
    EXPECT_NE(out.find("write(1, \"25\", 2) = -5 (injected)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("write(1, \"check: \", 7) = 7\n"), std::string::npos) << out;
    EXPECT_EQ(shell(qevos + " run --count-instructions " + image + " status 0", &out), 0);
    EXPECT_NE(out.find("qevos: instructions: "), std::string::npos);
}

// What is not a regular file is refused at once by run, info and check, with one line,
// before a scratch root is made: a fifo nobody writes to and a device that never ends.
TEST(LoaderFiles, FifosAndDevicesAreRefusedAtOnce) {
    // The directory name carries the pid. Its tmp subdirectory serves as TMPDIR, so any scratch
    // root that was made would be left visible there.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("qevos-fifo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "tmp");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string qevos = std::string(QEVOS_BIN_DIR) + "/qevos";
    struct Case {
        const char *command;
        int status;
    };
    for (const std::string &image : {fifo, std::string("/dev/zero")}) {
        // run refuses with 126, while info and check refuse with 1. Either way the refusal comes
        // at once, with no attempt to read the file.
        for (const Case &c : {Case{"run", 126}, Case{"info", 1}, Case{"check", 1}}) {
            SCOPED_TRACE(std::string(c.command) + " " + image);
            std::string out;
            // A tool that waited would be stopped by timeout, with 124.
            EXPECT_EQ(shell("TMPDIR=" + (dir / "tmp").string() + " timeout 20 " + qevos + " " +
                                c.command + " " + image,
                            &out),
                      c.status);
            // run's message begins "qevos:", while info and check begin "qevos info:" and "qevos
            // check:".
            EXPECT_EQ(out, "qevos" + std::string(c.command == std::string("run") ? "" : " ") +
                               (c.command == std::string("run") ? "" : c.command) + ": " +
                               image + ": not a regular file\n");
        }
    }
    // An empty tmp shows that none of the six refusals made a scratch root.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
    std::filesystem::remove_all(dir);
}

}  // namespace
