/*
 * Reads the formats of the stream formatter, the buffer formatter and the scanner, and the text
 * given to the number parsers, the way each engine would, and turns every step outside the
 * contract into a Finding. The Finding says what the engine does instead and what to write.
 * stream_format and buffer_format walk a format while counting argument words, so each %s is kept
 * with the word its argument sits in. They hand any unconverted directive to unconverted(), which
 * quotes the whole directive through meant_directive and picks the advice through rewrite.
 * scan_format stops at the first directive the scanner rejects, as the scanner does. number_text
 * works out the parsed value again in 128 bits to tell whether the target type holds it.
 */
#include "check_rules.h"

#include <cstdio>

namespace qevos::check {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The directive a developer meant from `start` (a '%'): flags, width, precision,
// length letters and one conversion character, as the customary engines read them.
std::string_view meant_directive(std::string_view f, size_t start) {
    // Skips flags, then width digits or '*', then a precision, then length letters. From 0 in
    // "%-5.2lfx" that is '-', "5", ".2" and 'l', and then 'f' as the conversion, giving "%-5.2lf".
    size_t j = start + 1;
    while (j < f.size() && std::string_view("-+ #0").find(f[j]) != std::string_view::npos) ++j;
    while (j < f.size() && (is_digit(f[j]) || f[j] == '*')) ++j;
    if (j < f.size() && f[j] == '.') {
        ++j;
        while (j < f.size() && (is_digit(f[j]) || f[j] == '*')) ++j;
    }
    while (j < f.size() && std::string_view("hlLqjzt").find(f[j]) != std::string_view::npos) ++j;
    // One character is taken as the conversion, whatever it is; when the format ends first, the
    // directive ends with the text.
    if (j < f.size()) ++j;
    return f.substr(start, j - start);
}

// Whether the format after `from` still has a directive that takes an argument: the
// ones the argument of an unconverted directive shifts onto.
bool later_directives(std::string_view f, size_t from) {
    for (size_t k = from; k < f.size(); ++k) {
        if (f[k] != '%') continue;
        // A "%%" is passed over as both of its characters, since it takes no argument.
        if (k + 1 < f.size() && f[k + 1] == '%') {
            ++k;
            continue;
        }
        // A '%' that is the format's last character counts for nothing, since it takes no
        // argument.
        if (k + 1 < f.size()) return true;
    }
    return false;
}

// What to write in place of a directive the formatter leaves as text, by the character
// it stopped at. `buffer`: the buffer formatter, which has the -, 0 and + flags and %X.
std::string rewrite(char stop, std::string_view meant, bool buffer) {
    // Only the 'h' advice uses this: a format ending in "%h" has 'h' as its last character, and
    // the advice then writes "%d".
    const char conversion = meant.empty() ? 0 : meant.back();
    switch (stop) {
        case '-':
            return "pad after the field yourself, or format it first with snprintf, whose " +
                   quoted(meant) + " left-justifies";
        case '+':
            return "write the sign yourself (\"%s%d\" with v >= 0 ? \"+\" : \"\" and v), or use "
                   "snprintf, which has the + flag";
        case ' ':
            return "write the space yourself (\" %d\" for a value that is not negative)";
        case '#':
            return "write the prefix yourself: \"0x%x\"";
        case 'X':
            return "write \"%x\" (lower case), or format into a buffer with snprintf's \"%X\"";
        case 'h':
            return "drop the h: a short or char argument arrives as an int, so write \"%" +
                   std::string(1, conversion == 'h' ? 'd' : conversion) + "\"";
        case 'z':
        case 'j':
        case 't':
            return std::string("drop the ") + stop +
                   ": sizes are 32 bits here, so \"%u\" or \"%d\"";
        case 'L':
        case 'q':
            return std::string("drop the ") + stop +
                   (buffer ? ": \"%d\" (32 bits)" : ": \"%lld\" for 64 bits");
        case 'o':
            return "no octal: write \"%x\"";
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return "no floating point: make the text with strfromd(buf, size, \"%.2f\", v) "
                   "(stdlib.h) and print it with \"%s\"";
        case 'l':
            return "one length letter at most: \"%ld\" or \"%lld\" (both take 32 bits here)";
        default:
            return buffer ? "the buffer formatter converts %d %i %u %x %X %p %c %s and %%"
                          : "the stream formatter converts %d %i %u %x %p %c %s and %%, with a "
                            "width, a precision and l or ll";
    }
}

// stop_at is the index of the character the engine stopped at. For "%-5d x %d" with the stream
// formatter, start is 0 and stop_at is 1. That gives "%-5d" is not converted, the formatter writes
// "%-" and then "5d" as text, and the later "%d" takes its argument.
Finding unconverted(std::string_view f, size_t start, size_t stop_at, bool buffer) {
    const std::string_view meant = meant_directive(f, start);
    const char stop = f[stop_at];
    // A directive ending in '%', such as "%5%", takes no argument, so no shift is reported for it.
    const bool takes_argument = !meant.empty() && meant.back() != '%';
    std::string what = quoted(meant) + " is not converted: the " +
                       std::string(buffer ? "buffer" : "stream") + " formatter stops at the " +
                       quoted(std::string_view(&stop, 1)) + ", writes " +
                       quoted("%" + std::string(1, stop)) +
                       (stop_at + 1 < start + meant.size()
                            ? " and then " + quoted(meant.substr(stop_at + 1 - start)) + " as text"
                            : "") +
                       " and takes no argument";
    // The search for later directives begins after the whole meant directive, not after the stop
    // character.
    if (takes_argument && later_directives(f, start + meant.size()))
        what += ", so each later directive takes the argument meant for the one before it";
    return {std::move(what), rewrite(stop, meant, buffer)};
}

std::string address_of(uint32_t value) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%08x", value);
    return address;
}

constexpr const char *kPassAString =
    "pass a string; an earlier directive that is not converted shifts the arguments onto "
    "this one";

void add(std::vector<Finding> &out, Finding f) {
    // Findings are matched by `what` alone, so a second finding with the same text but other
    // advice is dropped.
    for (const Finding &known : out)
        if (known.what == f.what) return;
    out.push_back(std::move(f));
}

// A finding of the format's text; the same one twice is one.
void add(FormatItems &out, Finding f) {
    // Only findings are compared. Each %s item is always kept, because each one has its own
    // argument word.
    for (const FormatItem &known : out)
        if (known.directive.empty() && known.finding.what == f.what) return;
    out.push_back({std::move(f), {}, 0});
}

// A run of digits or a '*' (which takes a word) from `i`.
void count(std::string_view f, size_t &i, uint32_t &word) {
    // A '*' width or precision takes one argument word; digits take none. Only one of the two is
    // read.
    if (i < f.size() && f[i] == '*') {
        ++word;
        ++i;
        return;
    }
    while (i < f.size() && is_digit(f[i])) ++i;
}

Finding cut_off(std::string_view f, size_t start) {
    return {"the format ends inside the directive " + quoted(f.substr(start)) +
                ": nothing is written for it",
            "finish the directive, or write \"%%\" for a percent sign"};
}

}  // namespace

Finding absent_string(std::string_view directive, uint32_t value) {
    return {quoted(directive) + " was given " + address_of(value) +
                ", which is no string (an address below 4096): it prints nothing",
            kPassAString};
}

Finding unreadable_string(std::string_view directive, uint32_t value) {
    return {quoted(directive) + " was given " + address_of(value) +
                ", which is not a readable string: reading it faults",
            kPassAString};
}

FormatItems stream_format(std::string_view f, bool console_prefix) {
    FormatItems out;
    uint32_t word = 0;
    size_t i = 0;
    // After a leading %c on descriptor 1, the prefix has taken three words, and scanning goes on
    // after the "%c".
    if (console_prefix && f.starts_with("%c")) {
        word = 3;
        i = 2;
    }
    while (i < f.size()) {
        if (f[i] != '%') {
            ++i;
            continue;
        }
        const size_t start = i++;
        if (i >= f.size()) break;  // a lone '%' at the end writes nothing
        // The stream formatter has no flags here, so a leading '0' is read by count() as the first
        // width digit.
        const bool zero_first = f[i] == '0';
        count(f, i, word);
        if (i < f.size() && f[i] == '.') {
            ++i;
            count(f, i, word);
        }
        bool wide = false;
        if (i < f.size() && f[i] == 'l') {
            ++i;
            if (i < f.size() && f[i] == 'l') {
                wide = true;
                ++i;
            }
        }
        // The format ended after a width, precision or length letters but before any conversion
        // character.
        if (i >= f.size()) {
            add(out, cut_off(f, start));
            break;
        }
        const std::string_view directive = f.substr(start, i + 1 - start);
        switch (f[i]) {
            case '%':
                break;
            case 'c':
                ++word;
                break;
            case 's':
                // The %s is kept with the word it takes, and only then is the count moved past
                // that word.
                out.push_back({{}, std::string(directive), word});
                ++word;
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'p':
                // For "%08x" the advice is "%.8x": directive.substr(2) drops the "%0".
                if (zero_first)
                    add(out, {quoted(directive) +
                                  ": the 0 is no flag here but the first digit of the width: "
                                  "the field is padded with spaces, not zeros",
                              "a precision gives the zeros: " +
                                  quoted("%." + std::string(directive.substr(2)))});
                // With "ll" the conversion takes two 32-bit words; with none or one 'l', it takes
                // one.
                word += wide ? 2 : 1;
                break;
            default:
                // Anything else, including a '-', '+' or '#' flag and 'X', is where the stream
                // formatter stops. "%-5d" stops at the '-', since count() does not skip it.
                add(out, unconverted(f, start, i, false));
                break;
        }
        // In the default case this moves only past the stop character, so the rest of the meant
        // directive is read as plain text, as the engine writes it.
        ++i;
    }
    return out;
}

FormatItems buffer_format(std::string_view f) {
    FormatItems out;
    uint32_t word = 0;
    size_t i = 0;
    while (i < f.size()) {
        if (f[i] != '%') {
            ++i;
            continue;
        }
        const size_t start = i++;
        if (i >= f.size()) break;
        while (i < f.size() && (f[i] == '-' || f[i] == '0' || f[i] == '+')) ++i;
        count(f, i, word);
        if (i < f.size() && f[i] == '.') {
            ++i;
            count(f, i, word);
        }
        if (i < f.size() && f[i] == 'l') {
            ++i;
            if (i < f.size() && f[i] == 'l') ++i;
        } else if (i < f.size() && f[i] == 'z') {
            ++i;
        }
        if (i >= f.size()) {
            add(out, cut_off(f, start));
            break;
        }
        const std::string_view directive = f.substr(start, i + 1 - start);
        // Each conversion here moves the word count by one, whichever of l, ll or z came before
        // it.
        switch (f[i]) {
            case '%':
                break;
            case 's':
                out.push_back({{}, std::string(directive), word});
                ++word;
                break;
            case 'c':
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'p':
                ++word;
                break;
            default:
                add(out, unconverted(f, start, i, true));
                break;
        }
        ++i;
    }
    return out;
}

std::vector<Finding> scan_format(std::string_view f) {
    std::vector<Finding> out;
    size_t i = 0;
    while (i < f.size()) {
        if (f[i++] != '%') continue;
        const size_t start = i - 1;
        // A '*' here is taken without counting a word: this reader follows no arguments.
        if (i < f.size() && f[i] == '*') ++i;
        const size_t digits = i;
        while (i < f.size() && is_digit(f[i])) ++i;
        const char conversion = i < f.size() ? f[i] : 0;
        const std::string_view directive = f.substr(start, i + 1 - start);
        switch (conversion) {
            case '%':
            case 'c':
            case 's':
            case 'u':
            case 'd':
            case 'i':
            case 'x':
            case 'X':
                // When i > digits, digits came before the conversion. "%%" is left out of this
                // check. "%10s" is reported as "the 10 is skipped".
                if (i > digits && conversion != '%')
                    add(out,
                        {quoted(directive) + ": the scanner has no field widths: the " +
                             std::string(f.substr(digits, i - digits)) +
                             " is skipped and the conversion reads the whole field",
                         conversion == 's' ? "make the destination hold the longest word "
                                             "the input may have"
                                           : "write " + quoted("%" + std::string(1, conversion)) +
                                                 " and check the value after reading it"});
                // A known conversion ends this directive, and the scan goes on after it.
                ++i;
                continue;
            default:
                break;
        }
        // Zero means the format ended right after the '%', the '*' or the digits.
        if (conversion == 0) {
            add(out, {"the format ends inside the directive " + quoted(f.substr(start)) +
                          ": the scan stops there",
                      "finish the directive, or write \"%%\" for a percent sign"});
            return out;
        }
        // The directive is read again with the formatters' fuller grammar, so "%lu" is quoted
        // whole even though the scanner stopped at its 'l'.
        const std::string_view meant = meant_directive(f, start);
        std::string instead;
        switch (conversion) {
            case 'l':
            case 'h':
            case 'L':
            case 'z':
            case 'j':
            case 't':
            case 'q':
                instead =
                    "drop the length letter: the scanner stores 32-bit ints (\"%d\", "
                    "\"%u\", \"%x\")";
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                instead = "read the number as a word (\"%s\") and convert it with strtod";
                break;
            case 'o':
                instead = "\"%i\" reads a number with a leading 0 as octal";
                break;
            case '[':
                instead = "read a word with \"%s\" and pick it apart yourself";
                break;
            default:
                instead = "the scanner knows %d %i %u %x %c %s and %%";
                break;
        }
        // Only one finding is made, because the scanner stops here and nothing later is read or
        // stored.
        add(out, {quoted(meant) + " is not a conversion of the scanner: the scan stops at the " +
                      quoted(std::string_view(&f[i], 1)) +
                      " and returns the count stored so far; nothing after it is read or stored",
                  std::move(instead)});
        return out;
    }
    return out;
}

std::vector<Finding> number_text(std::string_view function, std::string_view text, int32_t base) {
    std::vector<Finding> out;
    // "ll" at the end picks 64 bits (atoll, strtoll, strtoull). Only strto* names parse in a base,
    // and strtoul and strtoull count as unsigned.
    const bool wide = function.ends_with("ll");
    const bool parses = function.starts_with("strto");
    const bool is_signed =
        function == "strtol" || function == "strtoll" || function.starts_with("ato");
    size_t i = 0;
    const auto skipped = [&](char c) {
        // Tab, newline and space are skipped before the text; '\r' is skipped only by the strto*
        // parsers.
        return c == '\t' || c == '\n' || c == ' ' || (parses && c == '\r');
    };
    while (i < text.size() && skipped(text[i])) ++i;
    // The text as a report quotes it, made only for a report.
    const auto shown = [&] {
        // Longer texts are cut to 40 characters followed by "...".
        return quoted(text.size() > 40 ? std::string(text.substr(0, 40)) + "..." : text);
    };
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        // The strto* parsers here take no sign, so this is the only finding for such a text.
        if (parses) {
            out.push_back({shown() + " has a sign, which " + std::string(function) +
                               " does not take: it stops at the " + std::string(1, text[i]) +
                               " and returns 0 with the end there",
                           "take the sign yourself: neg = *s == '-'; v = " + std::string(function) +
                               "(s + (neg || *s == '+'), &end, " + std::to_string(base) +
                               "); if (neg) v = -v;"});
            return out;
        }
        negative = text[i] == '-';
        ++i;
    }
    if (parses) {
        // "0x" or "0X": the | 0x20 lowers the letter.
        const bool prefix = i + 1 < text.size() && text[i] == '0' && (text[i + 1] | 0x20) == 'x';
        if (base == 0) {
            // With base 0, "0x1f" picks 16 and skips two characters, "017" picks 8 and skips the
            // '0', and anything else picks 10.
            base = prefix ? 16 : (i < text.size() && text[i] == '0') ? 8 : 10;
            i += prefix ? 2 : (base == 8 ? 1 : 0);
        } else if (base == 16 && prefix) {
            i += 2;
        }
    } else {
        base = 10;
    }
    // Any base below 1 gives no finding. A base of 1 only accepts the digit '0'.
    if (base < 1) return out;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        const int lower = c | 0x20;
        if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
        // 99 stops the loop at any character that is not a hex digit, so bases above 16 stop at
        // 'g'.
        return 99;
    };
    // The value in 128 bits, held at a ceiling once past every limit.
    using Wide = unsigned __int128;
    // The ceiling, 2^80, is above every 64-bit limit, so holding the value there keeps the
    // comparison right and stops the 128-bit product from overflowing.
    const Wide ceiling = Wide(1) << 80;
    Wide value = 0;
    for (; i < text.size() && digit(text[i]) < base; ++i) {
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit(text[i]));
        if (value > ceiling) value = ceiling;
    }
    const int bits = wide ? 64 : 32;
    const Wide unsigned_max = (Wide(1) << bits) - 1;
    const Wide signed_max = (Wide(1) << (bits - 1)) - 1;
    // A negative signed number may go one past signed_max. For atoi, "-2147483648" gives 2^31,
    // which equals the limit, and passes; "2147483648" is reported.
    const Wide limit = !is_signed ? unsigned_max : negative ? signed_max + 1 : signed_max;
    if (value <= limit) return out;
    const char *type =
        wide ? (is_signed ? "a long long" : "an unsigned long long")
             : (is_signed ? (function == "atoi" ? "an int" : "a long") : "an unsigned long");
    out.push_back({shown() + " is more than " + type + " holds: " + std::string(function) +
                       " wraps it modulo 2^" + std::to_string(bits) +
                       " without a word (there is no overflow error)",
                   wide
                       ? "check the number of digits before converting"
                       : "check the number of digits before converting, or read it with the "
                         "64-bit " +
                             std::string(is_signed ? (parses ? "strtoll" : "atoll") : "strtoull")});
    return out;
}

}  // namespace qevos::check
