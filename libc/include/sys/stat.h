#ifndef QEVOS_SYS_STAT_H
#define QEVOS_SYS_STAT_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The mode does not reach the kernel. */
int mkdir(const char *path, mode_t mode);
int mkfifo(const char *path, mode_t mode);

#ifdef __cplusplus
}
#endif

#endif
