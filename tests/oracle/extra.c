/* The functions beyond the core library, on cases whose results the C standard or
 * POSIX fixes. This one source is built twice: as an image on the library and as a
 * 32-bit program on the host's C library. compare.sh runs both and wants the same
 * transcript, line for line, so a differing line names the case. Cases whose result
 * the standards leave open (a second pushed-back byte, the position of a stream
 * pushed back at its start, standard error's descriptor) are tested in the image
 * only. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints n bytes between quotes and writes every byte outside printable ASCII, and every quote or
   backslash, as a backslash-x escape with two lowercase hex digits. NULs and terminators therefore
   show up in the transcript. For example, 0x0a prints as \x0a and '"' prints as \x22. */
static void show(const char *p, size_t n) {
    putchar('"');
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)p[i];
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            putchar(c);
        } else {
            putchar('\\');
            putchar('x');
            putchar("0123456789abcdef"[c >> 4]);
            putchar("0123456789abcdef"[c & 15]);
        }
    }
    putchar('"');
}

/* A pointer into base as its offset, or -1 for null. */
static int offset(const void *p, const void *base) {
    /* Offsets rather than addresses keep the transcript line identical in both builds, whose
       buffers lie at different addresses. */
    return p == NULL ? -1 : (int)((const char *)p - (const char *)base);
}

/* Ends the program with status 1 after a line naming the path, so the comparison fails at this
   point rather than at later reads. When n is zero the file is created empty. */
static void make_file(const char *path, const char *text, size_t n) {
    FILE *f = fopen(path, "w");
    if (f == NULL) {
        printf("cannot write %s\n", path);
        exit(1);
    }
    if (n != 0) fwrite(text, 1, n, f);
    fclose(f);
}

static FILE *open_file(const char *path) {
    FILE *f = fopen(path, "r");
    if (f == NULL) {
        printf("cannot read %s\n", path);
        exit(1);
    }
    return f;
}

/* stpcpy returns a pointer to the terminating NUL it wrote. */
static void test_stpcpy(void) {
    char buf[16];
    /* The X fill makes the bytes past the terminator visible: "abc" gives offset 3 and prints
       "abc\x00X". */
    memset(buf, 'X', sizeof buf);
    char *end = stpcpy(buf, "abc");
    printf("stpcpy abc: %d ", offset(end, buf));
    show(buf, 5);
    /* The inner call returns buf+2, and "cd" is written there, so end is 4 and the buffer reads
       "abcd\x00X". */
    end = stpcpy(stpcpy(buf, "ab"), "cd");
    printf(" chained: %d ", offset(end, buf));
    show(buf, 6);
    /* Only buf[0] is overwritten, so this prints 0 and "\x00b", keeping the 'b' left by the
       chained case. */
    end = stpcpy(buf, "");
    printf(" empty: %d ", offset(end, buf));
    show(buf, 2);
    putchar('\n');
}

static void test_strsep(void) {
    static const struct {
        const char *text, *delim;
    } cases[] = {
        {"a,b,,c", ","}, {"", ","},   {",lead", ","}, {"trail,", ","},
        {"a b;c", " ;"}, {"abc", ""}, {"x;;", ";"},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        char buf[16];
        /* n counts the terminator; the longest text, "trail,", needs 7 of the 16 bytes. */
        const size_t n = strlen(cases[k].text) + 1;
        memcpy(buf, cases[k].text, n);
        char *p = buf;
        printf("strsep ");
        show(cases[k].text, n - 1);
        printf(" by ");
        show(cases[k].delim, strlen(cases[k].delim));
        printf(":");
        /* Each step prints the token's offset and then p's offset, with -1 for null, and stops
           after the first null token. For "a,b,,c" this gives 0/2 2/4 4/5 5/-1 -1/-1: the empty
           field between the two commas is token 4. */
        for (int i = 0; i < 6; ++i) {
            char *token = strsep(&p, cases[k].delim);
            printf(" %d/%d", offset(token, buf), offset(p, buf));
            if (token == NULL) break;
        }
        printf(" ");
        /* Shows the buffer after strsep has overwritten each delimiter it used with a NUL. */
        show(buf, n);
        putchar('\n');
    }
}

static void test_strcasestr(void) {
    static const struct {
        const char *h, *p;
    } cases[] = {
        {"Hello World", "WORLD"}, {"abc", ""},     {"", ""},        {"", "a"},
        {"aAaB", "aab"},          {"xyz", "Y"},    {"abc", "abcd"}, {"[\\]^", "{|}~"},
        {"\xc4\xe4", "\xe4"},     {"ABAB", "bAb"}, {"zZ", "z"},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        printf("strcasestr ");
        show(cases[k].h, strlen(cases[k].h));
        printf(" ");
        show(cases[k].p, strlen(cases[k].p));
        /* The result is an offset into the haystack, so an empty needle gives 0 and a failed
           search gives -1. */
        printf(": %d\n", offset(strcasestr(cases[k].h, cases[k].p), cases[k].h));
    }
}

/* Explicit lengths let haystacks and needles contain NULs and let h_len cut a string short. Thus
   "abcabc" limited to 5 bytes still finds "bc" at 1, but "abcd" limited to 3 cannot hold "cd" at
   2, which gives -1. */
static void test_memmem(void) {
    static const struct {
        const char *h;
        size_t h_len;
        const char *n;
        size_t n_len;
    } cases[] = {
        {"ab\0cd\0ef", 8, "\0c", 2}, {"aaab", 4, "aab", 3},
        {"abc", 3, "", 0},           {"", 0, "", 0},
        {"ab", 2, "abc", 3},         {"abc", 3, "c", 1},
        {"abcabc", 5, "bc", 2},      {"abcabc", 6, "cab", 3},
        {"xxab", 4, "ab", 2},        {"abcd", 3, "cd", 2},
        {"abc", 0, "a", 1},          {"\0\0\0x", 4, "\0x", 2},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        printf("memmem ");
        show(cases[k].h, cases[k].h_len);
        printf(" ");
        show(cases[k].n, cases[k].n_len);
        const void *at = memmem(cases[k].h, cases[k].h_len, cases[k].n, cases[k].n_len);
        printf(": %d\n", offset(at, cases[k].h));
    }
}

static void test_memrchr(void) {
    /* With the implicit terminator, text is 10 bytes; each case searches only its first n, from
       the end backwards. */
    static const char text[] = "abcabc\0b\0";
    static const struct {
        int ch;
        size_t n;
    } cases[] = {
        {'b', 6},       {'b', 3}, {'b', 2}, {'z', 6}, {'a', 0},
        {'a' + 256, 6}, {0, 9},   {'b', 9}, {'c', 1},
    };
    /* For example, 'b' within 6 bytes gives 4, within 9 gives 7, and within 2 gives 1. The value 0
       within 9 gives 8. 'a' + 256 is converted to unsigned char as for memchr, so it finds 'a' at
       3. */
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        printf("memrchr %d %u: %d\n", cases[k].ch, (unsigned)cases[k].n,
               offset(memrchr(text, cases[k].ch, cases[k].n), text));
}

static void test_division(void) {
    static const int ints[][2] = {
        {7, 2},
        {-7, 2},
        {7, -2},
        {-7, -2},
        {0, 5},
        {5, 7},
        {-5, 7},
        {INT_MAX, -1},
        {INT_MIN, 1},
        {INT_MIN, 2},
        {INT_MIN, INT_MAX},
        {INT_MAX, INT_MIN},
    };
    /* Quotients truncate toward zero and remainders take the dividend's sign: -7 by 2 gives -3 -1,
       and INT_MIN by 2 gives -1073741824 0. */
    for (size_t k = 0; k < sizeof ints / sizeof ints[0]; ++k) {
        const div_t d = div(ints[k][0], ints[k][1]);
        const ldiv_t l = ldiv(ints[k][0], ints[k][1]);
        printf("div %d %d: %d %d, ldiv %ld %ld\n", ints[k][0], ints[k][1], d.quot, d.rem, l.quot,
               l.rem);
    }
    /* -LLONG_MAX is the most negative input here, because the absolute value of LLONG_MIN does not
       fit in a long long. */
    static const long long values[] = {0, 5, -1, -5, LLONG_MAX, -LLONG_MAX, -4294967296LL};
    for (size_t k = 0; k < sizeof values / sizeof values[0]; ++k)
        printf("llabs %lld: %lld\n", values[k], llabs(values[k]));
}

/* Only values that any correct conversion gives exactly. */
static void test_atof(void) {
    static const char *const texts[] = {"0.5",   "-2.25", "  1e3", "\t+0.125x", "0x1.8p1",
                                        "12abc", "-0",    "",      "abc"};
    for (size_t k = 0; k < sizeof texts / sizeof texts[0]; ++k) {
        const double v = atof(texts[k]);
        unsigned int words[2];
        /* The double's bits are printed as two 32-bit words, words[1] first, so results are
           compared exactly rather than through printf's rounding. For example, "-0" differs from 0
           only in the sign bit. */
        memcpy(words, &v, sizeof words);
        printf("atof ");
        show(texts[k], strlen(texts[k]));
        printf(": %x %x\n", words[1], words[0]);
    }
}

/* When first_size is nonzero, getline starts from a small buffer that it must grow. Each call
   prints its result n, which is -1 at the end. The bytes shown are n plus the terminator the call
   appends, and "size ok" confirms that the buffer has room for it. */
static void read_lines(const char *path, int delim, size_t first_size) {
    FILE *f = open_file(path);
    char *line = NULL;
    size_t size = 0;
    if (first_size != 0) {
        line = malloc(first_size);
        size = first_size;
    }
    for (;;) {
        const ssize_t n =
            delim == '\n' ? getline(&line, &size, f) : getdelim(&line, &size, delim, f);
        printf("  %d", (int)n);
        if (n < 0) break;
        printf(" ");
        show(line, (size_t)n + 1);
        printf(" size ok %d", size > (size_t)n);
    }
    printf(" eof %d\n", feof(f));
    fclose(f);
}

static void test_getline(void) {
    static const char lines[] = "one\ntwo\n\nnul\0inside\nlast";
    /* sizeof lines - 1 leaves out the string's own terminator and writes 24 bytes. By newline they
       read as 4, 4, 1, 11 and 4 (the final line has no newline), then -1. By delimiter 0 they read
       as 13 and 11. */
    make_file("lines", lines, sizeof lines - 1);
    make_file("empty", "", 0);
    /* Split by ':', the text yields pieces of 2, 3, 1 and 4 bytes, each including its colon. */
    make_file("fields", "a:bb::ccc:", 10);
    printf("getline lines:");
    read_lines("lines", '\n', 0);
    printf("getline lines from 2 bytes:");
    read_lines("lines", '\n', 2);
    printf("getline empty:");
    read_lines("empty", '\n', 0);
    printf("getdelim fields:");
    read_lines("fields", ':', 0);
    printf("getdelim lines by 0:");
    read_lines("lines", 0, 0);
}

/* One call a statement: the order in which arguments are evaluated is open. */
static void test_ungetc(void) {
    make_file("abc", "abcdef", 6);
    FILE *f = open_file("abc");
    printf("ungetc: %d", fgetc(f));
    /* The pushed-back 'x' comes before the file's next byte, so the two reads that follow give 'x'
       and then 'b'. */
    printf(" %d", ungetc('x', f));
    printf(" at %ld", ftell(f));
    printf(" %d", fgetc(f));
    printf(" %d", fgetc(f));
    printf(" at %ld", ftell(f));
    /* The pushed 'y' is the first of the three bytes fread returns, giving "ycd". */
    printf(" %d", ungetc('y', f));
    char buf[8] = {0};
    printf(" fread %u ", (unsigned)fread(buf, 1, 3, f));
    show(buf, 3);
    printf(" at %ld", ftell(f));
    /* Pushing back EOF fails: it returns EOF and pushes nothing. */
    printf(" %d", ungetc(EOF, f));
    /* The value is converted to unsigned char, so this returns 255 and the next fgetc reads 255. */
    printf(" %d", ungetc(0x1ff, f));
    printf(" %d", fgetc(f));
    /* Only "ef" remains, so fread returns 2 and sets end-of-file. */
    printf(" fread %u", (unsigned)fread(buf, 1, 8, f));
    printf(" eof %d", feof(f));
    /* A successful ungetc clears the end-of-file indicator; 'z' is read once, and the next read
       returns EOF again. */
    printf(" %d", ungetc('z', f));
    printf(" eof %d", feof(f));
    printf(" %d", fgetc(f));
    printf(" %d", fgetc(f));
    printf(" eof %d", feof(f));
    printf(" %d", ungetc('q', f));
    /* The seek discards the pushed 'q', so the next read gives the byte at offset 1. */
    printf(" seek %d", fseek(f, 1, SEEK_SET));
    printf(" %d", fgetc(f));
    printf(" %d", ungetc('r', f));
    /* rewind likewise discards 'r', so the read gives the first byte of the file. */
    rewind(f);
    printf(" rewound %d", fgetc(f));
    /* The byte pushed back need not be the one read. */
    printf(" %d", ungetc('\n', f));
    char line[8];
    printf(" fgets ");
    /* The pushed '\n' ends fgets after one byte, so the two bytes shown are the newline and the
       terminator. */
    show(fgets(line, sizeof line, f), 2);
    printf(" getc %d", getc(f));
    printf(" %d", ungetc('s', f));
    /* The pushed 's' and the next file byte together make the single two-byte item. */
    printf(" fread of 2 %u", (unsigned)fread(buf, 2, 1, f));
    show(buf, 2);
    printf(" at %ld\n", ftell(f));
    fclose(f);
}

static void test_fileno(void) {
    make_file("plain", "x", 1);
    FILE *f = open_file("plain");
    char *buf;
    size_t size;
    FILE *memory = open_memstream(&buf, &size);
    /* Only whether f's descriptor is above 2 is printed, since the number the system assigns may
       differ between the two runs. */
    printf("fileno: %d %d file above 2 %d memory %d\n", fileno(stdin), fileno(stdout),
           fileno(f) > 2, fileno(memory));
    fclose(memory);
    fclose(f);
}

int main(void) {
    test_stpcpy();
    test_strsep();
    test_strcasestr();
    test_memmem();
    test_memrchr();
    test_division();
    test_atof();
    test_getline();
    test_ungetc();
    test_fileno();
    return 0;
}
