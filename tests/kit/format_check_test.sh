#!/usr/bin/env bash
# The kit's format check as a user meets it: the installed drivers (C and C++) and the
# CMake package warn at the line of each call whose literal format the library does
# not convert or whose arguments do not fit it, say nothing of correct calls under
# -Wall -Wextra, turn the warnings into errors with -Werror and off with -Wno-format
# or a diagnostic pragma.
# Usage: format_check_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
# The compiler quotes with ' in this locale; the tables below quote as it does in UTF-8.
export LC_ALL=C
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

ascii() {
    local text=${1//‘/\'}
    printf '%s' "${text//’/\'}"
}

cmake --install "$build" --prefix "$tmp/kit" >"$tmp/install.log" ||
    { cat "$tmp/install.log"; fail "cmake --install"; }
cc=$tmp/kit/bin/qevos-cc
cxx=$tmp/kit/bin/qevos-c++

# One misuse a line: the call, then what the warning at its line must say.
misuses=(
    'printf("[%-6s]\n", "ab");|printf does not convert ‘%-6s’: it writes ‘%-’, then ‘6s’ as text'
    'printf("%05d\n", n);|printf fills ‘%05d’ with spaces, not zeros'
    'printf("%+d\n", n);|printf does not convert ‘%+d’'
    'printf("%X\n", n);|printf does not convert ‘%X’: it writes ‘%X’ and takes no argument'
    'printf("%g %d\n", n);|printf does not convert ‘%g’: it writes ‘%g’ and takes no argument, so the directives after it take the arguments meant for it'
    'printf("%zu\n", size);|printf does not convert ‘%zu’'
    'fprintf(stdout, "%5.2f\n", n);|fprintf does not convert ‘%5.2f’'
    'printf("%d\n", "x");|printf'"'"'s ‘%d’ takes a 32-bit integer, but argument 2 has type'
    'printf("%d\n", d);|printf'"'"'s ‘%d’ takes a 32-bit integer, but argument 2 has type ‘double’'
    'printf("%d\n", big);|printf'"'"'s ‘%d’ takes a 32-bit integer, but argument 2 has type ‘long long int’'
    'printf("%lld\n", n);|printf'"'"'s ‘%lld’ takes a 64-bit integer, but argument 2 has type ‘int’'
    'printf("%s\n", n);|printf'"'"'s ‘%s’ takes a string, but argument 2 has type ‘int’'
    'printf("%d %d\n", n);|the format of printf takes 2 arguments, but the call gives 1'
    'printf("%c", n);|the format of printf takes 3 arguments, but the call gives 1: the console prefix'
    'printf("%d\n", n, n);|the format of printf takes 1 argument, but the call gives 2'
    'snprintf(buf, sizeof buf, "%lld", big);|snprintf'"'"'s ‘%lld’ takes a 32-bit integer, but argument 4 has type ‘long long int’'
    'snprintf(buf, sizeof buf, "%.2f", d);|snprintf does not convert ‘%.2f’'
    'snprintf(buf, sizeof buf, "%#x", n);|snprintf does not convert ‘%#x’'
    'snprintf(buf, sizeof buf, "%hd", s);|snprintf does not convert ‘%hd’'
    'sprintf(buf, "%o", n);|sprintf does not convert ‘%o’'
    'snprintf(buf, sizeof buf, "%x", d);|snprintf'"'"'s ‘%x’ takes a 32-bit integer, but argument 4 has type ‘double’'
    'sscanf("7", "%ld", &n);|sscanf stops at ‘%ld’'
    'sscanf("7", "%f", &n);|sscanf stops at ‘%f’'
    'sscanf("ab", "%[a-z]", buf);|sscanf stops at ‘%[’'
    'sscanf("ab", "%15s", buf);|sscanf has no field widths: ‘%15s’ reads the whole word'
    'sscanf("7", "%d", &s);|sscanf'"'"'s ‘%d’ stores a 32-bit integer through a pointer, but argument 3 has type ‘short int'
    'sscanf("7", "%d", n);|sscanf'"'"'s ‘%d’ stores a 32-bit integer through a pointer, but argument 3 has type ‘int’'
    'sscanf("7", "%d", &big);|sscanf'"'"'s ‘%d’ stores a 32-bit integer through a pointer, but argument 3 has type ‘long long int'
    'fscanf(stdin, "%d %d", &n, &n);|fscanf reads one word per call'
)

# Correct calls: every directive each engine converts, the console prefix, the
# buffer formatter's %lld given 32 bits, a stream that may not be descriptor 1.
correct='
    printf("%cX", 1, 2, 3);
    fprintf(stderr, "%c", 1, 2, 3);
    fprintf(file, "%c|%d\n", 65, n);
    fprintf(file, "%c%c%c\n", 1, 2, 3);
    printf("%d %i %u %x %p %s %c %% %5d %.3d %*d %.*s %ld %5.2s\n", n, n, u, u, (void *)buf, "s",
           ch, n, n, 4, n, 2, "abc", l, "abc");
    printf("%lld %llu %llx %lli %llp %20lld\n", big, (unsigned long long)big, big, big, big, big);
    printf("%p %p\n", 0x12, NULL);
    snprintf(buf, sizeof buf, "%d %i %u %x %X %p %s %c %% %-5d %05d %+d %.3d %*d %.*s", n, n, u, u,
             u, (void *)buf, "s", ch, n, n, n, n, 4, n, 2, "abc");
    snprintf(buf, sizeof buf, "%ld %lld %llu %zu %-+08.3d %s", l, n, u, size, n, NULL);
    sprintf(buf, "%lld|%d", -7, 9);
    sscanf("1 2 3 4 5 x y", "%d %i %u %x %X %c %s %*d %%", &n, &n, &u, &u, &u, &ch, buf);
    sscanf("1", "%d", &l);
    fscanf(stdin, "%d", &n);
    fscanf(stdin, "%d,%d", &n, &n);
    vfprintf(stdout, "%d", ap);
    vsnprintf(buf, sizeof buf, "%s", ap);
    vsscanf("1", "%d", ap);
    printf(text, 1.5);
'

# source FILE BODY...: a function with the variables the calls use, then BODY.
source_file() {
    local file=$1
    shift
    {
        cat <<'C'
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
void calls(FILE *file, const char *text, va_list ap) {
    int n = 1;
    unsigned u = 2;
    long l = 3;
    long long big = 4;
    short s = 5;
    double d = 6;
    char ch = 'a';
    size_t size = 7;
    char buf[16];
C
        printf '%s\n' "$@"
        cat <<'C'
    (void)n, (void)u, (void)l, (void)big, (void)s, (void)d, (void)ch, (void)size, (void)buf;
    (void)file, (void)text, (void)ap;
}
C
    } >"$file"
}
# The first line of the body in the file source_file writes.
first_line=14

calls=()
for row in "${misuses[@]}"; do calls+=("    ${row%%|*}"); done
source_file "$tmp/misuse.c" "${calls[@]}"
cp "$tmp/misuse.c" "$tmp/misuse.cpp"
source_file "$tmp/correct.c" "$correct"
cp "$tmp/correct.c" "$tmp/correct.cpp"

for language in c cpp; do
    driver=$cc
    [ $language = cpp ] && driver=$cxx
    name=${driver##*/}

    out=$("$driver" -Wall -Wextra -fsyntax-only "$tmp/misuse.$language" 2>&1) ||
        fail "$name: the misuses did not compile:
$out"
    line=$first_line
    for row in "${misuses[@]}"; do
        want=$(ascii "${row#*|}")
        grep -F "misuse.$language:$line:" <<<"$out" | grep -F "warning: $want" >/dev/null ||
            fail "$name: no warning at line $line (${row%%|*}) saying: $want
$(grep -F "misuse.$language:$line:" <<<"$out")"
        line=$((line + 1))
    done
    warnings=$(grep -c 'warning:' <<<"$out" || true)
    [ "$warnings" -ge ${#misuses[@]} ] || fail "$name: $warnings warnings for ${#misuses[@]} misuses"
    notes=$(grep -c 'note:' <<<"$out" || true)
    [ "$notes" -ge 20 ] || fail "$name: the warnings come with $notes notes of what to write"

    out=$("$driver" -Wall -Wextra -Werror -fsyntax-only "$tmp/correct.$language" 2>&1) ||
        fail "$name: correct calls were refused:
$out"
    [ -z "$out" ] || fail "$name: correct calls were warned of:
$out"

    # -Werror makes a warning an error; -Wno-format and the pragma silence it.
    source_file "$tmp/one.$language" '    printf("%g\n", d);'
    if out=$("$driver" -Werror -c -o "$tmp/one.o" "$tmp/one.$language" 2>&1); then
        fail "$name -Werror: built"
    fi
    grep -F "one.$language:$first_line:" <<<"$out" | grep -F "error: printf does not convert '%g'" \
        >/dev/null || fail "$name -Werror: said
$out"
    out=$("$driver" -Wall -Werror -Wno-format -c -o "$tmp/one.o" "$tmp/one.$language" 2>&1) ||
        fail "$name -Wno-format: refused
$out"
    [ -z "$out" ] || fail "$name -Wno-format: said $out"
    source_file "$tmp/pragma.$language" '#pragma GCC diagnostic push' \
        '#pragma GCC diagnostic ignored "-Wformat"' '    printf("%g\n", d);' \
        '#pragma GCC diagnostic pop' '    printf("%X\n", n);'
    out=$("$driver" -Wall -fsyntax-only "$tmp/pragma.$language" 2>&1)
    [ "$(grep -c 'warning:' <<<"$out")" = 1 ] && grep -F "warning: printf does not convert '%X'" \
        <<<"$out" >/dev/null || fail "$name: the pragma did not silence exactly its call:
$out"
done

# Through the CMake package.
mkdir "$tmp/package"
source_file "$tmp/package/misuse.c" '    printf("%.2f\n", d);'
cat >>"$tmp/package/misuse.c" <<'C'
int main(void) { return 0; }
C
cat >"$tmp/package/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(misuse C)
find_package(qevos REQUIRED)
qevos_add_command(misuse SOURCES misuse.c DESCRIPTION "Misuses printf." PACKAGE x VERSION 1)
CMAKE
cmake -S "$tmp/package" -B "$tmp/package/build" -DCMAKE_PREFIX_PATH="$tmp/kit" \
    >"$tmp/package.log" 2>&1 || { cat "$tmp/package.log"; fail "configuring through the package"; }
out=$(cmake --build "$tmp/package/build" 2>&1) || fail "building through the package:
$out"
grep -F "misuse.c:$first_line:" <<<"$out" | grep -F "warning: printf does not convert '%.2f'" \
    >/dev/null || fail "the CMake package did not warn:
$out"
echo "format check: all passed"
