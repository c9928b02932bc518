# The contract check: wall time of library-heavy runs under `qevos run --check`
# against plain runs of the same image (medians of runs taken in turn, so that a change
# in the machine's load falls on both alike; the goal is at most 1.25 times). The
# stream formatter's run makes 20,000 fprintf calls, each watched at two entry points;
# the heap's makes 30,000 malloc calls, each watched at its entry and its return.
# Sourced by bench/run.sh.
check_runs=11
check_fprintf_plain() { "$QEVOS" run "$BENCH_IMAGES/fprintf_bench" 20000; }
check_fprintf_checked() { "$QEVOS" run --check "$BENCH_IMAGES/fprintf_bench" 20000; }
check_heap_plain() { "$QEVOS" run "$BENCH_IMAGES/heap_bench" 30000 start; }
check_heap_checked() { "$QEVOS" run --check "$BENCH_IMAGES/heap_bench" 30000 start; }
alternate "$check_runs" /dev/null check_fprintf_plain check_fprintf_checked check_heap_plain \
    check_heap_checked
for workload in fprintf heap; do
    plain=${MEDIAN_US[check_${workload}_plain]}
    checked=${MEDIAN_US[check_${workload}_checked]}
    case $workload in
        fprintf) what="20,000 fprintf calls" ;;
        heap) what="30,000 malloc calls" ;;
    esac
    row "$what: plain run (median of $check_runs, wall)" \
        "$(awk -v us="$plain" 'BEGIN { printf "%.2f", us / 1000 }')" ms
    row "  under --check (taken in turn)" \
        "$(awk -v us="$checked" 'BEGIN { printf "%.2f", us / 1000 }')" ms
    row "  --check / plain" "$(ratio "$checked" "$plain")" ratio "at most 1.25"
done
