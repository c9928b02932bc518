#!/usr/bin/env bash
# compare.sh QEVOS IMAGE HOST_PROGRAM: runs one source built as an image and as a host
# program, each in a fresh directory of its own, and wants the same transcript.
set -uo pipefail
qevos=$1 image=$2 host=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/image" "$work/host"
(cd "$work/host" && "$host") >"$work/host.out" || { echo "the host program failed"; exit 1; }
"$qevos" run --root "$work/image" --timeout 60 "$image" >"$work/image.out" ||
    { cat "$work/image.out"; echo "the image failed"; exit 1; }
if ! diff -u --label host "$work/host.out" --label image "$work/image.out"; then
    echo "the image and the host's C library disagree (lines with - are the host's)"
    exit 1
fi
echo "$(wc -l <"$work/host.out") lines agree"
