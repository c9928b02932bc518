// The directive languages of the library's three format engines, read the way each
// engine reads them, and what each makes of the arguments of a call. Nothing here
// knows the compiler: the plugin (plugin.cpp) finds the calls, describes their
// arguments as a Given and prints what this finds.
#ifndef QEVOS_FORMAT_CHECK_FORMATS_H
#define QEVOS_FORMAT_CHECK_FORMATS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qevos::format_check {

enum class Engine {
    stream,     // printf, fprintf, vfprintf: no flags, no upper-case hex, ll takes 64 bits
    buffer,     // snprintf and its family: flags - 0 +, every argument one 32-bit word
    scan,       // sscanf, vsscanf: d i u x X c s %, no widths, 32-bit results
    scan_word,  // fscanf: the scanner over one word of the stream
};

// How the compiler quotes a name in its messages.
struct Quotes {
    std::string open = "'";
    std::string close = "'";
    std::string operator()(std::string_view text) const;
};

// What an argument must be for a directive, as its engine takes it.
enum class Want {
    word,         // one 32-bit integer: d i u x X c, a '*' width or precision
    wide,         // one 64-bit integer: the stream formatter's ll
    address,      // one 32-bit word read as an address: p
    string,       // a pointer to terminated characters: s
    int_target,   // the scanner stores a 32-bit integer there
    char_target,  // the scanner stores characters there
};

struct Slot {
    Want want;
    std::string directive;  // as the format has it, e.g. %lld
    bool star = false;      // the argument of a '*' width or precision
    bool prefix = false;    // one of the three words of the console prefix
};

// A directive the engine does not convert as written, or converts differently.
struct Problem {
    std::string message;
    std::string advice;  // what to write instead
};

struct Reading {
    std::vector<Slot> slots;  // the arguments the engine takes, in order
    std::vector<Problem> problems;
    // The scanner stops at a directive it does not know; later directives take
    // nothing, so surplus arguments are no news.
    bool stops = false;
    // The stream formatter's format begins with %c: on descriptor 1 that is the
    // console prefix, which takes three words instead of one.
    bool starts_with_c = false;
};

// Reads `format` as `engine` does; `function` names the called function in messages.
Reading read_format(Engine engine, std::string_view function, std::string_view format,
                    const Quotes &q);

// The three words of the console prefix in place of the leading %c.
void take_console_prefix(Reading &reading);

// An argument as far as the engines care.
struct Given {
    enum class Kind { integer, floating, pointer, other } kind = Kind::other;
    unsigned bits = 0;  // an integer's width
    bool zero = false;  // the integer constant 0 (a null pointer in disguise)
    enum class Pointee {
        character,
        integer,
        void_type,
        characters,
        other
    } pointee = Pointee::other;  // what a pointer points at (characters: an array of them)
    unsigned pointee_bits = 0;   // the width of a pointed-at integer
};

struct Misfit {
    std::string takes;        // "printf's '%d' takes a 32-bit integer"
    std::string consequence;  // what the engine makes of the argument
    std::string advice;
};

// Whether `given` fits `slot`, and if not, what happens and what to write.
std::optional<Misfit> check_argument(Engine engine, std::string_view function, const Slot &slot,
                                     const Given &given, const Quotes &q);

}  // namespace qevos::format_check

#endif
