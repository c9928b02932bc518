#ifndef QEVOS_SYS_WAIT_H
#define QEVOS_SYS_WAIT_H

#include <qevos/abi.h>
#include <sys/types.h>

/* waitpid's option: answer 0 at once when no child has ended yet. */
#define WNOHANG QEVOS_WNOHANG

/* How a child ended, from the word waitpid stores: an exit keeps its status's low 8
 * bits, a fault its number (QEVOS_FAULT_MEMORY and the others of <qevos/abi.h>). */
#define WIFEXITED(status) (((status)&QEVOS_WAIT_FAULT_MASK) == 0)
#define WEXITSTATUS(status) (((status) >> 8) & 0xff)
#define WIFSIGNALED(status) (((status)&QEVOS_WAIT_FAULT_MASK) != 0)
#define WTERMSIG(status) ((status)&QEVOS_WAIT_FAULT_MASK)

#ifdef __cplusplus
extern "C" {
#endif

pid_t waitpid(pid_t pid, int *status, int options);

#ifdef __cplusplus
}
#endif

#endif
