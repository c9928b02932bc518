// ASCII character classes. Every test is a range comparison on the value as given,
// so a value outside unsigned char (EOF among them) reads no table and falls in no
// class. Each class is a file of its own: a command carries only those it calls.
#pragma once

namespace qevos::ctype {

inline bool within(int c, int low, int high) {
    return static_cast<unsigned>(c) - static_cast<unsigned>(low) <=
           static_cast<unsigned>(high - low);
}

inline bool upper(int c) { return within(c, 'A', 'Z'); }
inline bool lower(int c) { return within(c, 'a', 'z'); }
inline bool digit(int c) { return within(c, '0', '9'); }
inline bool alpha(int c) { return upper(c) || lower(c); }
inline bool alnum(int c) { return alpha(c) || digit(c); }
inline bool graph(int c) { return within(c, '!', '~'); }

}  // namespace qevos::ctype
