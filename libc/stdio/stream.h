// Internal to the stdio area: the one write primitive all stream output goes through,
// and the taking of a pushed-back byte that every read does first.
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace qevos::stdio {

// 0 on success, -1 on failure; see stream.cpp.
int file_write_bytes(FILE *stream, const void *src, size_t n);

// The byte that ungetc pushed back onto stream (its unget field must be non-zero): it
// leaves the stream and counts in pos as a byte read.
int take_unget(FILE *stream);

}  // namespace qevos::stdio
