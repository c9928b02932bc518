// Internal to the stdio area: the one write primitive all stream output goes through,
// and the taking of a pushed-back byte that every read does first.
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace qevos::stdio {

// 0 on success, -1 on failure; see stream.cpp.
int file_write_bytes(FILE *stream, const void *src, size_t n);

// A byte that ungetc pushed back lives beside its stream, not in the record, which
// keeps its eleven fields: an image that calls ungetc links the table that holds such
// bytes, and every other image has none. The core reaches it through weak references,
// null when the table is not linked.
extern "C" [[gnu::weak]] int __qevos_unget_take(FILE *stream);
extern "C" [[gnu::weak]] void __qevos_unget_drop(FILE *stream);

// The byte pushed back onto stream, which then leaves it and counts in pos as a byte
// read; -1 when there is none.
inline int take_unget(FILE *stream) {
    return __qevos_unget_take != nullptr ? __qevos_unget_take(stream) : -1;
}
// Forgets a byte pushed back onto stream (a seek, a rewind, fclose).
inline void drop_unget(FILE *stream) {
    if (__qevos_unget_drop != nullptr) __qevos_unget_drop(stream);
}

}  // namespace qevos::stdio
