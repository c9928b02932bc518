/*
 * Reads a printf- or scanf-style format the way one of the four engines does, producing the
 * ordered argument slots the engine consumes and the directives it handles differently from the
 * customary reading, each with advice. read_format builds a Reader for one format: for the two
 * formatters it hands each % to stream_directive or buffer_directive, for the scanners it runs
 * scan, and it finally extends the message of every echoed directive that shifted later arguments.
 * A caller may then apply take_console_prefix to the Reading, and checks each argument with
 * check_argument, which compares a Given with its Slot. Every quoted fragment goes through Quotes.
 */
#include "formats.h"

#include <cstddef>

namespace qevos::format_check {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 'L' counts too: as the length letter of long double it only precedes floating conversions, so an
// engine that stops at it has met a floating directive.
bool is_floating(char c) { return std::string_view("fFeEgGaAL").find(c) != std::string_view::npos; }

// 'L' is in both sets, so customary_end skips it as a length and without_length drops it.
bool is_length(char c) { return std::string_view("hljztL").find(c) != std::string_view::npos; }

// Where a directive that starts at `start` (its %) ends as a reader who knows the
// customary directive language sees it: flags, width, precision, length letters
// and one conversion character. Shows the user the directive they meant.
size_t customary_end(std::string_view f, size_t start) {
    // The result is one past the directive's last character. For "%-08.3lld" from 0: flags "-0"
    // end at 3, width "8" at 4, ".3" at 6, "ll" at 8, and 'd' gives 9, the whole directive.
    size_t i = start + 1;
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) ++i;
    if (i < f.size() && f[i] == '*') {
        ++i;
    } else {
        while (i < f.size() && is_digit(f[i])) ++i;
    }
    if (i < f.size() && f[i] == '.') {
        ++i;
        if (i < f.size() && f[i] == '*') {
            ++i;
        } else {
            while (i < f.size() && is_digit(f[i])) ++i;
        }
    }
    while (i < f.size() && is_length(f[i])) ++i;
    // Only a character that is there counts as the conversion, so the result never passes
    // f.size().
    if (i < f.size()) ++i;
    return i;
}

// The directive without its length letters: %hd is %d, %zu is %u.
std::string without_length(std::string_view directive) {
    std::string out;
    for (size_t i = 0; i < directive.size(); ++i) {
        const bool last = i + 1 == directive.size();
        // The first character (the %) and the last (the conversion) always stay, so "%5lld" gives
        // "%5d", and a cut-off "%l" keeps its l.
        if (i > 0 && !last && is_length(directive[i])) continue;
        out += directive[i];
    }
    return out;
}

std::string floating_advice(const Quotes &q) {
    return "there is no floating point: print integers, e.g. the whole part and the hundredths "
           "with " +
           q("%d.%.2d");
}

// What to write instead of a directive a formatter echoes; c is the character the
// engine took as the conversion, `meant` the directive as the user wrote it.
std::string formatter_advice(Engine engine, std::string_view function, char c,
                             std::string_view meant, const Quotes &q) {
    const std::string fn(function);
    // Usually the conversion as the user meant it; 0 stands in for an empty directive.
    const char conversion = meant.empty() ? 0 : meant.back();
    // The stream formatter reads no flags, so a leading -, +, space or # becomes the conversion it
    // echoes, and the advice concerns flags before anything else.
    if (engine == Engine::stream && std::string_view("-+ #").find(c) != std::string_view::npos) {
        if (c == '#') return fn + " has no flags: write the prefix yourself, as in " + q("0x%x");
        return fn + " has no flags: format the field with snprintf into a buffer (its flags are " +
               q("-") + ", " + q("0") + " and " + q("+") + ") and print that with " + q("%s");
    }
    // The conversion the user wrote is checked as well, so the buffer formatter's "%hf", which
    // stops at 'h', still gets the floating-point advice.
    if (is_floating(c) || is_floating(conversion)) return floating_advice(q);
    switch (c) {
        case ' ':
            return fn + " has no space flag: " + q("+") + " gives positive numbers a sign";
        case '#':
            return fn + " has no " + q("#") + " flag: write the prefix yourself, as in " +
                   q("0x%x");
        case 'X':
            return fn + " writes hexadecimal in lower case only: write " + q("%x") +
                   ", or format the text with snprintf, whose " + q("%X") + " converts";
        case 'o':
            return "there is no octal conversion: " + q("%x") + " writes hexadecimal";
        case 'n':
            return "there is no " + q("%n") + ": the call's result is the count of characters";
        // The buffer formatter echoes l or z only when a second option character follows one
        // length, as in "%zld", so the fix is the directive without lengths, "%d".
        case 'l':
        case 'z':
            if (engine == Engine::buffer)
                return fn +
                       " takes one length modifier at most, and none changes anything: write " +
                       q(without_length(meant));
            [[fallthrough]];
        case 'h':
        case 'j':
        case 't':
        case 'q': {
            const std::string plain = without_length(meant);
            // When nothing changes, e.g. "%q" (q is no length letter, so the directive ends at
            // it), the user more likely meant a literal percent sign, and the switch falls through
            // to that advice.
            if (plain != meant)
                return "there is no " + q(std::string(1, c)) +
                       " length: every integer argument is 32 bits, so write " + q(plain);
            break;
        }
        default:
            break;
    }
    // Reached for any other unknown conversion, such as the y of "%y".
    return "to write a percent sign, write " + q("%%");
}

std::string scanner_advice(char c, std::string_view meant, const Quotes &q) {
    if (is_floating(c)) return "there is no floating point: read the word with " + q("%s");
    switch (c) {
        // 0 means the format ended right after the %, the * or the width.
        case 0:
            return "to match a percent sign, write " + q("%%");
        case 'l':
            // For "%lld" the two characters before the final 'd' are both l; "%ld" has a % there
            // and falls through to the plain length advice, "%d".
            if (meant.size() > 2 && meant[meant.size() - 2] == 'l' &&
                meant[meant.size() - 3] == 'l')
                return "there is no 64-bit conversion: read the word with " + q("%s") +
                       " and convert it with strtoll";
            [[fallthrough]];
        case 'h':
        case 'j':
        case 'z':
        case 't':
        case 'q':
            return "every result is a 32-bit integer and there is no length: write " +
                   q(without_length(meant)) + " into an int and convert it";
        case '[':
            return "there are no scan sets: read a word with " + q("%s");
        case 'o':
            return q("%i") + " reads octal numbers written with a leading 0";
        case 'p':
            return "read an address with " + q("%x");
        case 'n':
            return "there is no " + q("%n");
        default:
            return "to match a percent sign, write " + q("%%");
    }
}

// One Reader serves one read(): it collects slots and problems in reading_ as it walks the format.
// It keeps the format as a view and the quotes by reference, so both must outlive it, as they do
// for the temporary in read_format.
class Reader {
  public:
    Reader(Engine engine, std::string_view function, std::string_view format, const Quotes &q)
        : engine_(engine), fn_(function), f_(format), q_(q) {}

    Reading read() {
        if (engine_ == Engine::stream || engine_ == Engine::buffer) {
            // Only the stream formatter, and only the literal "%c" at position 0, not "%5c" or a
            // %c later on.
            reading_.starts_with_c =
                engine_ == Engine::stream && f_.size() >= 2 && f_[0] == '%' && f_[1] == 'c';
            // Each directive function leaves i on the directive's last character, so the loop's
            // ++i moves past it; "%%" ends on its second %, which is therefore never read as a new
            // directive.
            for (size_t i = 0; i < f_.size(); ++i) {
                if (f_[i] != '%') continue;
                const bool go_on =
                    engine_ == Engine::stream ? stream_directive(i) : buffer_directive(i);
                if (!go_on) break;
            }
        } else {
            scan();
        }
        // An echoed directive leaves its argument to the next directive that takes one.
        for (const Echo &echo : echoes_) {
            Problem &p = reading_.problems[echo.problem];
            // A directive that took a slot after the echo was recorded got the argument meant for
            // the echoed one. For "%y %d" the echo saw 0 slots and %d makes 1, so the message is
            // extended.
            if (echo.slots_before < reading_.slots.size())
                p.message += ", so the directives after it take the arguments meant for it";
        }
        return reading_;
    }

  private:
    // The index of the echo's problem and the slot count at the moment it was echoed, which read()
    // compares with the final count.
    struct Echo {
        size_t problem;
        size_t slots_before;
    };

    void take(Want want, size_t start, size_t end, bool star = false) {
        // The slot's directive text is f_[start, end); a '*' slot gets the whole customary
        // directive, which names it in messages.
        reading_.slots.push_back({want, std::string(f_.substr(start, end - start)), star, false});
    }

    // The format ends after a % or inside a directive: nothing is written for it.
    void cut_off(size_t start) {
        const std::string text(f_.substr(start));
        // A bare % at the very end and a longer unfinished directive such as "%5l" get different
        // wording.
        if (text == "%") {
            reading_.problems.push_back(
                {"a lone " + q_("%") + " at the end of the format writes nothing",
                 "to write a percent sign, write " + q_("%%")});
        } else {
            reading_.problems.push_back(
                {"the format ends inside the directive " + q_(text) +
                     ", and nothing is written for it",
                 "finish the directive, or write " + q_("%%") + " for a percent sign"});
        }
    }

    // The engine took f_[at] as the conversion, which it does not know: it writes a
    // percent sign and that character and takes no argument for them.
    void echo(size_t start, size_t at) {
        // The engine stopped at `at`, but the message quotes the directive as the user sees it and
        // says what the rest becomes.
        const size_t end = customary_end(f_, start);
        const std::string meant(f_.substr(start, end - start));
        std::string message =
            fn_ + " does not convert " + q_(meant) + ": it writes " + q_(std::string("%") + f_[at]);
        // For the buffer formatter's "%zld", `at` is the l at 2 and the customary end is 4, so the
        // 'd' is printed as text.
        if (end > at + 1) message += ", then " + q_(f_.substr(at + 1, end - at - 1)) + " as text,";
        message += " and takes no argument";
        // Recorded before the push, so `problem` is the index the new problem gets.
        echoes_.push_back({reading_.problems.size(), reading_.slots.size()});
        reading_.problems.push_back({message, formatter_advice(engine_, fn_, f_[at], meant, q_)});
    }

    // One directive of the stream formatter at f_[i] == '%'; i ends on its last
    // character. False when the format ends inside it.
    bool stream_directive(size_t &i) {
        const size_t start = i++;
        // The comma operator records the problem and still returns false.
        if (i >= f_.size()) return cut_off(start), false;
        bool zero_width = false;
        // A '*' width takes its own word slot before the conversion's slot, in argument order.
        if (f_[i] == '*') {
            take(Want::word, start, customary_end(f_, start), true);
            ++i;
        } else {
            // Only a width that starts with 0 and has a nonzero digit is reported: "%08x" is,
            // "%0x" and "%00d" are not. There are no flags, so a '-' or '+' here is the conversion
            // and gets echoed.
            zero_width = f_[i] == '0';
            bool nonzero = false;
            for (; i < f_.size() && is_digit(f_[i]); ++i) nonzero |= f_[i] != '0';
            zero_width &= nonzero;
        }
        bool precision = false;
        if (i < f_.size() && f_[i] == '.') {
            precision = true;
            ++i;
            if (i < f_.size() && f_[i] == '*') {
                take(Want::word, start, customary_end(f_, start), true);
                ++i;
            } else {
                while (i < f_.size() && is_digit(f_[i])) ++i;
            }
        }
        // Only "ll" makes the argument 64 bits; a single l is skipped and the directive stays a
        // word, while h, z and the rest become the conversion and are echoed.
        bool wide = false;
        if (i < f_.size() && f_[i] == 'l') {
            ++i;
            if (i < f_.size() && f_[i] == 'l') {
                wide = true;
                ++i;
            }
        }
        if (i >= f_.size()) return cut_off(start), false;
        const char c = f_[i];
        switch (c) {
            // Any directive ending in %, "%%" or "%5%", writes a percent sign and takes no
            // argument.
            case '%':
                return true;
            case 'c':
                // The leading %c of a console prefix is resolved by the caller.
                take(Want::word, start, i + 1);
                return true;
            case 's':
                take(Want::string, start, i + 1);
                return true;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'p':
                // "%llp" is wide as well, since wide is tested first.
                take(wide ? Want::wide : c == 'p' ? Want::address : Want::word, start, i + 1);
                if (zero_width) zero_fill(start, i + 1, precision);
                return true;
            default:
                echo(start, i);
                return true;
        }
    }

    void zero_fill(size_t start, size_t end, bool precision) {
        const std::string text(f_.substr(start, end - start));
        std::string advice = "a precision gives leading zeros";
        if (!precision) {
            // Skips the zeros after the %, so "%08x" gets the advice "%.8x" and "%008lld" the
            // advice "%.8lld". With a precision already there the general advice alone is given.
            size_t digits = start + 1;
            while (digits < end && f_[digits] == '0') ++digits;
            advice += ": write " + q_("%." + std::string(f_.substr(digits, end - digits)));
        }
        reading_.problems.push_back({fn_ + " fills " + q_(text) +
                                         " with spaces, not zeros: it has no flags, and the 0 is "
                                         "the first digit of the width",
                                     advice});
    }

    // One directive of the buffer formatter at f_[i] == '%'.
    bool buffer_directive(size_t &i) {
        const size_t start = i++;
        if (i >= f_.size()) return cut_off(start), false;
        // The characters that can start the option part: the flags - 0 +, a '*', a '.', a width
        // digit or a length letter.
        auto options = [](char c) {
            return std::string_view("-0+*.123456789lz").find(c) != std::string_view::npos;
        };
        // Without one of them the next character is the conversion itself. Space and # are no
        // options here, so they are echoed.
        if (options(f_[i])) {
            while (i < f_.size() && std::string_view("-0+").find(f_[i]) != std::string_view::npos)
                ++i;
            if (i < f_.size() && f_[i] == '*') {
                take(Want::word, start, customary_end(f_, start), true);
                ++i;
            } else {
                while (i < f_.size() && is_digit(f_[i])) ++i;
            }
            if (i < f_.size() && f_[i] == '.') {
                ++i;
                if (i < f_.size() && f_[i] == '*') {
                    take(Want::word, start, customary_end(f_, start), true);
                    ++i;
                } else {
                    while (i < f_.size() && is_digit(f_[i])) ++i;
                }
            }
            // At most one length, l, ll or z, is consumed; none changes the slot, which stays one
            // 32-bit word.
            if (i < f_.size() && f_[i] == 'l') {
                ++i;
                if (i < f_.size() && f_[i] == 'l') ++i;
            } else if (i < f_.size() && f_[i] == 'z') {
                ++i;
            }
            if (i >= f_.size()) return cut_off(start), false;
            // A second option character, as the l of %zld, is the conversion.
            if (options(f_[i])) return echo(start, i), true;
        }
        // Unlike the stream formatter, this one accepts upper-case X.
        const char c = f_[i];
        switch (c) {
            case '%':
                return true;
            case 'c':
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
                take(Want::word, start, i + 1);
                return true;
            case 'p':
                take(Want::address, start, i + 1);
                return true;
            case 's':
                take(Want::string, start, i + 1);
                return true;
            default:
                echo(start, i);
                return true;
        }
    }

    void scan() {
        const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
        // Set at each run of whitespace to whether a directive came before it, and never cleared
        // afterwards; only scan_word uses it.
        bool after_space = false;  // whitespace met after a directive
        bool directive_seen = false;
        // Keeps the one-word-per-call problem to one report per format.
        bool word_told = false;
        for (size_t i = 0; i < f_.size();) {
            if (space(f_[i])) {
                while (i < f_.size() && space(f_[i])) ++i;
                after_space = directive_seen;
                continue;
            }
            // Literal characters take no argument and are not matched here.
            if (f_[i] != '%') {
                ++i;
                continue;
            }
            const size_t start = i++;
            // A '*' directive reads but stores nothing, so it gets no slot further down, though
            // its widths and word rule are still checked.
            const bool suppressed = i < f_.size() && f_[i] == '*';
            if (suppressed) ++i;
            const size_t width = i;
            while (i < f_.size() && is_digit(f_[i])) ++i;
            const bool has_width = i > width;
            // 0 marks a format that ended inside the directive; it reaches the default case and
            // stops the scan.
            const char c = i < f_.size() ? f_[i] : 0;
            if (c != 0) ++i;
            const std::string text(f_.substr(start, i - start));
            Want want = Want::int_target;
            switch (c) {
                // "%%" or "%5%" matches a percent sign and takes no argument; continue moves to
                // the next character of the format.
                case '%':
                    continue;
                case 'c':
                case 's':
                    want = Want::char_target;
                    break;
                case 'd':
                case 'i':
                case 'u':
                case 'x':
                case 'X':
                    break;
                default: {
                    // With no conversion the rest of the format is what the user meant; otherwise
                    // the customary end, so "%lld" is quoted whole.
                    const size_t end = c == 0 ? f_.size() : customary_end(f_, start);
                    const std::string meant(f_.substr(start, end - start));
                    reading_.problems.push_back(
                        {fn_ + " stops at " + q_(meant) +
                             ": it returns the count so far and stores nothing for this or any "
                             "later directive",
                         scanner_advice(c, meant, q_)});
                    // Nothing after an unknown directive is read, so no later slots or problems
                    // are recorded.
                    reading_.stops = true;
                    return;
                }
            }
            if (has_width) {
                // The width changes nothing, so the message says what each conversion reads: all
                // of a word for %s, one character for %c, every digit otherwise.
                const char *reads = c == 's'   ? "the whole word, however long"
                                    : c == 'c' ? "one character"
                                               : "all the digits";
                reading_.problems.push_back(
                    {fn_ + " has no field widths: " + q_(text) + " reads " + reads,
                     c == 's' ? "give it a destination that holds the longest word, or read "
                                "lines with fgets"
                              : "write " + q_(std::string(suppressed ? "%*" : "%") + c)});
            }
            // For fscanf's "%d %d" the second %d follows whitespace after a directive and gets
            // this problem; a third would not be reported again.
            if (engine_ == Engine::scan_word && after_space && !word_told) {
                word_told = true;
                reading_.problems.push_back(
                    {fn_ + " reads one word per call and scans it alone: the whitespace before " +
                         q_(text) + " matches none, so " + q_(text) +
                         " sees only the rest of that word",
                     "call " + fn_ + " once for each word"});
            }
            directive_seen = true;
            if (!suppressed) take(want, start, i);
        }
    }

    Engine engine_;
    std::string fn_;
    std::string_view f_;
    const Quotes &q_;
    Reading reading_;
    std::vector<Echo> echoes_;
};

}  // namespace

// Control characters and bytes above 127 as \xNN: the message stays readable text.
std::string Quotes::operator()(std::string_view text) const {
    // Printable ASCII 0x20 to 0x7e is copied; anything else becomes \x and two lower-case hex
    // digits, so a tab gives "\x09" and byte 0xE9 gives "\xe9".
    std::string out = open;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            // byte >> 4 is the high nibble, byte & 15 the low one.
            out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return out + close;
}

Reading read_format(Engine engine, std::string_view function, std::string_view format,
                    const Quotes &q) {
    return Reader(engine, function, format, q).read();
}

void take_console_prefix(Reading &reading) {
    // Meant for stream readings: when the format begins with %c, the first slot is that %c's word.
    if (!reading.starts_with_c || reading.slots.empty()) return;
    Slot word = reading.slots.front();
    word.prefix = true;
    // Two copies go in front of it, making three slots; "%c%d" turns into c, c, c, d.
    reading.slots.insert(reading.slots.begin(), 2, word);
    // The original front slot, now third, was not a prefix slot, so all three are set.
    for (int i = 0; i < 3; ++i) reading.slots[i].prefix = true;
}

std::optional<Misfit> check_argument(Engine engine, std::string_view function, const Slot &slot,
                                     const Given &given, const Quotes &q) {
    using Kind = Given::Kind;
    using Pointee = Given::Pointee;
    const std::string fn(function);
    const std::string d = q(slot.directive);
    // The first of prefix and star that is set picks the wording; a slot that is neither names the
    // directive alone.
    std::string whose = slot.prefix ? "the console prefix (" + fn + "'s " + d +
                                          " at the start of the format, on descriptor 1)"
                        : slot.star ? "the " + q("*") + " of " + fn + "'s " + d
                                    : fn + "'s " + d;
    // Integers are split at 32 bits: up to 32 fill one word, wider ones are 64-bit values.
    const bool wide_int = given.kind == Kind::integer && given.bits > 32;
    const bool word_int = given.kind == Kind::integer && given.bits <= 32;
    const std::string floating_consequence =
        "there is no floating point: the directive takes half of its 8 bytes and the next "
        "directive the other half";
    Misfit m;
    switch (slot.want) {
        case Want::word:
        case Want::address:
            // A word takes any integer of at most 32 bits; an address also takes a pointer, but a
            // word takes none.
            if (word_int || (slot.want == Want::address && given.kind == Kind::pointer))
                return std::nullopt;
            m.takes = whose + (slot.want == Want::word ? " takes a 32-bit integer"
                                                       : " takes a 32-bit address");
            if (wide_int) {
                m.consequence =
                    "the directive takes its low word and the next directive its high word";
                // Only the buffer formatter's "ll" gets this wording, since that formatter reads
                // its %lld as 32 bits.
                if (engine == Engine::buffer && slot.directive.find("ll") != std::string::npos)
                    m.advice = fn + "'s " + q("%lld") +
                               " takes 32 bits: pass a 32-bit value, or print a 64-bit one with "
                               "fprintf, whose " +
                               q("%lld") +
                               " takes 64 bits (onto an open_memstream stream "
                               "for text in memory)";
                else if (engine == Engine::buffer)
                    m.advice = "pass a 32-bit value, or print a 64-bit one with fprintf, whose " +
                               q("%lld") + " takes 64 bits";
                else if (slot.star || slot.prefix)
                    m.advice = "pass an int";
                else
                    m.advice = "write " +
                               q(slot.directive.substr(0, slot.directive.size() - 1) + "ll" +
                                 slot.directive.back()) +
                               " for a 64-bit value";
            } else if (given.kind == Kind::floating) {
                m.consequence = floating_consequence;
                m.advice = floating_advice(q);
            } else if (given.kind == Kind::pointer) {
                m.consequence = "the directive prints the address";
                m.advice = q("%s") + " prints a string, " + q("%p") + " an address";
            } else {
                m.consequence = "the directive takes the first word of it";
                m.advice = "pass the integer to print";
            }
            return m;
        case Want::wide:
            // Only an integer wider than 32 bits fits.
            if (wide_int) return std::nullopt;
            m.takes = whose + " takes a 64-bit integer";
            // A 32-bit value or a pointer fills one word, so the directive's high half comes from
            // the following argument and every later argument shifts by one.
            if (word_int || given.kind == Kind::pointer) {
                m.consequence =
                    "the directive takes the next argument's word as its high half, and each "
                    "later directive the argument after its own";
                m.advice = "cast it to long long, or write " + q(without_length(slot.directive)) +
                           " for a 32-bit value";
            } else if (given.kind == Kind::floating) {
                m.consequence = "there is no floating point: the directive prints its bits";
                m.advice = floating_advice(q);
            } else {
                m.consequence = "the directive takes the first two words of it";
                m.advice = "pass the integer to print";
            }
            return m;
        case Want::string:
            // Pointers to a character, to void or to an array of characters fit.
            if (given.kind == Kind::pointer &&
                (given.pointee == Pointee::character || given.pointee == Pointee::void_type ||
                 given.pointee == Pointee::characters))
                return std::nullopt;
            // The integer constant 0 is accepted as a null pointer.
            if (given.kind == Kind::integer && given.zero) return std::nullopt;
            m.takes = whose + " takes a string";
            if (given.kind == Kind::pointer) {
                m.consequence = "the directive prints the bytes it points at as text";
                m.advice = "pass a pointer to characters";
            } else if (word_int) {
                m.consequence = "the directive reads a string at that number as an address";
                m.advice = q("%d") + " prints an integer";
            } else {
                m.consequence = "the directive takes its first word as the string's address";
                m.advice = given.kind == Kind::floating ? floating_advice(q)
                                                        : "pass a pointer to characters";
            }
            return m;
        case Want::int_target:
        case Want::char_target: {
            const bool chars = slot.want == Want::char_target;
            // Only pointers can fit: %c and %s take character, character-array or void pointers,
            // the integer conversions only pointers to 32-bit integers.
            if (given.kind == Kind::pointer) {
                if (chars &&
                    (given.pointee == Pointee::character || given.pointee == Pointee::characters ||
                     given.pointee == Pointee::void_type))
                    return std::nullopt;
                if (!chars && given.pointee == Pointee::integer && given.pointee_bits == 32)
                    return std::nullopt;
            }
            m.takes = fn + "'s " + d + (chars ? " stores characters" : " stores a 32-bit integer") +
                      " through a pointer";
            if (given.kind != Kind::pointer) {
                m.consequence = "it stores at that value as an address";
                m.advice = "pass the address of the destination";
            } else if (chars) {
                m.consequence = "it stores bytes into an object of another type";
                m.advice = "pass a char array (for " + q("%s") + " one that holds the whole word)";
            } else if (given.pointee == Pointee::integer || given.pointee == Pointee::character) {
                // A pointee narrower than 32 bits is overrun by the 4-byte store; a wider one
                // keeps its upper bytes.
                m.consequence = given.pointee_bits < 32
                                    ? "it stores 4 bytes, beyond the object"
                                    : "it stores only the low 4 bytes, and the rest keep their "
                                      "value";
                m.advice = "read into an int and convert it";
            } else {
                m.consequence = "it stores the bytes of a 32-bit integer there";
                m.advice = "read into an int";
            }
            return m;
        }
    }
    // Each of the six Want cases returns inside the switch, so only a value outside them reaches
    // this line.
    return std::nullopt;
}

}  // namespace qevos::format_check
