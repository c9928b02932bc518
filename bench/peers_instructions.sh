# Instructions a call of the library's benchmarked functions, beside the host C
# library's for the same calls in a 32-bit static build of the same program, counted
# by valgrind: (N calls - none) / N for both.
host_instructions() {
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 \
        >/dev/null | awk '/I +refs:/ { gsub(",", "", $NF); print $NF }'
}
# host_per_call N PROGRAM ARGS...: like per_call, for a peer under valgrind.
host_per_call() {
    local n=$1 program=$2
    shift 2
    local with without
    with=$(host_instructions "$program" "$n" "$@")
    without=$(host_instructions "$program" 0 "$@")
    [ -n "$with" ] && [ -n "$without" ] || return 0
    awk -v a="$with" -v b="$without" -v n="$n" 'BEGIN { printf "%.2f", (a - b) / n }'
}
# beside LABEL N BENCH ARGS...: the image's count, the host library's, their ratio.
beside() {
    local label=$1 n=$2 bench=$3
    shift 3
    local ours theirs
    ours=$(per_call "$n" "$BENCH_IMAGES/$bench" "$@")
    theirs=$(command -v valgrind >/dev/null && host_per_call "$n" "$PEERS/$bench" "$@")
    row "$label" "$ours" instr/call
    row "  host C library, 32-bit static" "${theirs:-n/a}" instr/call
    row "  qevos / host C library" "$(ratio "$ours" "$theirs")" ratio
}
beside 'snprintf(buf, 256, "%d %5s %x|%-8u|%.3d", ...)' 1000 snprintf_bench
beside 'sscanf("  -42 17 ff", "%d %u %x", ...)' 1000 scanf_bench
beside 'strtod("3.14159e2", &end)' 1000 numbers_bench strtod
beside "strlen of a 1,000-byte string" 1000 string_bench strlen
beside "memcpy of 4,096 bytes" 250 string_bench memcpy
beside "malloc(24) from the start of the arena" 10000 heap_bench start
beside 'strfromd(buf, 32, "%.17g", v), eight values' 1000 math_bench strfromd
beside "sin(v), eight values from 2.5e-8 to 6e23" 1000 math_bench sin
