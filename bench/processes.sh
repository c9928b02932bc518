# Processes and pipes: the cost of a spawn, its exit and the parent's waitpid, and
# the throughput of a pipe between a child and its parent.
proc_root=$(mktemp -d)
cp "$BENCH_IMAGES/trivial_bench" "$proc_root/trivial"
cp "$BENCH_IMAGES/pipe_bench" "$proc_root/pipe"
spawn="$BENCH_IMAGES/spawn_bench"
pipe="$BENCH_IMAGES/pipe_bench"

# (median wall time of N - median wall time of 0) / N, in milliseconds.
per_spawn_ms() {
    local n=$1 with without
    with=$(median_ms 7 "$QEVOS" run --root "$proc_root" "$spawn" "$n")
    without=$(median_ms 7 "$QEVOS" run --root "$proc_root" "$spawn" 0)
    awk -v a="$with" -v b="$without" -v n="$n" 'BEGIN { printf "%.3f", (a - b) / n }'
}
row "spawn, exit and waitpid of a trivial child (wall)" "$(per_spawn_ms 100)" "ms/round"
row "  guest instructions a round, parent and child" \
    "$(awk -v a="$(instructions --root "$proc_root" "$spawn" 100)" \
           -v b="$(instructions --root "$proc_root" "$spawn" 0)" 'BEGIN { printf "%.2f", (a - b) / 100 }')" \
    instructions

# Wall time of a transfer of N bytes: the run less a run that transfers nothing.
transfer_ms() {
    local with without
    with=$(median_ms 21 "$QEVOS" run --root "$proc_root" "$pipe" "$1")
    without=$(median_ms 21 "$QEVOS" run --root "$proc_root" "$pipe" 0)
    awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a - b }'
}
# A pipe moves 16 MiB in about the time a run's start and end vary by (a negative rate
# came out of that), so the rate comes from 256 MiB.
ms=$(transfer_ms 268435456)
row "pipe, child to parent in 4 KiB pieces (wall, 256 MiB)" \
    "$(awk -v ms="$ms" 'BEGIN { printf "%.0f", 256 / (ms / 1000) }')" "MiB/s"
row "  time a MiB" "$(awk -v ms="$ms" 'BEGIN { printf "%.3f", ms / 256 }')" ms
row "  guest instructions a 4 KiB piece, writer and reader" \
    "$(awk -v a="$(instructions --root "$proc_root" "$pipe" 1048576)" \
           -v b="$(instructions --root "$proc_root" "$pipe" 0)" 'BEGIN { printf "%.0f", (a - b) / 256 }')" \
    instructions
rm -rf "$proc_root"
