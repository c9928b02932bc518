# Processes sharing the CPU: an instruction-bound loop beside a second process that
# waits all along, against the same loop alone. Beside another process the kernel
# hooks every block to end slices where eip is exact and asks to cut one every
# quantum; alone it does neither. Medians of alternated runs, wall time.
shared_root=$(mktemp -d)
cp "$BENCH_IMAGES/shared_bench" "$shared_root/shared"
shared_alone() { "$QEVOS" run --root "$shared_root" "$shared_root/shared" 30000000; }
shared_beside() { "$QEVOS" run --root "$shared_root" "$shared_root/shared" 30000000 shared; }
alternate 15 /dev/null shared_alone shared_beside
row "instruction-bound loop, alone (wall, median of 15)" \
    "$(awk -v us="${MEDIAN_US[shared_alone]}" 'BEGIN { printf "%.1f", us / 1000 }')" ms
row "  beside a waiting process / alone" \
    "$(ratio "${MEDIAN_US[shared_beside]}" "${MEDIAN_US[shared_alone]}")" "x" "alternated runs"
rm -rf "$shared_root"
