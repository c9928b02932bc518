#ifndef QEVOS_SYS_TYPES_H
#define QEVOS_SYS_TYPES_H

#include <stddef.h>

/* Everything is 32 bits wide: counts, offsets, modes and process numbers. */
typedef int ssize_t;
typedef long off_t;
typedef unsigned int mode_t;
typedef int pid_t;
typedef unsigned int useconds_t;

#endif
