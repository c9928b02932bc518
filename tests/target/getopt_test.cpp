// Option parsing: each row is a command line, the option string and what getopt
// returns call by call (letter, argument, optopt), then where the operands start.
#include <unistd.h>

#include "check.h"

namespace {

struct Step {
    int result;
    const char *arg = nullptr;  // optarg after the call, null when none
    int opt = 0;                // optopt after the call, for '?' and ':'
};

struct Case {
    const char *label;
    const char *options;
    const char *argv[8];
    Step steps[8];  // up to and including the -1
    int operands;   // optind after the -1
};

constexpr Step kEnd = {-1, nullptr, 0};

const Case kCases[] = {
    {"no options", "ab", {"cmd", "file"}, {kEnd}, 1},
    {"empty vector tail", "ab", {"cmd"}, {kEnd}, 1},
    {"separate letters", "ab", {"cmd", "-a", "-b", "x"}, {{'a'}, {'b'}, kEnd}, 3},
    {"grouped letters", "abc", {"cmd", "-cab", "x"}, {{'c'}, {'a'}, {'b'}, kEnd}, 2},
    {"argument attached", "o:", {"cmd", "-ofile", "x"}, {{'o', "file"}, kEnd}, 2},
    {"argument separate", "o:", {"cmd", "-o", "file", "x"}, {{'o', "file"}, kEnd}, 3},
    {"argument after a group", "vo:", {"cmd", "-vo", "f"}, {{'v'}, {'o', "f"}, kEnd}, 3},
    {"rest of group is the argument", "vo:", {"cmd", "-ovx"}, {{'o', "vx"}, kEnd}, 2},
    {"argument that looks like an option", "o:", {"cmd", "-o", "-v"}, {{'o', "-v"}, kEnd}, 3},
    {"unknown letter", "a", {"cmd", "-x", "-a"}, {{'?', nullptr, 'x'}, {'a'}, kEnd}, 3},
    {"unknown inside a group", "ab", {"cmd", "-axb"}, {{'a'}, {'?', nullptr, 'x'}, {'b'}, kEnd}, 2},
    {"colon is no option", "a:", {"cmd", "-:"}, {{'?', nullptr, ':'}, kEnd}, 2},
    {"missing argument", "o:", {"cmd", "-o"}, {{'?', nullptr, 'o'}, kEnd}, 2},
    {"missing argument, leading colon", ":o:", {"cmd", "-o"}, {{':', nullptr, 'o'}, kEnd}, 2},
    {"unknown, leading colon", ":o:", {"cmd", "-y"}, {{'?', nullptr, 'y'}, kEnd}, 2},
    {"double dash ends", "a", {"cmd", "-a", "--", "-a"}, {{'a'}, kEnd}, 3},
    {"single dash is an operand", "a", {"cmd", "-", "-a"}, {kEnd}, 1},
    {"first operand ends: no reordering", "a", {"cmd", "x", "-a"}, {kEnd}, 1},
    {"operand after options", "ab", {"cmd", "-a", "x", "-b"}, {{'a'}, kEnd}, 2},
    {"--x is an unknown -",
     "a",
     {"cmd", "--x"},
     {{'?', nullptr, '-'}, {'?', nullptr, 'x'}, kEnd},
     2},
};

void label(bool ok, const char *text, int step) {
    if (ok) return;
    check::put("  in case: ");
    check::put(text);
    check::put(", call ");
    check::put_unsigned(static_cast<uint32_t>(step + 1));
    check::put("\n");
}

void test_table() {
    for (const Case &c : kCases) {
        int argc = 0;
        while (c.argv[argc] != nullptr) ++argc;
        optind = 1;
        for (int k = 0; k < 8; ++k) {
            const Step &want = c.steps[k];
            optopt = 0;
            const int got = getopt(argc, const_cast<char *const *>(c.argv), c.options);
            bool ok = got == want.result;
            CHECK_EQ(got, want.result);
            if (want.arg != nullptr) {
                const bool same = optarg != nullptr && check::same_text(optarg, want.arg);
                CHECK(same);
                ok = ok && same;
            } else if (want.result != -1) {
                CHECK_EQ(optarg, nullptr);
                ok = ok && optarg == nullptr;
            }
            if (want.result == '?' || want.result == ':') {
                CHECK_EQ(optopt, want.opt);
                ok = ok && optopt == want.opt;
            }
            label(ok, c.label, k);
            if (got == -1 || !ok) break;
        }
        CHECK_EQ(optind, c.operands);
        label(optind == c.operands, c.label, -1);
    }
}

void test_rescans() {
    char a0[] = "cmd", a1[] = "-ab", a2[] = "-c";
    char *argv[] = {a0, a1, a2, nullptr};
    optind = 1;
    CHECK_EQ(getopt(3, argv, "abc"), 'a');
    // Set to 0 in the middle of a group: the new scan starts at the first letter.
    optind = 0;
    CHECK_EQ(getopt(3, argv, "abc"), 'a');
    CHECK_EQ(getopt(3, argv, "abc"), 'b');
    CHECK_EQ(getopt(3, argv, "abc"), 'c');
    CHECK_EQ(getopt(3, argv, "abc"), -1);
    CHECK_EQ(optind, 3);
    // After the end, 1 starts again.
    optind = 1;
    CHECK_EQ(getopt(3, argv, "abc"), 'a');
    // Another vector in the middle of a group starts at its own first letter.
    char b1[] = "-c";
    char *other[] = {a0, b1, nullptr};
    optind = 1;
    CHECK_EQ(getopt(2, other, "abc"), 'c');
    CHECK_EQ(getopt(2, other, "abc"), -1);
    CHECK_EQ(getopt(2, nullptr, "abc"), -1);
    optind = 1;
    CHECK_EQ(getopt(2, other, nullptr), -1);
}

}  // namespace

int main() {
    test_table();
    test_rescans();
    return check::finish();
}
