// Addresses and register values as the kernel's messages, traces and reports show
// them: 0x and at least eight hex digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qevos {

inline std::string hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%08llx", static_cast<unsigned long long>(v));
    return s;
}

}  // namespace qevos
