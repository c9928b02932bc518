#!/usr/bin/env bash
# `make install` builds the target `kit` and nothing else: on a fresh copy of the tree,
# what `kit` builds is the tool, the library and the start-up code, and none of the
# images, tests or benchmarks. Read from the build's code model, so nothing is compiled.
# Usage: install_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The tree as a clone has it: no build directories.
mkdir "$tmp/tree"
tar -C "$source" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./.cache -cf - . |
    tar -C "$tmp/tree" -xf -
mkdir -p "$tmp/build/.cmake/api/v1/query"
touch "$tmp/build/.cmake/api/v1/query/codemodel-v2"
cmake -S "$tmp/tree" -B "$tmp/build" >"$tmp/configure.log" 2>&1 ||
    { cat "$tmp/configure.log"; fail "configuring a fresh tree"; }
built=$(cmake -DREPLY="$tmp/build/.cmake/api/v1/reply" -DTARGET=kit \
    -P "$source/tests/kit/closure.cmake" 2>&1) || fail "reading the code model: $built"

for part in qevos qevosc qevosc_ssp qevos_crt0; do
    grep -q "^$part " <<<"$built" || fail "kit does not build $part:
$built"
done
if grep -E ' (tests|bench|commands|examples)(/|$)' <<<"$built"; then
    fail "kit builds the targets above, which the kit does not install"
fi
echo "kit_install: kit builds $(awk '{ print $1 }' <<<"$built" | paste -sd' ')"
