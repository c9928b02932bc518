// The stream formatter on descriptor streams, driven through the kernel: the bytes
// that reach standard output, the size of every write that carried them, and the
// result. Every fill space, sign, character of 0x and precision zero is a write of
// its own; a format beginning with %c on descriptor 1 starts with the four-byte
// console prefix, which the result does not count.
#include <gtest/gtest.h>
#include <qevos/abi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run.h"

namespace {

struct Driven {
    qevos::RunResult result;
    std::vector<uint32_t> writes;  // the count of each write call
};

Driven run_call(const std::string &stream, const std::string &call,
                std::vector<qevos::Injection> injections = {}) {
    qevos::RunOptions options;
    options.timeout = std::chrono::seconds(10);
    options.argv = {"vfprintf_driven", stream, call};
    options.capture_output = true;
    options.injections = std::move(injections);
    Driven run{qevos::run_image(std::string(QEVOS_TEST_IMAGE_DIR) + "/vfprintf_driven", options),
               {}};
    for (const qevos::ServiceCall &c : run.result.calls) {
        if (c.number != QEVOS_SYS_WRITE) continue;
        EXPECT_EQ(c.ebx, 1u) << "descriptor";
        run.writes.push_back(c.edx);
    }
    return run;
}

struct Case {
    const char *call;  // a row of the driven image's table
    std::string output;
    std::vector<uint32_t> writes;
    int32_t result;
};

const std::vector<Case> kCases = {
    // "ab%4d|%5.3d|%6.4p|%.2s%3s." with 7, -42, 0x1f, "xyz", "q"
    {"pieces",
     "ab   7| -042|0x001f|xy  q.",
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1},
     26},
    // "%lld|%s" with the most negative 64-bit value and "": an empty string is no write.
    {"long", "-9223372036854775808|", {1, 19, 1}, 21},
    // "%cX%c" with 0x11, 0x22, 0x33, 'y': only the leading %c is the prefix.
    {"prefix", "\xff\x11\x22\x33Xy", {4, 1, 1}, 2},
    // "%c" with 0x41, 0x142, 0xff: the low byte of each argument.
    {"prefix-alone", "\xff\x41\x42\xff", {4}, 0},
    {"char-later", "AA", {1, 1}, 2},
    {"char-width", "A", {1}, 1},
    {"empty", "", {}, 0},
};

// Standard error shares descriptor 1, and so does any descriptor stream on it.
TEST(Vfprintf, WritesPieceByPieceOnDescriptorOne) {
    for (const std::string stream : {"printf", "stdout", "stderr", "fd1"}) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(stream + " " + c.call);
            const Driven run = run_call(stream, c.call);
            ASSERT_EQ(run.result.outcome, qevos::Outcome::Exited) << run.result.message;
            EXPECT_EQ(run.result.status, c.result);
            EXPECT_EQ(run.result.output, c.output);
            EXPECT_EQ(run.writes, c.writes);
        }
    }
}

// Standard input refuses the first byte, the prefix included: -1 and no write.
TEST(Vfprintf, FailsOnStandardInput) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.call);
        const Driven run = run_call("stdin", c.call);
        ASSERT_EQ(run.result.outcome, qevos::Outcome::Exited) << run.result.message;
        EXPECT_EQ(run.result.status, c.writes.empty() ? 0 : -1);
        EXPECT_TRUE(run.writes.empty());
    }
}

// The first failing write ends the call with -1; what went out before it stays.
TEST(Vfprintf, StopsAtTheFirstFailingWrite) {
    const Driven mid = run_call("stdout", "pieces", {{QEVOS_SYS_WRITE, -5, 6, false}});
    ASSERT_EQ(mid.result.outcome, qevos::Outcome::Exited) << mid.result.message;
    EXPECT_EQ(mid.result.status, -1);
    EXPECT_EQ(mid.result.output, "ab   ");
    EXPECT_EQ(mid.writes, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1}));

    const Driven prefix = run_call("printf", "prefix", {{QEVOS_SYS_WRITE, 0, 1, false}});
    ASSERT_EQ(prefix.result.outcome, qevos::Outcome::Exited) << prefix.result.message;
    EXPECT_EQ(prefix.result.status, -1);
    EXPECT_EQ(prefix.result.output, "");
    EXPECT_EQ(prefix.writes, (std::vector<uint32_t>{4}));
}

}  // namespace
