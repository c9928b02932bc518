// `qevos services`: the kernel's service table as the dispatcher and tracer see it.
#include "services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qevos_tool.h"

namespace {

using qevos::testing::qevos_command;

// Builds the start of a row as the command prints it: the number right-aligned in four columns,
// two spaces, the name and an opening parenthesis, so row 98 named mmap gives "  98  mmap(".
// Sixteen bytes hold any unsigned number plus the two spaces and the terminator.
std::string heading(const qevos::ServiceRow &row) {
    char number[16];
    std::snprintf(number, sizeof number, "%4u  ", row.number);
    return number + std::string(row.name) + "(";
}

TEST(ServicesCommand, ListsEveryRowInNumberOrder) {
    const auto c = qevos_command("services");
    ASSERT_EQ(c.status, 0) << c.output;
    std::vector<const qevos::ServiceRow *> rows;
    for (const qevos::ServiceRow &row : qevos::service_table()) rows.push_back(&row);
    // The table is sorted by number here, so the test does not depend on the order the table
    // itself keeps.
    std::sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return a->number < b->number; });
    size_t last = 0;
    for (const qevos::ServiceRow *row : rows) {
        // Each heading is searched for only from where the one before it was found, so a row
        // printed ahead of a lower-numbered row is not found and fails the test.
        const size_t at = c.output.find(heading(*row), last);
        ASSERT_NE(at, std::string::npos) << row->name << " missing or out of order in\n"
                                         << c.output;
        // The first words of what the kernel does follow the heading.
        EXPECT_EQ(c.output.find(std::string(row->does.substr(0, 20)), at),
                  c.output.find('\n', at) + 8)
            << row->name;
        // Searching on from the last heading rather than past it is enough, because no two
        // headings are the same text.
        last = at;
    }
    // Whole lines pin the format: the argument kinds, an arrow and a result kind when there is
    // one, and the classes in brackets.
    EXPECT_NE(c.output.find(
                  "  98  mmap(hex, unsigned, prot, map-flags, int, int) -> address  [memory]\n"),
              std::string::npos);
    EXPECT_NE(
        c.output.find("   1  write(int, in-buf, unsigned)  [file, descriptor, pipe, console]\n"),
        std::string::npos);
}

TEST(ServicesCommand, SelectedServicesHelpAndErrors) {
    // Services can be named by name or by number. mmap comes out first even though 52 is the lower
    // number, so named services keep the order they were given in.
    const auto two = qevos_command("services mmap 52");
    EXPECT_EQ(two.status, 0);
    EXPECT_TRUE(two.output.starts_with("  98  mmap(")) << two.output;
    EXPECT_NE(two.output.find("\n  52  getcwd(out-buf, unsigned)  [directory]\n"),
              std::string::npos);
    // Services that were not asked for are left out.
    EXPECT_EQ(two.output.find("write("), std::string::npos);
    // A class stands for its services, in number order.
    const auto memory = qevos_command("services memory");
    EXPECT_EQ(memory.status, 0);
    EXPECT_TRUE(memory.output.starts_with("  98  mmap(")) << memory.output;
    EXPECT_NE(memory.output.find("\n  99  munmap("), std::string::npos) << memory.output;

    const auto help = qevos_command("services --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.starts_with("usage: qevos services")) << help.output;
    EXPECT_NE(qevos_command("--help").output.find("  services  "), std::string::npos);

    // One unknown word fails the whole command with status 1, and the output is only the error
    // line listing the classes.
    const auto unknown = qevos_command("services mmap frobnicate");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.output,
              "qevos services: frobnicate: no such service or class (classes: file, directory, "
              "descriptor, pipe, console, process, memory, time, desktop)\n");
    // A number with no service behind it is also a lookup failure (status 1). An unknown option is
    // a usage error (status 2).
    EXPECT_EQ(qevos_command("services 7").status, 1);
    EXPECT_EQ(qevos_command("services --all").status, 2);
}

}  // namespace
