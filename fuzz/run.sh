#!/usr/bin/env bash
# make fuzz: each fuzzer for FUZZ_SECONDS (default 60), then what each one did.
#   image     the loader (parse_image) on mutated images        libFuzzer, ASan, UBSan
#   metadata  the record reader (read_metadata, check_record)   libFuzzer, ASan, UBSan
#   calls     random service calls (tests/target/random_calls_driven) run by the
#             sanitized qevos in a root holding symbolic links that point outside it,
#             directories (empty and not), a link to one, and a fifo
# After every calls run: nothing outside the root changed, no temporary file is left
# (in the root or in TMPDIR) and the status is one `qevos run` documents for an image
# that returns 0: 0, 123, 124, 132, 133, 136 or 139 (a sanitizer report exits 1).
# Findings and their reproducers go to fuzz/findings/ (ignored by git); the corpora
# grow in fuzz/corpus/. The exit status is 1 when anything was found.
set -uo pipefail
SAN_BUILD=${1:-build-asan}  # the sanitized qevos
BUILD=${2:-build}           # the images
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
cd "$(dirname "$0")/.."
FINDINGS=fuzz/findings
mkdir -p "$FINDINGS" fuzz/corpus
CXX_FUZZ=${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}

cmake -S fuzz -B "$FUZZ_BUILD" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" >/dev/null || exit 2
cmake --build "$FUZZ_BUILD" -j"$(nproc)" >/dev/null || exit 2

total_found=0
summary=()

for harness in image metadata; do
    corpus=fuzz/corpus/$harness
    mkdir -p "$corpus" "$FINDINGS/$harness"
    # Seeds: the images the build made, sound ones with their records.
    if [ -z "$(ls -A "$corpus")" ]; then
        for seed in "$BUILD"/image/unpaint "$BUILD"/tests/image/*; do
            [ -f "$seed" ] && cp "$seed" "$corpus/seed-$(basename "$seed")"
        done
    fi
    before=$(ls "$FINDINGS/$harness" | wc -l)
    log="$FINDINGS/$harness.log"
    "$FUZZ_BUILD/fuzz_$harness" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
        -rss_limit_mb=2048 -artifact_prefix="$FINDINGS/$harness/" "$corpus" >"$log" 2>&1
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    found=$(($(ls "$FINDINGS/$harness" | wc -l) - before))
    total_found=$((total_found + found))
    summary+=("$(printf '%-9s %12s executions  %3d findings  (log %s)' "$harness" "${runs:-0}" "$found" "$log")")
done

# ---- Random service calls against the sanitized qevos ----
qevos="$SAN_BUILD/bin/qevos"
image="$BUILD/tests/image/random_calls_driven"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$FINDINGS/calls"

# What is outside the root, and the temporary directory: names, kinds, sizes, modes,
# link targets and contents.
snapshot() {
    (cd "$work" && find outside tmp -printf '%p %y %s %m %l\n' | sort &&
        find outside -type f -exec md5sum {} + | sort)
}

fresh_root() {
    rm -rf "$work/root" "$work/outside" "$work/tmp"
    mkdir -p "$work/root/a" "$work/root/bin" "$work/root/d/e" "$work/outside/deep" "$work/tmp"
    echo secret >"$work/outside/secret.txt"
    echo deeper >"$work/outside/deep/file"
    chmod 0644 "$work/outside/secret.txt"
    (cd "$work/root" && ln -s ../outside out && ln -s ../outside/secret.txt file-link &&
        ln -s ../outside dir-link && ln -s ../outside/nothing dangling && ln -s loop loop &&
        ln -s "$work/outside" absolute-link && ln -s a in-link && mkfifo fifo)
    echo inside >"$work/root/d/e/f"
    cp "$image" "$work/root/self"
    cp "$image" "$work/root/bin/self"
}

calls_per_run=300
seed=$(( $(date +%s) % 100000 * 1000 ))
runs=0
found=0
declare -A statuses=()
end=$((SECONDS + FUZZ_SECONDS))
while [ "$SECONDS" -lt "$end" ]; do
    fresh_root
    before=$(snapshot)
    (cd "$work" && TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        timeout -k 5 60 "$OLDPWD/$qevos" run --no-sleep --timeout 5 --root root root/self \
        "$seed" "$calls_per_run" </dev/null >out.txt 2>&1)
    status=$?
    problem=""
    case $status in
        0 | 123 | 124 | 132 | 133 | 136 | 139) ;;
        *) problem="exit status $status" ;;
    esac
    grep -q 'Sanitizer\|runtime error' "$work/out.txt" && problem="$problem sanitizer report"
    [ "$(snapshot)" == "$before" ] || problem="$problem outside or TMPDIR changed"
    leftovers=$(cd "$work/root" && find . -name '.*.new-*')
    [ -n "$leftovers" ] && problem="$problem temporary files left: $leftovers"
    runs=$((runs + 1))
    statuses[$status]=$((${statuses[$status]:-0} + 1))
    if [ -n "$problem" ]; then
        found=$((found + 1))
        {
            echo "# $problem"
            echo "# reproduce: a root as fresh_root in fuzz/run.sh makes it, then"
            echo "qevos run --no-sleep --timeout 5 --root root root/self $seed $calls_per_run"
            echo "# output:"
            tail -c 4000 "$work/out.txt"
        } >"$FINDINGS/calls/seed-$seed.txt"
    fi
    seed=$((seed + 1))
done
total_found=$((total_found + found))
tally=""
for s in $(printf '%s\n' "${!statuses[@]}" | sort -n); do tally+=" $s:${statuses[$s]}"; done
summary+=("$(printf '%-9s %12s executions  %3d findings  (%d calls each; statuses%s)' calls \
    "$runs" "$found" "$calls_per_run" "$tally")")

echo "fuzz: $FUZZ_SECONDS s each"
printf '  %s\n' "${summary[@]}"
[ "$total_found" -eq 0 ]
