#ifndef QEVOS_SYS_MMAN_H
#define QEVOS_SYS_MMAN_H

#include <sys/types.h>

#define MAP_FAILED ((void *)-1)

#ifdef __cplusplus
extern "C" {
#endif

/* A length of 0 is refused with MAP_FAILED; any other result is the kernel's. */
void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
int munmap(void *addr, size_t len);

#ifdef __cplusplus
}
#endif

#endif
