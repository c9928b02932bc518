#ifndef QEVOS_SYS_MMAN_H
#define QEVOS_SYS_MMAN_H

#include <qevos/abi.h>
#include <sys/types.h>

#define MAP_FAILED ((void *)-1)

/* What the kernel maps: anonymous memory only, with these protections. */
#define PROT_NONE QEVOS_PROT_NONE
#define PROT_READ QEVOS_PROT_READ
#define PROT_WRITE QEVOS_PROT_WRITE
#define PROT_EXEC QEVOS_PROT_EXEC
#define MAP_SHARED QEVOS_MAP_SHARED
#define MAP_PRIVATE QEVOS_MAP_PRIVATE
#define MAP_FIXED QEVOS_MAP_FIXED
#define MAP_ANONYMOUS QEVOS_MAP_ANONYMOUS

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
