// qevos services [SERVICE...]: the kernel's service table, as the dispatcher and the
// tracer read it.
#include "services.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace qevos::tool {
namespace {

// Help text for the services command. Its argument-kind words are the ones kKindWords prints, and
// its classes are the ones select_services and service_class_names accept, so changes to either
// belong here too.
constexpr std::string_view kServicesText =
    "usage: qevos services [SERVICE...]\n"
    "\n"
    "Prints the kernel's service table: for each service its number (in eax), its name\n"
    "with the kinds of its arguments (in ebx, ecx, edx, esi, edi, ebp, in that order)\n"
    "and what the kernel does with them, its classes in brackets. With SERVICE\n"
    "arguments (names, numbers or classes), only those services.\n"
    "\n"
    "Classes ('qevos run --trace-services' takes them too):\n"
    "  file        the contents of files: open, writefile, the qevfs streams\n"
    "  directory   names in the root and the current directory: mkdir, chdir\n"
    "  descriptor  calls on descriptors, whatever they refer to: read, dup2\n"
    "  pipe        pipes and named pipes\n"
    "  console     descriptors 0 to 2 on the console, and keys\n"
    "  process     spawn, waitpid, _exit and what children inherit\n"
    "  memory      mmap and munmap\n"
    "  time        usleep\n"
    "  desktop     the tiling desktop\n"
    "\n"
    "Argument kinds:\n"
    "  int        a signed number\n"
    "  unsigned   an unsigned number, a count or a size\n"
    "  hex        a pointer or a set of bits\n"
    "  path       a pointer to a NUL-terminated path\n"
    "  in-buf     a pointer to bytes the image gives; the next argument counts them\n"
    "  out-buf    a pointer to bytes the kernel fills\n"
    "  record     a pointer to the seven words of a spawn record\n"
    "  flags      open's flags: O_RDONLY, O_WRONLY, O_CREAT, O_TRUNC\n"
    "  mode       permission bits, shown in octal\n"
    "  fds        a pointer to the two descriptors pipe stores\n"
    "  argv       a pointer to an argument vector; the next argument counts it\n"
    "  status     a pointer to the word in which waitpid stores how a child ended\n"
    "  options    waitpid's options: WNOHANG\n"
    "  prot       mmap's protection: PROT_READ, PROT_WRITE, PROT_EXEC or PROT_NONE\n"
    "  map-flags  mmap's flags: MAP_SHARED, MAP_PRIVATE, MAP_FIXED, MAP_ANONYMOUS\n"
    "\n"
    "A failing service answers the negated error code; 'qevos run --trace' names it.\n"
    "\n"
    "Exit status: 0 done, 1 a SERVICE the kernel does not have, 2 usage error.";

// What the lines of `does` are wrapped to, after the indent.
constexpr size_t kWidth = 80;
// Each line of a service's `does` text starts with this indent. kWidth counts the indent, so the
// words on a line get kWidth minus its size.
constexpr std::string_view kIndent = "       ";

// Pairs an argument kind with the word that describe prints for it in a service's signature.
struct KindWord {
    ArgKind kind;
    std::string_view word;
};

constexpr KindWord kKindWords[] = {
    {ArgKind::Int, "int"},
    {ArgKind::UInt, "unsigned"},
    {ArgKind::Hex, "hex"},
    {ArgKind::Str, "path"},
    {ArgKind::InBuf, "in-buf"},
    {ArgKind::OutBuf, "out-buf"},
    {ArgKind::SpawnRecord, "record"},
    {ArgKind::OpenFlags, "flags"},
    {ArgKind::Mode, "mode"},
    {ArgKind::FdPair, "fds"},
    {ArgKind::Argv, "argv"},
    {ArgKind::WaitStatus, "status"},
    {ArgKind::WaitOptions, "options"},
    {ArgKind::Protection, "prot"},
    {ArgKind::MapFlags, "map-flags"},
};

// Looks the kind up in kKindWords one entry at a time. A kind missing from the table yields an
// empty word, which shows up as an empty slot between commas.
std::string_view kind_word(ArgKind kind) {
    for (const KindWord &k : kKindWords)
        if (k.kind == kind) return k.word;
    return "";
}

// Wraps greedily: each word joins the current line unless that would push the line past kWidth.
// The first word on a line is always placed, even one longer than the width, so no word is ever
// split. Runs of spaces become empty words and stay as spaces. Empty text gives the indent alone
// and a newline.
std::string wrapped(std::string_view text) {
    std::string out, line(kIndent);
    while (!text.empty()) {
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The break happens only when the line already holds a word. For example, a line of indent
        // plus 70 characters and a next word of 5 would reach 7+70+1+5=83 > 80, so that word
        // starts a new line.
        if (line.size() > kIndent.size() && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = kIndent;
        }
        if (line.size() > kIndent.size()) line += ' ';
        line += word;
    }
    return out + line + "\n";
}

// Builds one header line, such as "   3  name(int, path) -> address  [file, descriptor]", followed
// by the wrapped description.
std::string describe(const ServiceRow &row) {
    char number[16];
    // Right-aligns numbers under 10000 in four columns, then adds two spaces before the name.
    std::snprintf(number, sizeof number, "%4u  ", row.number);
    std::string text = number + std::string(row.name) + "(";
    // The argument list ends at the first None, so a service with fewer than six arguments pads
    // its row with None.
    for (size_t i = 0; i < row.args.size() && row.args[i] != ArgKind::None; ++i)
        text += (i > 0 ? ", " : "") + std::string(kind_word(row.args[i]));
    text += ")";
    // Only an Address result is marked; every other result kind prints nothing here.
    if (row.result == ResultKind::Address) text += " -> address";
    std::string classes;
    // Classes appear in kServiceClasses order, not the order of their bits. A row with no class
    // bits prints "[]".
    for (const ServiceClassName &c : kServiceClasses)
        if ((row.classes & c.bit) != 0)
            classes += (classes.empty() ? "" : ", ") + std::string(c.name);
    text += "  [" + classes + "]";
    return text + "\n" + wrapped(row.does);
}

// Gathers services in the order the arguments name them, with no sorting and no merging, so a
// service chosen by two arguments prints twice. The first argument that matches nothing stops
// everything with exit status 1, and nothing is printed.
int list(const std::vector<std::string> &names) {
    std::vector<const ServiceRow *> rows;
    for (const std::string &a : names) {
        const std::vector<const ServiceRow *> chosen = select_services(a);
        if (chosen.empty()) {
            std::fprintf(stderr, "qevos services: %s: no such service or class (classes: %s)\n",
                         a.c_str(), service_class_names().c_str());
            return 1;
        }
        rows.insert(rows.end(), chosen.begin(), chosen.end());
    }
    // With no arguments, the whole table is printed in order of service number.
    if (rows.empty()) {
        for (const ServiceRow &row : service_table()) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(),
                  [](const ServiceRow *a, const ServiceRow *b) { return a->number < b->number; });
    }
    std::string out;
    for (const ServiceRow *row : rows) out += describe(*row);
    // The listing is built whole and written once, after every argument has been checked.
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace

// The names vector is shared with the returned action, so it outlives this function. CLI fills it
// during parsing, so the action must run only after app has parsed the command line.
Action define_services(CLI::App &app) {
    describe(app, kServicesText);
    auto names = std::make_shared<std::vector<std::string>>();
    app.add_option("SERVICE", *names, "services to show, by name, number or class");
    return [names] { return list(*names); };
}

}  // namespace qevos::tool
