# Helpers for the benchmark scripts. Each bench/*.sh is sourced by bench/run.sh with
# BUILD set, and prints rows with `row NAME VALUE UNIT [NOTE]`.

QEVOS="$BUILD/bin/qevos"
BENCH_IMAGES="$BUILD/bench/image"

row() {
    printf '  %-58s %14s %-14s %s\n' "$1" "$2" "$3" "${4:-}"
}

# instructions IMAGE ARGS...: the guest instructions of one whole run.
instructions() {
    local line
    line=$("$QEVOS" run --count-instructions "$@" 2>&1 >/dev/null | grep '^qevos: instructions:') ||
        { echo "bench: $* did not run" >&2; return 1; }
    echo "${line##* }"
}

# per_call N IMAGE ARGS...: (cost of N calls - cost of none) / N, with two decimals.
# The image takes the number of calls as its first argument.
per_call() {
    local n=$1 image=$2
    shift 2
    local with without
    with=$(instructions "$image" "$n" "$@") || return 1
    without=$(instructions "$image" 0 "$@") || return 1
    awk -v a="$with" -v b="$without" -v n="$n" 'BEGIN { printf "%.2f", (a - b) / n }'
}

# elapsed_us OUT COMMAND...: wall time of one whole-process run in microseconds, its
# standard output sent to OUT.
elapsed_us() {
    local out=$1
    shift
    local t0 t1
    t0=${EPOCHREALTIME/[.,]/}
    "$@" >"$out" 2>/dev/null
    t1=${EPOCHREALTIME/[.,]/}
    echo $((t1 - t0))
}

# median: the median of the numbers on standard input.
median() {
    sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# median_ms RUNS COMMAND...: median wall time of whole-process runs, in milliseconds.
median_ms() {
    local runs=$1
    shift
    local times=()
    for ((k = 0; k < runs; k++)); do times+=("$(elapsed_us /dev/null "$@")"); done
    printf '%s\n' "${times[@]}" | median | awk '{ printf "%.2f", $1 / 1000 }'
}

# alternate RUNS OUT NAME...: runs the commands NAME... (functions of the caller) in
# turn, RUNS rounds of one run each, so that whatever else the machine does falls on
# all of them alike; MEDIAN_US[NAME] is then each one's median wall time in
# microseconds. Standard output goes to OUT.
declare -A MEDIAN_US
alternate() {
    local runs=$1 out=$2
    shift 2
    local -A times=()
    local name
    for ((k = 0; k < runs; k++)); do
        for name in "$@"; do times[$name]+="$(elapsed_us "$out" "$name") "; done
    done
    for name in "$@"; do MEDIAN_US[$name]=$(printf '%s\n' ${times[$name]} | median); done
}

# ratio A B: A / B with two decimals, or "n/a" when either is missing.
ratio() {
    if [ -z "$1" ] || [ -z "$2" ]; then
        echo n/a
        return
    fi
    awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'
}

# The peers: the same workloads built as static 32-bit Linux programs on the host C
# library (target bench_peers), run natively and under qemu-user's emulator.
PEERS="$BUILD/bench/peer"
QEMU_USER=$(command -v qemu-i386 || true)

# median of the numbers on standard input
median_of() {
    sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m }'
}

# wall time of one run of COMMAND..., in milliseconds
run_ms() {
    local t0 t1
    t0=${EPOCHREALTIME/[.,]/}
    "$@" >/dev/null 2>&1
    t1=${EPOCHREALTIME/[.,]/}
    awk -v us=$((t1 - t0)) 'BEGIN { printf "%.3f", us / 1000 }'
}
