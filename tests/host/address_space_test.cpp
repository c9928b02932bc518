// The length of a string in an image's memory, measured where it lies: it agrees with
// the string read out, across mappings, up to unreadable memory and at the limit.
#include "address_space.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using qevos::AddressSpace;

std::span<const uint8_t> bytes(const std::string &s) {
    return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

TEST(AddressSpace, StringLengthAgreesWithTheStringRead) {
    AddressSpace m;
    // Two adjacent readable mappings, a gap, then memory that cannot be read.
    ASSERT_TRUE(m.map(0x10000, 0x1000, qevos::kRead | qevos::kWrite));
    ASSERT_TRUE(m.map(0x11000, 0x1000, qevos::kRead));
    ASSERT_TRUE(m.map(0x13000, 0x1000, qevos::kWrite));
    ASSERT_TRUE(m.poke(0x10000, bytes(std::string("abc") + '\0')));
    ASSERT_TRUE(m.poke(0x10ffe, bytes(std::string("xyzw") + '\0')));  // across the two
    ASSERT_TRUE(m.poke(0x11f00, bytes(std::string(0x100, 'a'))));     // runs into the gap
    ASSERT_TRUE(m.poke(0x13000, bytes(std::string("no") + '\0')));

    struct Case {
        uint32_t address;
        size_t max;
        std::optional<size_t> length;
    };
    const std::vector<Case> cases = {
        {0x10000, 100, 3},
        {0x10000, 3, 3},
        {0x10000, 2, std::nullopt},
        {0x10ffe, 100, 4},
        {0x10fff, 3, 3},
        {0x10ffe, 3, std::nullopt},
        {0x11f00, 1u << 20, std::nullopt},
        {0x12000, 10, std::nullopt},
        {0x13000, 10, std::nullopt},
        {0x10003, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        SCOPED_TRACE(c.max);
        EXPECT_EQ(m.cstring_length(c.address, c.max), c.length);
        const auto read = m.read_cstring(c.address, c.max);
        EXPECT_EQ(read ? std::optional(read->size()) : std::nullopt, c.length);
    }
}

}  // namespace
