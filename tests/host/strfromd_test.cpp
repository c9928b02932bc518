// strfromd against the host C library's snprintf with the same format: the image
// formats, the host compares text and result. Printing a double is fixed to the last
// digit (exact value, rounded to nearest, ties to even), so the texts must be equal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"

namespace {

// Runs strfromd_driven with the given arguments after the image name. Each run must exit with
// status 0, and its captured output is returned. Calls are not recorded because nothing here looks
// at them. The timeout is 120 seconds.
std::string run_driven(std::vector<std::optional<std::string>> argv) {
    qevos::RunOptions options;
    options.timeout = std::chrono::seconds(120);
    options.argv = std::move(argv);
    options.argv.insert(options.argv.begin(), "strfromd_driven");
    options.capture_output = true;
    options.record_calls = false;
    const qevos::RunResult r =
        qevos::run_image(std::string(QEVOS_TEST_IMAGE_DIR) + "/strfromd_driven", options);
    EXPECT_EQ(r.outcome, qevos::Outcome::Exited) << r.message;
    EXPECT_EQ(r.status, 0);
    return r.output;
}

// Checks every line of the image's output; returns how many it checked.
int expect_host_texts(const std::string &output) {
    // Each output line is read as: format, the value's bits in hex, the size in decimal,
    // strfromd's result, one separator character, and then the text up to the end of the line.
    std::istringstream lines(output);
    std::string line;
    int checked = 0, wrong = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string format, text;
        uint64_t bits = 0;
        size_t size = 0;
        int result = 0;
        fields >> format >> std::hex >> bits >> std::dec >> size >> result;
        // A line that does not parse ends the checking there. The count returned so far then falls
        // short of what the caller expects.
        if (fields.fail()) {
            ADD_FAILURE() << "not a case: " << line;
            return checked;
        }
        // Only the single separator is dropped, so the text keeps any leading spaces and may be
        // empty.
        fields.get();
        std::getline(fields, text);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // The size is capped at 4096 so the 4097-byte buffer always holds what snprintf may write,
        // including its terminator.
        if (size > 4096) size = 4096;
        std::vector<char> want(4097, 'x');
        // snprintf returns the length the full text would have, whatever size it was given. With
        // size 0 it writes nothing, so want_text is then empty rather than the 'x' filling.
        const int want_result = std::snprintf(want.data(), size, format.c_str(), value);
        const std::string want_text = size != 0 ? std::string(want.data()) : std::string();
        ++checked;
        if (result != want_result || text != want_text) {
            // Every mismatch is counted, but only the first ten are reported, which keeps a broken
            // formatter from flooding the log.
            if (++wrong <= 10)
                ADD_FAILURE() << format << " of " << std::hex << bits << std::dec << " (size "
                              << size << "): got " << result << " \"" << text << "\", want "
                              << want_result << " \"" << want_text << "\"";
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << checked;
    return checked;
}

// Gives the double's bit pattern as 16 zero-padded lowercase hex digits, the form the driver reads
// back. For example, 1.0 is 3ff0000000000000.
std::string hex_bits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

TEST(Strfromd, HardCasesMatchTheHostLibrary) {
    const double values[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        1.5,
        2.5,
        -2.5,
        0.125,
        0.375,
        1e23,
        9.5,
        99.5,
        999.5,
        0.05,
        0.15,
        0.25,
        0.35,
        5e-324,
        -5e-324,
        2.2250738585072009e-308,
        2.2250738585072014e-308,
        1.7976931348623157e308,
        -1.7976931348623157e308,
        9.999999999999999e22,
        0.1,
        0.2,
        0.3,
        123456789012345678.0,
        1e-5,
        1e-4,
        9.9999e-5,
        0.0001,
        999999.5,
        9999995.0,
        1e15,
        1e16,
        1e17,
        4503599627370496.5,
        0x1.fffffffffffffp0,
        0x1.08p0,
        0x1.18p0,
        0x1.f8p0,
        __builtin_inf(),
        -__builtin_inf(),
        __builtin_nan(""),
        -__builtin_nan(""),
        3.14159265358979,
        2.718281828459045,
        1.0 / 3.0,
        6.02214076e23,
        1.602176634e-19,
        0.999999999999999,
    };
    // There are 28 formats and 53 values. They include ties for rounding (2.5, 0.125), subnormals,
    // the largest double, infinities and NaNs with both signs, and precisions long enough to print
    // a value's exact expansion.
    const char *formats[] = {"%e",    "%f",    "%g",     "%a",      "%E",    "%F",    "%G",
                             "%A",    "%.0e",  "%.0f",   "%.0g",    "%.0a",  "%.e",   "%.1f",
                             "%.1g",  "%.1a",  "%.3e",   "%.3f",    "%.3a",  "%.17g", "%.17e",
                             "%.20f", "%.40g", "%.767e", "%.1100f", "%.13a", "%.20a", "%.2g"};
    // The first argument is the size for every format/bits pair after it, as the truncation cases
    // below show with sizes 0, 1, 4 and 9.
    std::vector<std::optional<std::string>> argv = {"2048"};
    for (const char *format : formats)
        for (double v : values) {
            argv.push_back(format);
            argv.push_back(hex_bits(v));
        }
    // Every pair must produce exactly one checked line: 53 × 28 = 1484.
    EXPECT_EQ(expect_host_texts(run_driven(argv)),
              static_cast<int>(std::size(values) * std::size(formats)));
}

TEST(Strfromd, TruncatesToTheSizeAndReturnsTheFullLength) {
    std::vector<std::optional<std::string>> cases[] = {
        {"0", "%f", hex_bits(3.25)},
        {"1", "%f", hex_bits(3.25), "%a", hex_bits(-1.0)},
        {"4", "%.3f", hex_bits(3.14159), "%e", hex_bits(-1e300), "%g", hex_bits(1e-300)},
        {"9", "%.40f", hex_bits(0.1), "%f", hex_bits(__builtin_inf())},
    };
    // After the size come pairs, so a case with seven entries checks (7 − 1) / 2 = 3 lines.
    for (auto &argv : cases) EXPECT_EQ(expect_host_texts(run_driven(argv)), (argv.size() - 1) / 2);
}

TEST(Strfromd, RandomDoublesAndFormatsMatchTheHostLibrary) {
    // Every line of the random mode is checked, and exactly 100000 must be.
    EXPECT_EQ(expect_host_texts(run_driven({"random", "100000", "20240611"})), 100000);
}

}  // namespace
