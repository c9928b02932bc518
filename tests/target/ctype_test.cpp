// Character classes over every value a byte and EOF can take: each class is checked
// against the list of its members, so a byte wrongly in or out shows by name. Bytes
// 128 to 255 are in no class, as are EOF and values beyond a byte.
#include <ctype.h>
#include <stdio.h>

#include "check.h"

namespace {

bool listed(int c, const char *members) {
    for (; *members != 0; ++members)
        if (static_cast<unsigned char>(*members) == c) return true;
    return false;
}

void test_classes() {
    const char *const digits = "0123456789";
    const char *const upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char *const lower = "abcdefghijklmnopqrstuvwxyz";
    const char *const punct = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    struct Class {
        const char *name;
        int (*is)(int);
        const char *members[4];  // the members are the bytes of these strings
        bool controls;           // and 1 to 31 and 127 (0 is checked on its own)
    };
    const Class classes[] = {
        {"isdigit", isdigit, {digits}, false},
        {"isxdigit", isxdigit, {digits, "abcdefABCDEF"}, false},
        {"isupper", isupper, {upper}, false},
        {"islower", islower, {lower}, false},
        {"isalpha", isalpha, {upper, lower}, false},
        {"isalnum", isalnum, {digits, upper, lower}, false},
        {"isblank", isblank, {" \t"}, false},
        {"isspace", isspace, {" \t\n\v\f\r"}, false},
        {"ispunct", ispunct, {punct}, false},
        {"isgraph", isgraph, {digits, upper, lower, punct}, false},
        {"isprint", isprint, {digits, upper, lower, punct}, false},
        {"iscntrl", iscntrl, {""}, true},
    };
    for (const Class &k : classes) {
        const bool takes_space = k.is == isprint || k.is == isblank || k.is == isspace;
        for (int c = -1; c <= 256; ++c) {
            bool want = false;
            for (const char *m : k.members) want = want || (m != nullptr && listed(c, m));
            if (k.controls) want = want || c == 0 || (c >= 1 && c <= 31) || c == 127;
            if (c == ' ') want = takes_space;
            if ((k.is(c) != 0) != want) {
                check::record(false);
                check::put(k.name);
                check::put("(");
                check::put_signed(c);
                check::put(want ? ") is 0, want a member\n" : ") is not 0, want none\n");
            }
        }
        CHECK_EQ(k.is(EOF), 0);
        CHECK_EQ(k.is(-2147483647 - 1), 0);
        CHECK_EQ(k.is('a' + 256), 0);
    }
}

void test_case() {
    for (int c = -1; c <= 256; ++c) {
        const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
        const int want_lower = upper ? c + 32 : c, want_upper = lower ? c - 32 : c;
        if (tolower(c) != want_lower || toupper(c) != want_upper) {
            check::record(false);
            check::put("tolower or toupper of ");
            check::put_signed(c);
            check::put(" is wrong\n");
        }
    }
    CHECK_EQ(tolower('Q' + 256), 'Q' + 256);
    CHECK_EQ(toupper(EOF), EOF);
}

}  // namespace

int main() {
    test_classes();
    test_case();
    return check::finish();
}
