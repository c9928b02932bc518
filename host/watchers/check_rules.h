// The library's contract for the calls whose meaning depends on their text: the
// formats of the stream formatter (printf and its family), of the buffer formatter
// (snprintf and its family) and of the scanner (sscanf and its family), and the text
// of the number parsers. Each rule looks at one call as the library would see it and
// says, for every step outside the contract, what the library does instead and what
// to write. Pure functions of what they are given: the watcher that reads the calls
// out of a running image is check.h.
#pragma once

#include <cstdint>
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

// Addresses below this are absent: no string, no object (the string functions' rule).
constexpr uint32_t kLowestPresentAddress = 4096;

// What a formatter's format says, read once: in the order of its directives, each
// finding its text alone makes, and each %s, whose argument only a call can tell.
// A watcher keeps it for a format it sees again and judges only the arguments.
struct FormatItem {
    // A finding when `directive` is empty; otherwise a %s directive as written ("%5s")
    // taking the argument word `word` (0 is the first after the format).
    Finding finding;
    std::string directive;
    uint32_t word = 0;
};
using FormatItems = std::vector<FormatItem>;

// The stream formatter. `console_prefix`: the stream is a descriptor stream for
// descriptor 1, where a format starting with %c takes three words for the prefix.
FormatItems stream_format(std::string_view format, bool console_prefix);
// The buffer formatter.
FormatItems buffer_format(std::string_view format);

// A %s given `value` by one call: nullopt when the engine can take it. `buffer`: the
// buffer formatter, which measures the string itself, absent or not. `readable(value)`
// says whether a terminated string is there; it is asked only when that decides.
Finding absent_string(std::string_view directive, uint32_t value);
Finding unreadable_string(std::string_view directive, uint32_t value);
template <typename Readable>
std::optional<Finding> string_argument(std::string_view directive, uint32_t value, bool buffer,
                                       Readable &&readable) {
    if (value == 0) return std::nullopt;  // printed as "(null)"
    if (value < kLowestPresentAddress && !buffer) return absent_string(directive, value);
    if (readable(value)) return std::nullopt;
    return unreadable_string(directive, value);
}

// The scanner.
std::vector<Finding> scan_format(std::string_view format);

// The number parsers, by the function's name: atoi, atol, atoll, strtol, strtoul,
// strtoll, strtoull. `base` is ignored for the ato* functions.
std::vector<Finding> number_text(std::string_view function, std::string_view text, int32_t base);

}  // namespace qevos::check
