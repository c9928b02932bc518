// For host tests of *_driven images that make their own checks: the image ran to its
// end and every check in it passed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "run.h"

namespace qevos::testing {

inline void expect_passed(const RunResult &r) {
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message << "\n" << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(" passed, 0 failed"), std::string::npos) << r.output;
}

}  // namespace qevos::testing
