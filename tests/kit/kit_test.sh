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

# Through the CMake package.
if ! cmake -S "$source/examples" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$kit" >"$tmp/cmake.log" 2>&1 ||
    ! cmake --build "$tmp/cmake" -j2 >>"$tmp/cmake.log" 2>&1; then
    cat "$tmp/cmake.log"
    fail "the examples through the CMake package"
fi
check_examples "$tmp/cmake"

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
