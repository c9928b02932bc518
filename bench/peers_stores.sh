# Byte stores over a 64 KiB buffer, 1,024 passes (64 MiB), beside the same loop doing
# loads and beside the host C library's build of it run natively and under qemu-user.
# Each figure is (median wall time of 1,024 passes - median of none) / 64 Mi, from
# alternated runs; ratios from this run's medians.
bytes_passes=1024
bytes_image="$BENCH_IMAGES/bytes_bench"
bytes_peer="$PEERS/bytes_bench"
qevos_stores() { "$QEVOS" run "$bytes_image" "$bytes_passes" store; }
qevos_stores_none() { "$QEVOS" run "$bytes_image" 0 store; }
qevos_loads() { "$QEVOS" run "$bytes_image" "$bytes_passes" load; }
qevos_loads_none() { "$QEVOS" run "$bytes_image" 0 load; }
native_stores() { "$bytes_peer" "$bytes_passes" store; }
native_stores_none() { "$bytes_peer" 0 store; }
qemu_stores() { "$QEMU_USER" "$bytes_peer" "$bytes_passes" store; }
qemu_stores_none() { "$QEMU_USER" "$bytes_peer" 0 store; }
bytes_runners=(qevos_stores qevos_stores_none qevos_loads qevos_loads_none native_stores
               native_stores_none)
[ -n "$QEMU_USER" ] && bytes_runners+=(qemu_stores qemu_stores_none)
alternate 7 /dev/null "${bytes_runners[@]}"

# per_byte_ns NAME: nanoseconds an access, start-up taken out; empty when not run.
per_byte_ns() {
    [ -n "${MEDIAN_US[$1]:-}" ] || return 0
    awk -v a="${MEDIAN_US[$1]}" -v b="${MEDIAN_US[${1}_none]}" -v n="$bytes_passes" \
        'BEGIN { printf "%.3f", (a - b) * 1000 / (n * 65536) }'
}
qevos_store_ns=$(per_byte_ns qevos_stores)
native_store_ns=$(per_byte_ns native_stores)
qemu_store_ns=$(per_byte_ns qemu_stores)
row "64 MiB of byte stores, 64 KiB a pass (median of 7):" "" ""
row "  qevos, stores" "$qevos_store_ns" ns/store
row "  qevos, the same loop doing loads" "$(per_byte_ns qevos_loads)" ns/load
row "  qevos stores / loads" "$(ratio "$qevos_store_ns" "$(per_byte_ns qevos_loads)")" ratio \
    "at most 2"
row "  host C library build, native" "${native_store_ns:-n/a}" ns/store
row "  host C library build, qemu-user" "${qemu_store_ns:-n/a}" ns/store
row "  qevos / native" "$(ratio "$qevos_store_ns" "$native_store_ns")" ratio
row "  qevos / qemu-user" "$(ratio "$qevos_store_ns" "$qemu_store_ns")" ratio
