#ifndef QEVOS_ERRNO_H
#define QEVOS_ERRNO_H

#include <qevos/abi.h>

/* The codes the kernel answers a failure with (negated), by their customary names.
 * EWOULDBLOCK is EAGAIN under its other name. */
#define EPERM QEVOS_EPERM
#define ENOENT QEVOS_ENOENT
#define ESRCH QEVOS_ESRCH
#define E2BIG QEVOS_E2BIG
#define ENOEXEC QEVOS_ENOEXEC
#define EBADF QEVOS_EBADF
#define ECHILD QEVOS_ECHILD
#define EAGAIN QEVOS_EAGAIN
#define ENOMEM QEVOS_ENOMEM
#define EACCES QEVOS_EACCES
#define EFAULT QEVOS_EFAULT
#define EEXIST QEVOS_EEXIST
#define ENOTDIR QEVOS_ENOTDIR
#define EISDIR QEVOS_EISDIR
#define EINVAL QEVOS_EINVAL
#define EMFILE QEVOS_EMFILE
#define EFBIG QEVOS_EFBIG
#define ENOSPC QEVOS_ENOSPC
#define ESPIPE QEVOS_ESPIPE
#define EPIPE QEVOS_EPIPE
#define ERANGE QEVOS_ERANGE
#define EDEADLK QEVOS_EDEADLK
#define ENAMETOOLONG QEVOS_ENAMETOOLONG
#define ENOSYS QEVOS_ENOSYS
#define ENOTEMPTY QEVOS_ENOTEMPTY
#define ELOOP QEVOS_ELOOP
#define EWOULDBLOCK EAGAIN

#ifdef __cplusplus
extern "C" {
#endif

/* Set to ENOMEM by a failed heap request; never cleared by the library. strerror
 * has a text of its own only for 0, ENOENT, EINVAL and ENOSYS. */
extern int errno;

#ifdef __cplusplus
}
#endif

#endif
