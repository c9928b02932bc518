#ifndef QEVOS_UNISTD_H
#define QEVOS_UNISTD_H

#include <qevos/abi.h>
#include <sys/types.h>

#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2

#ifdef __cplusplus
extern "C" {
#endif

/* One wrapper per kernel service. A wrapper returns -1 without entering the kernel
 * when it refuses its arguments, and otherwise the kernel's result unchanged
 * (negative means failure). Counts above 0x7fffffff are sent as 0x7fffffff. */
ssize_t write(int fd, const void *buf, size_t count);
ssize_t read(int fd, void *buf, size_t count);
int close(int fd);
int dup(int fd);
int dup2(int oldfd, int newfd);
int pipe(int fds[2]);
int fd_set_inherit(int flag);
int fd_set_stdio(int in, int out, int err);
int fd_set_nonblock(int fd, int flag);
int spawn(const char *path, char *const argv[], int argc);
int spawn_ex(const char *path, char *const argv[], int argc, int extra1, int extra2, int extra3,
             int flag);
int writefile(const char *path, const void *data, size_t len);
int unlink(const char *path);
int rmdir(const char *path);
void _exit(int status) __attribute__((__noreturn__));
int getkey(void);
int usleep(useconds_t usec);
unsigned int sleep(unsigned int sec);
/* Returns the kernel's result, not a pointer. */
int getcwd(char *buf, size_t size);
int chdir(const char *path);
int qevfs_stream_begin(const char *path);
int qevfs_stream_write(int handle, const void *data, size_t len);
int qevfs_stream_end(int handle);
off_t lseek(int fd, off_t offset, int whence);
/* 0 when the path can be opened for reading, else -1; mode is not examined. */
int access(const char *path, int mode);

/* Options of a command line, one letter a call: options lists the letters, each one
 * that takes an argument followed by ':' ("vo:" for -v and -o FILE, -oFILE, -vo FILE).
 * Returns the letter, with its argument in optarg; '?' for a letter not listed, and
 * for a missing argument '?' too, or ':' when options starts with ':' (optopt holds
 * the letter in both cases); -1 at the first argument that is not an option, "-" included,
 * and after "--", which it steps over. optind is the index of the next argument to
 * look at: the operands start there once getopt returns -1. Nothing is reordered
 * and nothing is printed, whatever opterr holds: the command reports its own usage.
 * Setting optind back to 1 once a scan has ended, or to 0 at any time, starts a
 * new scan. */
extern char *optarg;
extern int optind;
extern int opterr;
extern int optopt;
int getopt(int argc, char *const argv[], const char *options);

#ifdef __cplusplus
}
#endif

/* The wrappers whose customary home is another header are declared there; this
 * header still reaches every wrapper. */
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#endif
