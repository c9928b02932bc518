// qevos services [SERVICE...]: the kernel's service table, as the dispatcher and the
// tracer read it.
#include "services.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

namespace qevos::tool {
namespace {

constexpr const char *kServicesUsage =
    "usage: qevos services [SERVICE...]\n"
    "\n"
    "Prints the kernel's service table: for each service its number (in eax), its name\n"
    "with the kinds of its arguments (in ebx, ecx, edx, esi, edi, ebp, in that order)\n"
    "and what the kernel does with them. With SERVICE arguments (names or numbers),\n"
    "only those services.\n"
    "\n"
    "Argument kinds:\n"
    "  int        a signed number\n"
    "  unsigned   an unsigned number, a count or a size\n"
    "  hex        a pointer or a set of bits\n"
    "  path       a pointer to a NUL-terminated path\n"
    "  in-buf     a pointer to bytes the image gives; the next argument counts them\n"
    "  out-buf    a pointer to bytes the kernel fills\n"
    "  record     a pointer to the seven words of a spawn record\n"
    "\n"
    "A failing service answers the negated error code; 'qevos run --trace' names it.\n"
    "\n"
    "Exit status: 0 done, 1 a SERVICE the kernel does not have, 2 usage error.\n";

// What the lines of `does` are wrapped to, after the indent.
constexpr size_t kWidth = 80;
constexpr std::string_view kIndent = "       ";

std::string_view kind_word(ArgKind kind) {
    switch (kind) {
        case ArgKind::Int:
            return "int";
        case ArgKind::UInt:
            return "unsigned";
        case ArgKind::Hex:
            return "hex";
        case ArgKind::Str:
            return "path";
        case ArgKind::InBuf:
            return "in-buf";
        case ArgKind::OutBuf:
            return "out-buf";
        case ArgKind::SpawnRecord:
            return "record";
        case ArgKind::None:
            break;
    }
    return "";
}

std::string wrapped(std::string_view text) {
    std::string out, line(kIndent);
    while (!text.empty()) {
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (line.size() > kIndent.size() && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = kIndent;
        }
        if (line.size() > kIndent.size()) line += ' ';
        line += word;
    }
    return out + line + "\n";
}

std::string describe(const ServiceRow &row) {
    char number[16];
    std::snprintf(number, sizeof number, "%4u  ", row.number);
    std::string text = number + std::string(row.name) + "(";
    for (size_t i = 0; i < row.args.size() && row.args[i] != ArgKind::None; ++i)
        text += (i > 0 ? ", " : "") + std::string(kind_word(row.args[i]));
    text += ")";
    if (row.result == ResultKind::Address) text += " -> address";
    return text + "\n" + wrapped(row.does);
}

const ServiceRow *lookup(std::string_view name) {
    uint32_t number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (ec == std::errc() && end == name.data() + name.size()) return find_service(number);
    return find_service(name);
}

}  // namespace

int services_main(Args &args) {
    std::vector<const ServiceRow *> rows;
    for (const std::string_view a : args) {
        if (a == "-h" || a == "--help") {
            std::fputs(kServicesUsage, stdout);
            return 0;
        }
        if (a.starts_with("-")) {
            std::fprintf(stderr,
                         "qevos services: unknown option '%.*s'\n"
                         "usage: qevos services [SERVICE...] (see 'qevos services --help')\n",
                         static_cast<int>(a.size()), a.data());
            return 2;
        }
    }
    for (const std::string_view a : args) {
        const ServiceRow *row = lookup(a);
        if (row == nullptr) {
            std::fprintf(stderr, "qevos services: %.*s: no such service\n",
                         static_cast<int>(a.size()), a.data());
            return 1;
        }
        rows.push_back(row);
    }
    if (rows.empty()) {
        for (const ServiceRow &row : service_table()) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(),
                  [](const ServiceRow *a, const ServiceRow *b) { return a->number < b->number; });
    }
    std::string out;
    for (const ServiceRow *row : rows) out += describe(*row);
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace qevos::tool
