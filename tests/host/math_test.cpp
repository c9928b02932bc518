// The math functions against the host: every function on its edge values and a
// random sweep. The exact functions and every result the standard fixes must equal
// the host C library's; the others must lie within 1 ulp of the exact value.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "math_reference.h"
#include "run.h"

namespace {

constexpr int kRandomCases = 20000;
constexpr uint64_t kSeed = 20240611;

class MathSweep : public testing::TestWithParam<math_inputs::Function> {};

TEST_P(MathSweep, MatchesTheHostAndStaysWithinOneUlp) {
    const math_inputs::Function f = GetParam();
    const int count = math_inputs::edge_cases(f) + kRandomCases;
    qevos::RunOptions options;
    options.timeout = std::chrono::seconds(120);
    options.argv = {"math_driven", f.name, std::to_string(count), std::to_string(kSeed)};
    options.capture_output = true;
    options.record_calls = false;
    const qevos::RunResult r =
        qevos::run_image(std::string(QEVOS_TEST_IMAGE_DIR) + "/math_driven", options);
    ASSERT_EQ(r.outcome, qevos::Outcome::Exited) << r.message;
    ASSERT_EQ(r.status, 0);
    std::istringstream results(r.output);
    const math_reference::Sweep sweep = math_reference::check(f.name, count, kSeed, results);
    EXPECT_EQ(sweep.cases, count);
    EXPECT_EQ(sweep.mismatches, 0) << "first: " << sweep.first_mismatch;
    EXPECT_LE(sweep.worst_ulps, 1.0) << "worst: " << sweep.worst_case;
}

INSTANTIATE_TEST_SUITE_P(Math, MathSweep, testing::ValuesIn(math_inputs::kFunctions),
                         [](const testing::TestParamInfo<math_inputs::Function> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
