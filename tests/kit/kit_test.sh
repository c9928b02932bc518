#!/usr/bin/env bash
# The kit as a user meets it: installed into a temporary prefix and then moved (it
# must find itself wherever it lies), its headers compiled clean as C11 and C++20, the
# examples built out of tree through qevos-cc and qevos-c++ and through the CMake
# package, each run in the kernel and checked, and the mistakes the kit refuses.
# Usage: kit_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$tmp/stage" >"$tmp/install.log" ||
    { cat "$tmp/install.log"; fail "cmake --install"; }
mv "$tmp/stage" "$tmp/kit"
kit=$tmp/kit
qevos=$kit/bin/qevos
cc=$kit/bin/qevos-cc
cxx=$kit/bin/qevos-c++

# Headers: each on its own and all together, in both languages, warnings as errors
# inside the headers too. The trap functions are called so that their register
# constraints are compiled, not only parsed.
strict=(-Wall -Wextra -pedantic -Wsystem-headers -Werror)
mapfile -t headers < <(cd "$kit/lib/qevos/include" && find . -name '*.h' | sed 's|^\./||' | sort)
[ ${#headers[@]} -gt 0 ] || fail "no headers installed"
mkdir "$tmp/headers"
# each_alone HEADER...: each header included on its own, as C11 and as C++20.
each_alone() {
    for h in "$@"; do
        # The typedef keeps a header of macros alone from being an empty translation unit.
        printf '#include <%s>\ntypedef int header_only;\n' "$h" >"$tmp/headers/one.c"
        cp "$tmp/headers/one.c" "$tmp/headers/one.cpp"
        "$cc" -std=c11 "${strict[@]}" -fsyntax-only "$tmp/headers/one.c" || fail "$h as C11"
        "$cxx" -std=c++20 "${strict[@]}" -fsyntax-only "$tmp/headers/one.cpp" ||
            fail "$h as C++20"
    done
}
each_alone "${headers[@]}"
{
    printf '#include <%s>\n' "${headers[@]}"
    cat <<'C'
QEVOS_COMMAND_RECORD(g_cmdmeta_0, "Checks the headers.", "headers");
QEVOS_PACKAGE_RECORD(g_pkgmeta_0, "kit", "1");
int traps(void) {
    return qevos_trap0(1) + qevos_trap1(1, 2) + qevos_trap2(1, 2, 3) + qevos_trap3(1, 2, 3, 4) +
           qevos_trap6(1, 2, 3, 4, 5, 6, 7);
}
C
} >"$tmp/headers/all.c"
cp "$tmp/headers/all.c" "$tmp/headers/all.cpp"
"$cc" -std=c11 -O2 "${strict[@]}" -c -o "$tmp/headers/all_c.o" "$tmp/headers/all.c" ||
    fail "all headers as C11"
"$cxx" -std=c++20 -O2 "${strict[@]}" -c -o "$tmp/headers/all_cxx.o" "$tmp/headers/all.cpp" ||
    fail "all headers as C++20"

# The freestanding headers of C, each on its own through both drivers, and their
# values as the target has them: from the compiler, limits.h from the kit.
freestanding=(float.h iso646.h limits.h stdalign.h stdarg.h stdbool.h stddef.h stdint.h
    stdnoreturn.h)
each_alone "${freestanding[@]}"
{
    printf '#include <%s>\n' "${freestanding[@]}"
    cat <<'C'
#ifdef __cplusplus
#define ASSERT(what) static_assert(what, #what)
#else
#define ASSERT(what) _Static_assert(what, #what)
#endif
ASSERT(CHAR_BIT == 8 && SCHAR_MIN == -128 && UCHAR_MAX == 255 && CHAR_MIN == SCHAR_MIN);
ASSERT(SHRT_MIN == -32768 && USHRT_MAX == 65535);
ASSERT(INT_MIN == -2147483647 - 1 && INT_MAX == 2147483647 && UINT_MAX == 4294967295u);
ASSERT(LONG_MAX == INT_MAX && ULONG_MAX == UINT_MAX && MB_LEN_MAX == 1);
ASSERT(LLONG_MIN == -9223372036854775807LL - 1 && ULLONG_MAX == 18446744073709551615ULL);
struct pair { char a; int b; };
ASSERT(sizeof(size_t) == 4 && sizeof(ptrdiff_t) == 4 && offsetof(struct pair, b) == 4);
ASSERT(INT64_MAX == LLONG_MAX && UINTPTR_MAX == UINT_MAX && SIZE_MAX == UINT_MAX);
ASSERT(FLT_RADIX == 2 && DBL_MANT_DIG == 53 && LDBL_MANT_DIG == 64);
ASSERT(alignof(double) >= 4 && true == 1 && (1 bitand 3) == 1);
#if UINT_MAX != 0xffffffffu || LLONG_MAX != 0x7fffffffffffffff || INT_MIN >= 0
#error the preprocessor sees other limits
#endif
#ifdef __cplusplus
[[noreturn]] void stop(void);
#else
noreturn void stop(void);
#endif
int sum(int count, ...) {
    va_list ap;
    va_start(ap, count);
    int total = 0;
    for (int i = 0; i < count; ++i) total += va_arg(ap, int);
    va_end(ap);
    return total;
}
C
} >"$tmp/headers/freestanding.c"
cp "$tmp/headers/freestanding.c" "$tmp/headers/freestanding.cpp"
"$cc" -std=c11 -O2 "${strict[@]}" -c -o "$tmp/headers/freestanding_c.o" \
    "$tmp/headers/freestanding.c" || fail "the freestanding headers as C11"
"$cxx" -std=c++20 -O2 "${strict[@]}" -c -o "$tmp/headers/freestanding_cxx.o" \
    "$tmp/headers/freestanding.cpp" || fail "the freestanding headers as C++20"
# <new> is C++'s alone.
printf '#include <new>\ntypedef int header_only;\n' >"$tmp/headers/new.cpp"
"$cxx" -std=c++20 "${strict[@]}" -fsyntax-only "$tmp/headers/new.cpp" || fail "<new> as C++20"

# run_expect WANT_STATUS WANT_OUTPUT IMAGE_AND_ARGS...: a run in the kernel.
run_expect() {
    local want_status=$1 want=$2 got status=0
    shift 2
    got=$("$qevos" run "$@") || status=$?
    [ "$status" = "$want_status" ] || fail "qevos run $*: status $status, not $want_status"
    [ "$got" = "$want" ] || fail "qevos run $*: output
$got
not
$want"
}

# check_examples DIR: hello and copy in DIR run as they should and carry their records.
check_examples() {
    local dir=$1 root=$tmp/root
    run_expect 0 "hello: 0 arguments" "$dir/hello"
    run_expect 0 $'hello: 2 arguments\n1: one\n2: two words' "$dir/hello" one "two words"

    rm -rf "$root" && mkdir "$root"
    head -c 10000 /dev/urandom >"$root/in"
    run_expect 0 "" --root "$root" "$dir/copy" /in /out
    cmp "$root/in" "$root/out" || fail "$dir/copy: the copy differs"
    run_expect 1 "copy: /missing: cannot open" --root "$root" "$dir/copy" /missing /out2
    [ ! -e "$root/out2" ] || fail "$dir/copy: made its destination without a source"

    "$qevos" check "$dir/hello" || fail "qevos check $dir/hello"
    "$qevos" check "$dir/copy" || fail "qevos check $dir/copy"
    # The core library is linked whole; of the rest an image carries only what it calls.
    local symbols
    symbols=$(nm "$dir/hello")
    [[ $symbols == *" T strtok"$'\n'* ]] || fail "$dir/hello lacks strtok of the core library"
    for name in getopt qsort isdigit strsep getline _Znwj; do
        [[ $symbols != *" T $name"$'\n'* ]] || fail "$dir/hello carries $name, which it never calls"
    done
    [ "$("$qevos" info "$dir/hello")" = $'command: hello\ndescription: Prints its arguments.\npackage: examples\nversion: 1' ] ||
        fail "$dir/hello: records $("$qevos" info "$dir/hello")"
}

# Through the drivers.
mkdir "$tmp/cc"
records=(--package=examples --package-version=1)
"$cc" -O2 -Wall -Wextra -Werror -o "$tmp/cc/hello" "$source/examples/hello/hello.c" \
    --command=hello --description="Prints its arguments." "${records[@]}" || fail "qevos-cc hello"
"$cxx" -O2 -Wall -Wextra -Werror -o "$tmp/cc/copy" "$source/examples/copy/copy.cpp" \
    --command=copy --description="Copies a file." "${records[@]}" || fail "qevos-c++ copy"
check_examples "$tmp/cc"

# The everyday functions from installed-kit programs. each: every function beyond the
# core library, called once. sortargs (C): getopt, strspn,
# strtoll beyond 32 bits, qsort, toupper. lines (C++): fgets from standard input,
# new and delete of arrays and of a class with virtual functions, qsort; and a new
# that finds no memory ends the process as abort does, status 1.
mkdir "$tmp/everyday"
cat >"$tmp/everyday/sortargs.c" <<'C'
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int reverse;

static int compare(const void *a, const void *b) {
    const long long x = strtoll(*(char *const *)a, NULL, 10);
    const long long y = strtoll(*(char *const *)b, NULL, 10);
    const int order = x < y ? -1 : x > y;
    return reverse ? -order : order;
}

int main(int argc, char **argv) {
    const char *label = "sorted";
    int c;
    while ((c = getopt(argc, argv, ":rl:")) != -1) {
        if (c == 'r') {
            reverse = 1;
        } else if (c == 'l') {
            label = optarg;
        } else {
            printf("sortargs: -%c %s\n", optopt, c == ':' ? "needs a value" : "is unknown");
            return 2;
        }
    }
    char **numbers = argv + optind;
    const int count = argc - optind;
    for (int i = 0; i < count; ++i) {
        if (numbers[i][strspn(numbers[i], "0123456789")] != 0) {
            printf("sortargs: %s: not a number\n", numbers[i]);
            return 1;
        }
    }
    qsort(numbers, (size_t)count, sizeof *numbers, compare);
    for (; *label != 0; ++label) putchar(toupper((unsigned char)*label));
    putchar(':');
    for (int i = 0; i < count; ++i) printf(" %s", numbers[i]);
    putchar('\n');
    return 0;
}
C
cat >"$tmp/everyday/lines.cpp" <<'CXX'
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

class Sink {
public:
    virtual ~Sink() = default;
    virtual void put(const char *line) = 0;
};

class Numbered final : public Sink {
public:
    void put(const char *line) override { printf("%d %s\n", ++number_, line); }

private:
    int number_ = 0;
};

int compare(const void *a, const void *b) {
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--exhaust") == 0) {
        puts("asking for 2 MiB");
        char *big = new char[2 * 1024 * 1024];
        printf("not reached: %p\n", static_cast<void *>(big));
        return 0;
    }
    size_t capacity = 2, count = 0;
    char **lines = new char *[capacity];
    char buffer[64];
    while (fgets(buffer, sizeof buffer, stdin) != nullptr) {
        buffer[strcspn(buffer, "\n")] = 0;
        if (count == capacity) {
            char **grown = new char *[capacity * 2];
            memcpy(grown, lines, count * sizeof *lines);
            delete[] lines;
            lines = grown;
            capacity *= 2;
        }
        lines[count] = new char[strlen(buffer) + 1];
        strcpy(lines[count++], buffer);
    }
    qsort(lines, count, sizeof *lines, compare);
    Sink *sink = new Numbered;
    for (size_t i = 0; i < count; ++i) sink->put(lines[i]);
    delete sink;
    for (size_t i = 0; i < count; ++i) delete[] lines[i];
    delete[] lines;
    return 0;
}
CXX
# Every new function, called from C and from C++ through the installed headers.
cat >"$tmp/everyday/each.c" <<'C'
#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int compare(const void *a, const void *b) {
    return *(const char *)a - *(const char *)b;
}

static int jumps_back(void) {
    jmp_buf env;
    volatile int jumps = 0;
    if (setjmp(env) == 0) {
        jumps = 1;
        longjmp(env, 0);
    }
    return jumps == 1;
}

int main(int argc, char **argv) {
    char letters[] = "dbca";
    const char key = 'c';
    char line[8];
    int wrong = 0;
    wrong += !isalnum('a') + !isalpha('Z') + !isblank('\t') + !iscntrl(127) + !isdigit('7');
    wrong += !isgraph('~') + !islower('q') + !isprint(' ') + !ispunct('!') + !isspace('\r');
    wrong += !isupper('Q') + !isxdigit('F') + (tolower('A') != 'a') + (toupper('z') != 'Z');
    wrong += isalpha(EOF) + isprint(200);
    wrong += memchr(letters, 'c', 4) != letters + 2;
    wrong += (strspn(letters, "bd") != 2) + (strcspn(letters, "a") != 3);
    wrong += strpbrk(letters, "ca") != letters + 2;
    qsort(letters, 4, 1, compare);
    wrong += strcmp(letters, "abcd") != 0;
    wrong += bsearch(&key, letters, 4, 1, compare) != letters + 2;
    wrong += (atoll("-8589934592") != -8589934592LL) + (strtoll("ff", NULL, 16) != 255);
    wrong += strtoull("18446744073709551615", NULL, 10) != 18446744073709551615ULL;
    wrong += fgets(line, sizeof line, stdin) == NULL || strcmp(line, "in\n") != 0;
    wrong += getc(stdin) != 'x';
    wrong += putc('o', stdout) != 'o';
    wrong += getopt(argc, argv, "k") != 'k' || optind != 2 || optarg != NULL || opterr != 1;
    wrong += ungetc('i', stdin) != 'i' || fgetc(stdin) != 'i' || fileno(stdin) != 0;
    wrong += strcasestr("aXb", "xB") == NULL || memrchr(letters, 'a', 4) != letters;
    wrong += memmem(letters, 4, "bc", 2) != letters + 1;
    wrong += stpcpy(line, "ab") != line + 2 || llabs(-3LL) != 3 || div(7, -2).rem != 1;
    wrong += ldiv(-7L, 2L).quot != -3 || atof("0.5") != 0.5;
    char *rest = line, *line_buffer = NULL;
    size_t line_size = 0;
    wrong += strsep(&rest, "b") != line || getline(&line_buffer, &line_size, stdin) != -1;
    wrong += ENAMETOOLONG != QEVOS_ENAMETOOLONG;
    wrong += !jumps_back();
    assert(wrong == 0);
    return wrong;
}
C
cp "$tmp/everyday/each.c" "$tmp/everyday/each.cpp"
for driver in "$cc" "$cxx"; do
    source_file=$tmp/everyday/each.c
    [ "$driver" = "$cxx" ] && source_file=$tmp/everyday/each.cpp
    "$driver" -O2 "${strict[@]}" -o "$tmp/everyday/each" "$source_file" \
        --command=each --description="Calls each function." "${records[@]}" ||
        fail "${driver##*/} each"
    got=$(printf 'in\nx' | "$qevos" run "$tmp/everyday/each" -k) ||
        fail "each through ${driver##*/}: status $?"
    [ "$got" = o ] || fail "each through ${driver##*/}: output $got"
done
"$cc" -O2 "${strict[@]}" -o "$tmp/everyday/sortargs" "$tmp/everyday/sortargs.c" \
    --command=sortargs --description="Sorts numbers." "${records[@]}" || fail "qevos-cc sortargs"
"$cxx" -O2 "${strict[@]}" -o "$tmp/everyday/lines" "$tmp/everyday/lines.cpp" \
    --command=lines --description="Sorts lines." "${records[@]}" || fail "qevos-c++ lines"
run_expect 0 "SORTED: 9 4294967296 10000000000" "$tmp/everyday/sortargs" 10000000000 9 4294967296
run_expect 0 "BIG: 10000000000 4294967296 9" "$tmp/everyday/sortargs" -r -lbig -- 9 10000000000 4294967296
run_expect 2 "sortargs: -x is unknown" "$tmp/everyday/sortargs" -rx 1
run_expect 2 "sortargs: -l needs a value" "$tmp/everyday/sortargs" -l
run_expect 1 "sortargs: -5: not a number" "$tmp/everyday/sortargs" 3 -5
got=$(printf 'pear\napple\nquince\nfig\nbanana' | "$qevos" run "$tmp/everyday/lines") ||
    fail "lines: status $?"
[ "$got" = $'1 apple\n2 banana\n3 fig\n4 pear\n5 quince' ] || fail "lines: output
$got"
run_expect 1 "asking for 2 MiB" "$tmp/everyday/lines" --exhaust

# The same programs built without the drivers, with the flags of pkg-config alone: the
# compiler's header directory the kit was built with, and one given for the compiler.
pc() { PKG_CONFIG_PATH=$kit/lib/pkgconfig pkg-config "$@"; }
mkdir "$tmp/pc"
for given in no yes; do
    define=()
    [ $given = yes ] && define=(--define-variable=compiler_include="$(cc -m32 -print-file-name=include)")
    read -ra c_flags <<<"$(pc "${define[@]}" --cflags --libs qevos)"
    read -ra cxx_flags <<<"$(pc "${define[@]}" --cflags --libs qevos-c++)"
    cc -O2 "${strict[@]}" -o "$tmp/pc/each" "$tmp/everyday/each.c" "${c_flags[@]}" ||
        fail "each.c with pkg-config qevos (compiler_include given: $given)"
    c++ -O2 "${strict[@]}" -o "$tmp/pc/lines" "$tmp/everyday/lines.cpp" "${cxx_flags[@]}" ||
        fail "lines.cpp with pkg-config qevos-c++ (compiler_include given: $given)"
    got=$(printf 'in\nx' | "$qevos" run "$tmp/pc/each" -k) || fail "each from pkg-config: status $?"
    [ "$got" = o ] || fail "each from pkg-config: output $got"
    got=$(printf 'b\na' | "$qevos" run "$tmp/pc/lines") || fail "lines from pkg-config: status $?"
    [ "$got" = $'1 a\n2 b' ] || fail "lines from pkg-config: output $got"
done
[ "$(pc --modversion qevos)" = "$("$qevos" --version | sed 's/.* //')" ] ||
    fail "qevos.pc has version $(pc --modversion qevos)"

# The drivers name the kit's version and the compiler under them, or why they cannot.
version=$("$qevos" --version | sed 's/.* //')
[ "$(QEVOS_CC=gcc "$cc" --version)" = "qevos-cc (qevos kit) $version
compiler: gcc ($(gcc --version | head -n 1))" ] || fail "qevos-cc --version: $(QEVOS_CC=gcc "$cc" --version)"
[[ $("$cxx" --version) == "qevos-c++ (qevos kit) $version"$'\n'"compiler: "*" ("*")" ]] ||
    fail "qevos-c++ --version: $("$cxx" --version)"
if out=$(QEVOS_CC=/nonexistent/cc "$cc" --version 2>&1); then fail "--version without a compiler"; fi
[[ $out == *"cannot run the compiler '/nonexistent/cc'"* ]] || fail "--version without a compiler: $out"

# The manual pages: clean for the formatter, each entry of each help (options, commands,
# down to the commands of commands) on the page, the drivers' options on theirs.
man_text() {
    LC_ALL=C MANWIDTH=200 man --warnings -l "$1" 2>"$tmp/man.err" || fail "man -l $1"
    [ ! -s "$tmp/man.err" ] || fail "man -l $1: $(cat "$tmp/man.err")"
}
# help_entries WORD...: the entries of qevos WORD... --help and of the commands it lists.
help_entries() {
    local help command
    help=$("$qevos" "$@" --help)
    sed -n 's/^  \([^ ].*\)/\1/p' <<<"$help" | sed 's/  .*//'
    for command in $(awk '/^Commands:$/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }' <<<"$help"); do
        echo "qevos${*:+ $*} $command"
        help_entries "$@" "$command"
    done
}
page=$(man_text "$kit/share/man/man1/qevos.1")
entries=$(help_entries)
[[ $entries == *"--timeout SECONDS"* && $entries == *"qevos desktop init"* ]] ||
    fail "the help entries were not read: $entries"
while IFS= read -r entry; do
    grep -qF -- "$entry" <<<"$page" || fail "qevos(1) lacks '$entry'"
done <<<"$entries"
for driver in qevos-cc qevos-c++; do
    page=$(man_text "$kit/share/man/man1/$driver.1")
    for entry in "$driver - compile and link" "--command=NAME" "--package-version=VALUE" "--version" "QEVOS_C"; do
        grep -qF -- "$entry" <<<"$page" || fail "$driver(1) lacks '$entry'"
    done
done

# The completion, as bash-completion runs it. complete WORD...: what completing the
# last WORD offers, sorted (the words parted at = and : as bash parts them, and the line
# without blanks around those).
complete_words() {
    bash -c 'source /usr/share/bash-completion/bash_completion
             source "$1" && shift
             COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*"
             COMP_LINE=${COMP_LINE// = /=} COMP_LINE=${COMP_LINE// : /:} COMP_POINT=${#COMP_LINE}
             compopt() { :; }
             _qevos qevos
             printf "%s\n" "${COMPREPLY[@]}" | sort' \
        bash "$kit/share/bash-completion/completions/qevos" "$@"
}
mkdir -p "$tmp/complete/dir" && touch "$tmp/complete/file"
commands=$("$qevos" --help | awk '/^Commands:$/ { on = 1; next } /^$/ { on = 0 } on { print $1 }' | sort)
while IFS='|' read -r words want; do
    read -ra words <<<"$words"
    [ "${words[-1]}" = "''" ] && words[-1]=''
    got=$(cd "$tmp/complete" && PATH=$kit/bin:$PATH complete_words "${words[@]}" | paste -sd' ')
    [ "$got" = "$want" ] || fail "completing '${words[*]}': '$got', not '$want'"
done <<EOF
qevos ''|$(paste -sd' ' <<<"$commands")
qevos --vers|--version
qevos run --prof|--profile
qevos run --gd|--gdb --gdb=
qevos run --root ''|dir
qevos run --root = ''|dir
qevos run --profile = ''|dir file
qevos run --inject getk|getkey:
qevos run --timeout ''|
qevos run image --pro|
qevos services getk|getkey
qevos desktop ''|init show
qevos desktop init --f|--force
EOF

# Through the CMake package.
if ! cmake -S "$source/examples" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$kit" >"$tmp/cmake.log" 2>&1 ||
    ! cmake --build "$tmp/cmake" -j2 >>"$tmp/cmake.log" 2>&1; then
    cat "$tmp/cmake.log"
    fail "the examples through the CMake package"
fi
check_examples "$tmp/cmake"

# Symbols and debug information stay in the file, outside the segments; -s strips
# them; a fault is reported at its function and line, and a smashed frame by name.
mkdir "$tmp/debug"
cat >"$tmp/debug/find.c" <<'C'
#include <string.h>
struct entry { const char *key; };
__attribute__((noipa)) static int key_matches(const struct entry *e, const char *key) {
    return strcmp(e->key, key) == 0;
}
__attribute__((noipa)) static int find(const struct entry *table, int n, const char *key) {
    for (int i = 0; i < n; ++i)
        if (key_matches(&table[i], key)) return i;
    return -1;
}
__attribute__((noipa)) static int fill(const char *text) {
    char name[8];
    strcpy(name, text);
    return name[0];
}
int main(int argc, char **argv) {
    if (argc > 1) return fill(argv[1]);
    return find((const struct entry *)0xdeadbee0, 3, "x") + 1;
}
C
segments() { readelf -lW "$1" | grep -E '^ +LOAD'; }
"$cc" -O2 -o "$tmp/debug/plain" "$tmp/debug/find.c" || fail "qevos-cc find.c"
"$cc" -O2 -g -fstack-protector-strong -o "$tmp/debug/find" "$tmp/debug/find.c" ||
    fail "qevos-cc -g -fstack-protector-strong find.c"
"$cc" -O2 -s -o "$tmp/debug/stripped" "$tmp/debug/find.c" || fail "qevos-cc -s find.c"
# grep reads all: with -q it stops at the first match, and under pipefail the writer's
# broken pipe would count as a failure.
nm "$tmp/debug/plain" | grep ' key_matches' >/dev/null || fail "the image lost its symbol table"
readelf -S "$tmp/debug/find" | grep '\.debug_info' >/dev/null || fail "-g lost the debug information"
[ -z "$(nm "$tmp/debug/stripped" 2>/dev/null)" ] || fail "-s kept symbols"
[ "$(segments "$tmp/debug/plain")" = "$(segments "$tmp/debug/stripped")" ] ||
    fail "the symbol table changed the segments"
status=0
out=$("$qevos" run "$tmp/debug/find" 2>&1) || status=$?
[ $status = 139 ] || fail "find: status $status"
[[ $out == *"read from unmapped address 0xdeadbee"?" at 0x"*" in key_matches (find.c:4)"* ]] ||
    fail "find: reported
$out"
[[ $out == *" in find (find.c:8)"*" in main (find.c:18)"* ]] || fail "find: backtrace
$out"
# Without -g the symbol table still names the function.
out=$("$qevos" run "$tmp/debug/plain" 2>&1) || true
[[ $out == *" at 0x"*" in key_matches"* ]] || fail "plain: reported
$out"
status=0
out=$("$qevos" run "$tmp/debug/find" "far more than eight bytes" 2>&1) || status=$?
[ $status = 1 ] || fail "a smashed frame: status $status"
[[ $out == *"stack smashing detected in fill (find.c:"* ]] || fail "a smashed frame: said
$out"

# A profile of a command built with -g from the kit: its functions by name and source
# file, and the same total as the instruction count.
"$cc" -O2 -g -o "$tmp/cc/hello_g" "$source/examples/hello/hello.c" \
    --command=hello --description="Prints its arguments." "${records[@]}" || fail "qevos-cc -g hello"
count=$("$qevos" run --count-instructions --profile="$tmp/hello.prof" "$tmp/cc/hello_g" one 2>&1 >/dev/null) ||
    fail "qevos run --profile hello"
total=$(sed -n 's/^totals: //p' "$tmp/hello.prof")
[ "qevos: instructions: $total" = "$count" ] || fail "profile total $total, count: $count"
annotated=$(callgrind_annotate "$tmp/hello.prof") || fail "callgrind_annotate hello.prof"
[[ $annotated == *"hello.c:main "* ]] || fail "the profile does not name hello.c:main:
$annotated"

# What the kit refuses, each with the reason in the compiler's or the driver's words.
# refused WHAT WANT FILE SOURCE DRIVER [OPTION...]: building FILE, holding SOURCE, fails
# with WANT in the message and leaves no image.
refused() {
    local what=$1 want=$2 file=$tmp/$3 text=$4 out
    shift 4
    printf '%s\n' "$text" >"$file"
    if out=$("$@" -o "$tmp/refused" "$file" 2>&1); then
        fail "$what: built"
    fi
    [[ $out == *"$want"* ]] || fail "$what: said
$out
not ... $want ..."
    [ ! -e "$tmp/refused" ] || fail "$what: left an image"
}
refused "a static constructor" "runs no static constructors" constructor.cpp \
    '#include <stdio.h>
struct Greeting { Greeting() { puts("constructed"); } } g_greeting;
int main() { return 0; }' "$cxx"
refused "main without a return" "control reaches end of non-void function" no_return.c \
    '#include <stdio.h>
int main(void) { puts("x"); }' "$cc"
refused "a NUL inside a record string" "a NUL inside the record string" nul.c \
    '#include <qevos/meta.h>
QEVOS_COMMAND_RECORD(g_cmdmeta_0, "Two\0strings.", "x");
int main(void) { return 0; }' "$cc"
refused "a missing record option" "--description is missing" plain.c \
    'int main(void) { return 0; }' "$cc" --command=x "${records[@]}"
refused "a record with a line feed" "--description has a character that is not printable" \
    plain.c 'int main(void) { return 0; }' "$cc" --command=x --description=$'two\nlines' \
    "${records[@]}"
with_records='#include <qevos/meta.h>
QEVOS_COMMAND_RECORD(g_cmdmeta_0, "Has its records.", "x");
QEVOS_PACKAGE_RECORD(g_pkgmeta_0, "x", "1");
int main(void) { return 0; }'
refused "records in the source and in the options" "keep one of the two" twice.c \
    "$with_records" "$cc" --command=x --description=X. "${records[@]}"

# The same mistake through the CMake package is refused when the project is configured.
mkdir "$tmp/twice"
printf '%s\n' "$with_records" >"$tmp/twice/twice.c"
cat >"$tmp/twice/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(twice C)
find_package(qevos REQUIRED)
qevos_add_command(twice SOURCES twice.c DESCRIPTION "Twice." PACKAGE x VERSION 1)
CMAKE
if out=$(cmake -S "$tmp/twice" -B "$tmp/twice/build" -DCMAKE_PREFIX_PATH="$kit" 2>&1); then
    fail "qevos_add_command with records in the source and the call: configured"
fi
[[ $out == *"the records are given twice"*"twice.c"* ]] ||
    fail "qevos_add_command with records twice: said
$out"
# Without DESCRIPTION, PACKAGE and VERSION the records are the source's own.
sed -i 's/ DESCRIPTION .*)$/)/' "$tmp/twice/CMakeLists.txt"
if ! cmake -S "$tmp/twice" -B "$tmp/twice/build2" -DCMAKE_PREFIX_PATH="$kit" >"$tmp/twice.log" 2>&1 ||
    ! cmake --build "$tmp/twice/build2" >>"$tmp/twice.log" 2>&1; then
    cat "$tmp/twice.log"
    fail "qevos_add_command with the records in the source alone"
fi
[ "$("$qevos" info "$tmp/twice/build2/twice")" = $'command: x\ndescription: Has its records.\npackage: x\nversion: 1' ] ||
    fail "records from the source: $("$qevos" info "$tmp/twice/build2/twice")"
echo "kit: all passed"
