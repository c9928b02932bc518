// Where `qevos run --gdb[=[HOST:]PORT]` listens: what the option's value may be.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gdb_server.h"

namespace {

TEST(GdbAddress, HostAndPortOrTheDefaults) {
    struct Case {
        const char *text;
        std::optional<std::pair<std::string, uint16_t>> want;  // nullopt: refused
    };
    const Case cases[] = {
        {"", std::pair<std::string, uint16_t>{"127.0.0.1", qevos::kDefaultGdbPort}},
        {"2345", std::pair<std::string, uint16_t>{"127.0.0.1", 2345}},
        {":2345", std::pair<std::string, uint16_t>{"127.0.0.1", 2345}},
        {"0", std::pair<std::string, uint16_t>{"127.0.0.1", 0}},
        {"0.0.0.0:65535", std::pair<std::string, uint16_t>{"0.0.0.0", 65535}},
        {"[::1]:9", std::pair<std::string, uint16_t>{"::1", 9}},
        {"localhost:65536", std::nullopt},
        {"localhost:", std::nullopt},
        {"localhost", std::nullopt},
        {"12a", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const Case &c : cases) {
        std::string error;
        const auto got = qevos::parse_gdb_address(c.text, error);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text << ": " << error;
        // Every refusal's error has to mention the port, even when the port is simply absent, as
        // with "localhost".
        if (!got) {
            EXPECT_NE(error.find("port"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(got->host, c.want->first) << c.text;
        EXPECT_EQ(got->port, c.want->second) << c.text;
    }
}

// A port already taken is refused with the reason, and port 0 takes a free one and
// says which.
TEST(GdbAddress, ListensOnlyWhereItCan) {
    qevos::StopRequest stop;
    std::string error;
    // Port 0 asks the system for a free port, and where() then reports the port actually bound.
    const auto first = qevos::GdbServer::listen({"127.0.0.1", 0}, stop, error);
    ASSERT_NE(first, nullptr) << error;
    const std::string where = first->where();
    ASSERT_TRUE(where.starts_with("127.0.0.1:")) << where;
    const auto port = static_cast<uint16_t>(std::stoi(where.substr(10)));
    EXPECT_NE(port, 0);
    // The first server still holds the port, so a second listen on it must fail with nullptr and
    // fill error.
    EXPECT_EQ(qevos::GdbServer::listen({"127.0.0.1", port}, stop, error), nullptr);
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << error;
}

}  // namespace
