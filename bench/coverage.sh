# Line coverage: what `qevos run --coverage` costs, as instructions per second of a run
# under it against a plain run and a run under --profile of the same image (medians of
# runs taken in turn, so that a change in the machine's load falls on all alike). The
# image sorts with a comparison function built with -g, so that the code run most is
# counted by line.
coverage_image="$BENCH_IMAGES/qsort_bench"
coverage_args=(100000 random)
coverage_out=$(mktemp -d)

plain_ms=() profiled_ms=() covered_ms=()
for ((k = 0; k < 11; k++)); do
    plain_ms+=("$(run_ms "$QEVOS" run "$coverage_image" "${coverage_args[@]}")")
    profiled_ms+=("$(run_ms "$QEVOS" run --profile="$coverage_out/profile" "$coverage_image" \
        "${coverage_args[@]}")")
    rm -f "$coverage_out/info"
    covered_ms+=("$(run_ms "$QEVOS" run --coverage="$coverage_out/info" "$coverage_image" \
        "${coverage_args[@]}")")
done
plain=$(printf '%s\n' "${plain_ms[@]}" | median_of)
profiled=$(printf '%s\n' "${profiled_ms[@]}" | median_of)
covered=$(printf '%s\n' "${covered_ms[@]}" | median_of)
n=$(instructions "$coverage_image" "${coverage_args[@]}")
rate() { awk -v n="$n" -v ms="$1" 'BEGIN { printf "%.1f", n / (ms / 1000) / 1e6 }'; }
row "qsort of 100,000 ints, -g: guest instructions" "$n" instructions
row "  plain run (median of 11, wall)" "$(rate "$plain")" "million/s" "$plain ms"
row "  under --profile (median of 11, taken in turn)" "$(rate "$profiled")" "million/s" \
    "$profiled ms"
row "  under --coverage (median of 11, taken in turn)" "$(rate "$covered")" "million/s" \
    "$covered ms"
row "  rate under --coverage / plain rate" \
    "$(awk -v a="$plain" -v b="$covered" 'BEGIN { printf "%.3f", a / b }')" ratio
row "  rate under --coverage / rate under --profile" \
    "$(awk -v a="$profiled" -v b="$covered" 'BEGIN { printf "%.3f", a / b }')" ratio
rm -rf "$coverage_out"
