/* Calls outside the library's contract, for `qevos run --check`, built with -g. argv[1]
 * picks one; each misuse carries a marker comment "misuse: NAME" that the tests find
 * the line of. "correct" makes only calls inside the contract, which must never be
 * reported. Values come from argv and volatiles so that nothing is folded away. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KEEP __attribute__((noinline, noclone))

volatile int g_seven = 7;
volatile unsigned g_five = 5;
char *volatile g_null;

/* The format misuses below are deliberate: the compile-time format check would refuse
 * them, and the run-time check is what they are here for. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"

KEEP static void print_flags(void) {
    printf("[%-6s][%d]\n", "ab", 42); /* misuse: stream-flag */
}

KEEP static void print_repeated(int n) {
    for (int i = 0; i < n; ++i) printf("%X\n", i); /* misuse: stream-upper */
}

/* A format made at run time at one call site, in turn within and outside the contract. */
KEEP static void print_made(void) {
    char format[8];
    for (int i = 0; i < 4; ++i) {
        strcpy(format, i % 2 ? "%X\n" : "%x\n");
        printf(format, i); /* misuse: stream-made */
    }
}

KEEP static void print_float(void) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f|%d", 3, g_seven); /* misuse: buffer-float */
    puts(buf);
}

KEEP static void print_bad_string(void) {
    printf("%d %s\n", g_seven, g_seven); /* misuse: stream-string */
}

KEEP static void scan_long(void) {
    long v = 0;
    sscanf("12", "%ld", &v); /* misuse: scan-long */
}

#pragma GCC diagnostic pop

KEEP static int parse_sign(const char *text) {
    return (int)strtol(text, NULL, 10); /* misuse: strtol-sign */
}

KEEP static int parse_big(void) { return atoi("99999999999"); /* misuse: atoi-wrap */ }

KEEP static unsigned long long parse_big64(void) {
    return strtoull("99999999999999999999", NULL, 10); /* misuse: strtoull-wrap */
}

KEEP static void leave_open(void) {
    FILE *f = fopen("out.txt", "w"); /* misuse: unclosed */
    fputs("lost", f);
    exit(0);
}

KEEP static void exhaust(void) {
    char *p = NULL;
    unsigned size = 1024;
    for (;;) {
        char *q = realloc(p, size); /* misuse: exhausted */
        if (q == NULL) break;
        p = q;
        size *= 2;
    }
}

KEEP static void realloc_foreign(void) {
    static char local[16];
    free(realloc(local + 4, 8)); /* misuse: realloc-foreign */
}

KEEP static void put_negative(void) {
    const char c = (char)0xff;
    putchar(c); /* misuse: putchar-negative */
    putchar('\n');
}

KEEP static void copy_null(void) {
    char buf[8];
    memcpy(buf, g_null, g_five); /* misuse: memcpy-null */
    puts(buf);
}

KEEP static void copy_overlap(void) {
    char buf[16] = "0123456789";
    memcpy(buf + 2, buf, g_five); /* misuse: memcpy-overlap */
    puts(buf);
}

/* Every supported directive and the edges that are inside the contract. */
KEEP static void correct(void) {
    char buf[128];
    long long big = 1234567890123LL;
    printf("%c", 0x11, 0x22, 0x33);                          /* the console prefix */
    printf("%d %i %u %x %p %c %s %% %5d %.3d %*d %ld\n", -1, 2, 3u, 255u, (void *)buf, 'c', "s",
           7, 8, 4, 9, 10L);
    printf("%lld %llu %llx %.2s %5s\n", big, (unsigned long long)big, (unsigned long long)big,
           "abc", (char *)0);
    fprintf(stdout, "%s|%d\n", "to stdout", 1);
    snprintf(buf, sizeof buf, "%lld|%-5d|%05d|%+d|%X|%x|%zu|%p|%s|%c|%%", 7, 1, 2, 3, 255u, 255u,
             (unsigned)4, (void *)buf, (char *)0, 'z');
    sprintf(buf, "%*d|%.*s", 3, 1, 2, "abc");
    puts(buf);
    int a = 0, b = 0;
    unsigned u = 0;
    char word[16];
    char ch = 0;
    sscanf("12 -3 0x1f 17 w x %", "%d %i %x %u %s %c %%", &a, &b, &u, &u, word, &ch);
    sscanf("4", "%*d");
    a = (int)strtol("  42", NULL, 10) + atoi("-12") + (int)strtoul("4294967295", NULL, 10) +
        (int)strtol("0x7fffffff", NULL, 0) + atoi("-2147483648") + (int)strtoll("9", NULL, 10);
    FILE *f = fopen("kept.txt", "w");
    fprintf(f, "%d\n", a);
    fclose(f);
    char *p = malloc(10);
    p = realloc(p, 20);
    p = realloc(NULL, 4);
    free(p);
    putchar('\n');
    fputc(0x141, stdout);
    putchar('\n');
    memmove(buf + 1, buf, 5);
    memcpy(buf + 8, buf, 4);
    memset(buf, 0, sizeof buf);
    memcpy(NULL, NULL, 0);
    a += memcmp(buf, buf + 1, 3);
}

int main(int argc, char **argv) {
    if (argc < 2) return 99;
    const char *what = argv[1];
    if (strcmp(what, "stream-flag") == 0) print_flags();
    if (strcmp(what, "stream-upper") == 0) print_repeated(3);
    if (strcmp(what, "stream-made") == 0) print_made();
    if (strcmp(what, "buffer-float") == 0) print_float();
    if (strcmp(what, "stream-string") == 0) print_bad_string();
    if (strcmp(what, "scan-long") == 0) scan_long();
    if (strcmp(what, "strtol-sign") == 0) return parse_sign("-20") != 0;
    if (strcmp(what, "atoi-wrap") == 0) return parse_big() == 0;
    if (strcmp(what, "strtoull-wrap") == 0) return parse_big64() == 0;
    if (strcmp(what, "unclosed") == 0) leave_open();
    if (strcmp(what, "exhausted") == 0) exhaust();
    if (strcmp(what, "realloc-foreign") == 0) realloc_foreign();
    if (strcmp(what, "putchar-negative") == 0) put_negative();
    if (strcmp(what, "memcpy-null") == 0) copy_null();
    if (strcmp(what, "memcpy-overlap") == 0) copy_overlap();
    if (strcmp(what, "correct") == 0) correct();
    return 0;
}
