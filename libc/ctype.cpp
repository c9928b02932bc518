// ASCII character classes. Every test is a range comparison on the value as given,
// so a value outside unsigned char (EOF among them) reads no table and falls in no
// class.
#include <ctype.h>

namespace {

bool within(int c, int low, int high) {
    return static_cast<unsigned>(c) - static_cast<unsigned>(low) <=
           static_cast<unsigned>(high - low);
}

}  // namespace

int isdigit(int c) { return within(c, '0', '9'); }

int isupper(int c) { return within(c, 'A', 'Z'); }

int islower(int c) { return within(c, 'a', 'z'); }

int isalpha(int c) { return isupper(c) || islower(c); }

int isalnum(int c) { return isalpha(c) || isdigit(c); }

int isxdigit(int c) { return isdigit(c) || within(c, 'a', 'f') || within(c, 'A', 'F'); }

int isblank(int c) { return c == ' ' || c == '\t'; }

int isspace(int c) { return c == ' ' || within(c, '\t', '\r'); }

int iscntrl(int c) { return within(c, 0, 31) || c == 127; }

int isprint(int c) { return within(c, ' ', '~'); }

int isgraph(int c) { return within(c, '!', '~'); }

int ispunct(int c) { return isgraph(c) && !isalnum(c); }

int tolower(int c) { return isupper(c) ? c + ('a' - 'A') : c; }

int toupper(int c) { return islower(c) ? c - ('a' - 'A') : c; }
