// Code written at run time: a store to a page that holds code the emulator has
// already translated must throw that translation away, whether the store comes from
// other code, from the rewritten code itself or from the kernel, or lands on a page
// that held plain data before it was mapped again executable. Stores to plain data take a faster
// path than stores to pages that may hold code; these cases pin down that the choice is right.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driven.h"
#include "run.h"

namespace {

TEST(WrittenCode, NewBytesRunAfterEveryRewrite) {
    for (const bool counting : {false, true}) {
        for (const char *what : {"patch", "remap", "inplace", "kernel"}) {
            SCOPED_TRACE(std::string(what) + (counting ? ", counting instructions" : ""));
            qevos::RunOptions options;
            options.argv = {"written_code_driven", what};
            options.capture_output = true;
            // Counting hooks every instruction, which changes how code is translated.
            options.count_instructions = counting;
            qevos::testing::expect_passed(qevos::run_image(
                std::filesystem::path(QEVOS_TEST_IMAGE_DIR) / "written_code_driven", options));
        }
    }
}

}  // namespace
