#ifndef QEVOS_STDIO_H
#define QEVOS_STDIO_H

#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

#define EOF (-1)
#define BUFSIZ 256
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

/* Kinds of stream. */
#define STREAM_FD 1
#define STREAM_MEMORY 2
#define STREAM_WHOLE_FILE 3

/* The kit's format check (a compiler plugin, which defines __QEVOS_FORMAT_CHECK__)
 * reads these marks: the engine that reads the format, the format's position and the
 * first argument's (0 for an argument list). Without the plugin they are nothing. */
#ifdef __QEVOS_FORMAT_CHECK__
#define __QEVOS_FORMAT(engine, format, first) \
    __attribute__((__qevos_format__(#engine, format, first)))
#else
#define __QEVOS_FORMAT(engine, format, first)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The stream record: eleven 32-bit fields. */
typedef struct qevos_file {
    int kind;
    int fd;
    char *path;
    char *buf;
    size_t len;
    size_t cap;
    char **out_buf;
    size_t *out_size;
    int error;
    int pos;
    int eof;
} FILE;

/* Standard error writes to descriptor 1, like standard output. */
extern FILE *stdin;
extern FILE *stdout;
extern FILE *stderr;

FILE *fopen(const char *path, const char *mode);
int fclose(FILE *stream);
size_t fread(void *dst, size_t size, size_t count, FILE *stream);
size_t fwrite(const void *src, size_t size, size_t count, FILE *stream);
int fgetc(FILE *stream);
int getchar(void);
/* fgetc under another name. */
int getc(FILE *stream);
/* Reads up to size - 1 bytes, through the first line feed, with one read request a
 * byte as fgetc makes, and ends them with a 0. Null when the end of input (or an
 * error) comes before any byte, and for a null buffer or stream or a size of 0 or
 * less; a size of 1 stores only the 0. */
char *fgets(char *s, int size, FILE *stream);
/* Pushes one byte (ch as unsigned char) back onto a stream of any kind: the next read
 * gets it first. Returns that byte, or EOF for ch EOF, a null stream, or a stream that
 * holds a pushed-back byte already, or when 16 streams hold one. Clears the
 * end-of-file flag; fseek, rewind and fclose drop the byte. */
int ungetc(int ch, FILE *stream);
/* Read a line through its delimiter (getline: the line feed) a byte at a time, as
 * fgetc does, into *lineptr, which grows from the heap as needed (*n is its size; a
 * null *lineptr starts a new buffer), and end it with a 0. Returns the bytes read,
 * delimiter included; -1 at the end of input before any byte, for a null argument,
 * or when the heap is exhausted (errno ENOMEM; the bytes of that line are lost). */
ssize_t getdelim(char **lineptr, size_t *n, int delim, FILE *stream);
ssize_t getline(char **lineptr, size_t *n, FILE *stream);
/* The descriptor of a descriptor stream; -1 for null and for memory and whole-file
 * streams, which have none. */
int fileno(FILE *stream);
/* "prefix: " (unless prefix is null or empty), strerror(errno) and a line feed, on
 * standard error. */
void perror(const char *prefix);
int fputc(int ch, FILE *stream);
int putchar(int ch);
/* fputc under another name. */
int putc(int ch, FILE *stream);
int fputs(const char *s, FILE *stream);
int puts(const char *s);
int fseek(FILE *stream, long offset, int whence);
long ftell(FILE *stream);
void rewind(FILE *stream);
int feof(FILE *stream);
int ferror(FILE *stream);
int fflush(FILE *stream);
void setbuf(FILE *stream, char *buffer);
FILE *open_memstream(char **bufp, size_t *sizep);

/* The buffer formatter: flags - 0 +, no floating point, and every argument one
 * 32-bit word, for %lld too. */
int vsnprintf(char *buf, size_t size, const char *format, va_list ap) __QEVOS_FORMAT(buffer, 3, 0);
int snprintf(char *buf, size_t size, const char *format, ...) __QEVOS_FORMAT(buffer, 3, 4);
int vsprintf(char *buf, const char *format, va_list ap) __QEVOS_FORMAT(buffer, 2, 0);
int sprintf(char *buf, const char *format, ...) __QEVOS_FORMAT(buffer, 2, 3);

/* The stream formatter: no flags, no %X, no floating point; %lld takes 64 bits. On
 * descriptor 1 a format that begins with %c sends the console prefix, three words. */
int vfprintf(FILE *stream, const char *format, va_list ap) __QEVOS_FORMAT(stream, 2, 0);
int fprintf(FILE *stream, const char *format, ...) __QEVOS_FORMAT(stream, 2, 3);
int printf(const char *format, ...) __QEVOS_FORMAT(stream, 1, 2);
int vprintf(const char *format, va_list ap) __QEVOS_FORMAT(stream, 1, 0);

/* The scanner: d i u x X c s %, no widths, 32-bit results; fscanf scans one word. */
int vsscanf(const char *input, const char *format, va_list ap) __QEVOS_FORMAT(scan, 2, 0);
int sscanf(const char *input, const char *format, ...) __QEVOS_FORMAT(scan, 2, 3);
int fscanf(FILE *stream, const char *format, ...) __QEVOS_FORMAT(scan_word, 2, 3);

#ifdef __cplusplus
}
#endif

#endif
