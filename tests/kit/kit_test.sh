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
for h in "${headers[@]}"; do
    # The typedef keeps a header of macros alone from being an empty translation unit.
    printf '#include <%s>\ntypedef int header_only;\n' "$h" >"$tmp/headers/one.c"
    cp "$tmp/headers/one.c" "$tmp/headers/one.cpp"
    "$cc" -std=c11 "${strict[@]}" -fsyntax-only "$tmp/headers/one.c" || fail "$h as C11"
    "$cxx" -std=c++20 "${strict[@]}" -fsyntax-only "$tmp/headers/one.cpp" || fail "$h as C++20"
done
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
    [ "$("$qevos" info "$dir/hello")" = $'command: hello\ndescription: Prints its arguments.\npackage: examples\nvalue: 1' ] ||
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
nm "$tmp/debug/plain" | grep -q ' key_matches' || fail "the image lost its symbol table"
readelf -S "$tmp/debug/find" | grep -q '\.debug_info' || fail "-g lost the debug information"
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
echo "kit: all passed"
