# qsort of 10,000 ints: comparisons per element, and guest instructions per element
# of the sort alone (the comparison function's included), from the difference of a
# run that sorts and one that only lays the array out. Sourced by bench/run.sh.
sort_image="$BENCH_IMAGES/qsort_bench"

sort_figures() {
    local order=$1 n=10000 comparisons with without
    comparisons=$("$QEVOS" run "$sort_image" "$n" "$order") || return 1
    with=$(instructions "$sort_image" "$n" "$order") || return 1
    without=$(instructions "$sort_image" "$n" "$order" fill) || return 1
    row "qsort of 10,000 $order ints: comparisons" \
        "$(awk -v c="$comparisons" -v n="$n" 'BEGIN { printf "%.2f", c / n }')" cmp/element \
        "log2 n is 13.3"
    row "qsort of 10,000 $order ints: instructions" \
        "$(awk -v a="$with" -v b="$without" -v n="$n" 'BEGIN { printf "%.1f", (a - b) / n }')" \
        instr/element
}

sort_figures random
sort_figures sorted
