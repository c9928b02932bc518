# One-byte writes to a file, beside the same program on the host C library run
# natively and under qemu-user: wall time of whole processes, medians of alternated
# runs, ratios from this run's medians. The image's putchar is one write call each,
# as is every write of the peer; the kernel gathers the bytes before they reach the
# host, the native program makes a host system call for each.
writes_n=1000000
writes_out=$(mktemp)
writes_image="$BENCH_IMAGES/writes_bench"
writes_peer="$PEERS/writes_bench"
qevos_putchar() { "$QEVOS" run "$writes_image" "$writes_n" putchar; }
qevos_write() { "$QEVOS" run "$writes_image" "$writes_n"; }
native_write() { "$writes_peer" "$writes_n"; }
qemu_write() { "$QEMU_USER" "$writes_peer" "$writes_n"; }
writes_runners=(qevos_putchar qevos_write native_write)
[ -n "$QEMU_USER" ] && writes_runners+=(qemu_write)
alternate 7 "$writes_out" "${writes_runners[@]}"
rm -f "$writes_out"

per_write_ns() {
    [ -n "${MEDIAN_US[$1]:-}" ] || { echo n/a; return; }
    awk -v us="${MEDIAN_US[$1]}" -v n="$writes_n" 'BEGIN { printf "%.1f", us * 1000 / n }'
}
row "1,000,000 one-byte writes to a file, whole process (median of 7):" "" ""
row "  qevos, putchar" "$(per_write_ns qevos_putchar)" ns/call
row "    calls per second" \
    "$(awk -v us="${MEDIAN_US[qevos_putchar]}" -v n="$writes_n" 'BEGIN { printf "%.2f", n / us }')" \
    million/s "at least 5"
row "  qevos, write" "$(per_write_ns qevos_write)" ns/call
row "  host C library, write, native" "$(per_write_ns native_write)" ns/call
row "  host C library, write, qemu-user" "$(per_write_ns qemu_write)" ns/call
row "  qevos putchar / native" "$(ratio "${MEDIAN_US[qevos_putchar]}" "${MEDIAN_US[native_write]}")" \
    ratio "at most 1.2"
row "  qevos putchar / qemu-user" \
    "$(ratio "${MEDIAN_US[qevos_putchar]}" "${MEDIAN_US[qemu_write]:-}")" ratio "at most 0.5"
