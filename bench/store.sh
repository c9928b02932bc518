# Directories, file streams and memory maps: wall time of whole runs, less the run of
# the same image doing nothing, per round.
store="$BENCH_IMAGES/store_bench"
# per_round_us N KIND: microseconds a round, start-up taken out.
per_round_us() {
    local with without
    with=$(median_ms 5 "$QEVOS" run "$store" "$1" "$2")
    without=$(median_ms 5 "$QEVOS" run "$store" 0 "$2")
    awk -v a="$with" -v b="$without" -v n="$1" 'BEGIN { printf "%.2f", (a - b) * 1000 / n }'
}
us=$(per_round_us 4096 stream)
row "16 MiB streamed in 4 KiB pieces, then ended (median of 5)" \
    "$(awk -v us="$us" 'BEGIN { printf "%.0f", 16 / (us * 4096 / 1e6) }')" "MiB/s"
row "mmap 64 KiB, touch its 16 pages, munmap (median of 5)" "$(per_round_us 2000 maps)" "µs/round"
row "mkdir, chdir, getcwd, chdir .., rmdir (median of 5)" "$(per_round_us 2000 dirs)" "µs/round"
