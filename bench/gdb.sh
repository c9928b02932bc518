# Running under the debugger: instructions per second of an image that gdb has
# attached to (qevos run --gdb) and let continue, as a ratio to a plain run of the
# same image; also with a breakpoint set that is never hit. Each rate is that of the
# work alone: a run of N calls less a run of none, in time and in instructions, so
# that neither the start of a run nor gdb's own start counts. The debugged runs are
# timed by gdb from its `continue` to the image's exit, the plain runs whole. The kinds
# of run alternate, and each time is the median of its runs. Sourced by bench/run.sh.
gdb_image="$BENCH_IMAGES/string_bench"
gdb_calls=30000
gdb_runs=7

# gdb_continue_ms CALLS [GDB_COMMAND...]: wall time in milliseconds from gdb's
# `continue` to the end of the image, after the commands.
gdb_continue_ms() {
    local calls=$1 err port="" qevos
    shift
    err=$(mktemp)
    "$QEVOS" run --gdb=127.0.0.1:0 "$gdb_image" "$calls" strcmp >/dev/null 2>"$err" &
    qevos=$!
    for _ in $(seq 200); do
        port=$(sed -n 's/^qevos: gdb: listening on 127\.0\.0\.1:\([0-9]*\): .*/\1/p' "$err")
        [ -n "$port" ] && break
        sleep 0.05
    done
    local cmds=()
    for c in "$@"; do cmds+=(-ex "$c"); done
    timeout 120 gdb -batch -nx -ex "target remote 127.0.0.1:$port" "${cmds[@]}" \
        -ex 'python import time; start = time.monotonic()' -ex continue \
        -ex 'python print("elapsed %.3f" % ((time.monotonic() - start) * 1000))' 2>&1 |
        sed -n 's/^elapsed //p'
    wait "$qevos"
    rm -f "$err"
}

gdb_median() {
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

if ! command -v gdb >/dev/null; then
    row "instructions per second under --gdb" "no gdb" ""
else
    gdb_work=$(awk -v a="$(instructions "$gdb_image" "$gdb_calls" strcmp)" \
        -v b="$(instructions "$gdb_image" 0 strcmp)" 'BEGIN { print a - b }')
    plain=() plain0=() attached=() attached0=() broken=() broken0=()
    for ((k = 0; k < gdb_runs; k++)); do
        plain+=("$(median_ms 1 "$QEVOS" run "$gdb_image" "$gdb_calls" strcmp)")
        plain0+=("$(median_ms 1 "$QEVOS" run "$gdb_image" 0 strcmp)")
        attached+=("$(gdb_continue_ms "$gdb_calls")")
        attached0+=("$(gdb_continue_ms 0)")
        broken+=("$(gdb_continue_ms "$gdb_calls" 'break *$pc')")
        broken0+=("$(gdb_continue_ms 0 'break *$pc')")
    done
    # Milliseconds of the work alone: the median of N calls less that of none.
    gdb_work_ms() { awk -v a="$(gdb_median "${!1}")" -v b="$(gdb_median "${!2}")" 'BEGIN { print a - b }'; }
    plain_ms=$(gdb_work_ms 'plain[@]' 'plain0[@]')
    attached_ms=$(gdb_work_ms 'attached[@]' 'attached0[@]')
    break_ms=$(gdb_work_ms 'broken[@]' 'broken0[@]')
    gdb_rate() { awk -v n="$gdb_work" -v ms="$1" 'BEGIN { printf "%.1f", n / (ms / 1000) / 1e6 }'; }
    row "string_bench $gdb_calls strcmp, plain run (median of $gdb_runs)" "$(gdb_rate "$plain_ms")" "M instr/s"
    row "  under --gdb, gdb attached and continuing" "$(gdb_rate "$attached_ms")" "M instr/s"
    row "  ratio to the plain run" \
        "$(awk -v a="$plain_ms" -v b="$attached_ms" 'BEGIN { printf "%.2f", a / b }')" ""
    row "  with a breakpoint set that is never hit, ratio" \
        "$(awk -v a="$plain_ms" -v b="$break_ms" 'BEGIN { printf "%.2f", a / b }')" ""
fi
