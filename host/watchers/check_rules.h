// The library's contract for the calls whose meaning depends on their text: the
// formats of the stream formatter (printf and its family), of the buffer formatter
// (snprintf and its family) and of the scanner (sscanf and its family), and the text
// of the number parsers. Each rule looks at one call as the library would see it and
// says, for every step outside the contract, what the library does instead and what
// to write. Pure functions of what they are given: the watcher that reads the calls
// out of a running image is check.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qevos::check {

// One step outside the contract: `what` says what the library does instead, `instead`
// what to write. Two findings of one call with the same `what` are one problem.
struct Finding {
    std::string what;
    std::string instead;
};

// The arguments of a variadic call: the 32-bit word at `index` (0 is the first after
// the format), nullopt where the stack cannot be read.
using ArgumentWord = std::function<std::optional<uint32_t>(uint32_t index)>;
// Whether a non-null address holds a terminated string the library can read.
using ReadableString = std::function<bool(uint32_t address)>;

// Addresses below this are absent: no string, no object (the string functions' rule).
constexpr uint32_t kLowestPresentAddress = 4096;

// The stream formatter. `console_prefix`: the stream is a descriptor stream for
// descriptor 1, where a format starting with %c takes three words for the prefix.
std::vector<Finding> stream_format(std::string_view format, bool console_prefix,
                                   const ArgumentWord &argument, const ReadableString &readable);
// The buffer formatter.
std::vector<Finding> buffer_format(std::string_view format, const ArgumentWord &argument,
                                   const ReadableString &readable);
// The scanner.
std::vector<Finding> scan_format(std::string_view format);

// The number parsers, by the function's name: atoi, atol, atoll, strtol, strtoul,
// strtoll, strtoull. `base` is ignored for the ato* functions.
std::vector<Finding> number_text(std::string_view function, std::string_view text, int32_t base);

}  // namespace qevos::check
