# The profiler: what `qevos run --profile` costs, as instructions per second of a run
# under it against a plain run of the same image (medians of runs taken in turn, so
# that a change in the machine's load falls on both alike), and where the
# instructions of a benchmarked call go, read from a profile.
profile_image="$BENCH_IMAGES/string_bench"
profile_args=(20000 strlen)
profile_out=$(mktemp)

plain_ms=() profiled_ms=()
for ((k = 0; k < 11; k++)); do
    plain_ms+=("$(run_ms "$QEVOS" run "$profile_image" "${profile_args[@]}")")
    profiled_ms+=("$(run_ms "$QEVOS" run --profile="$profile_out" "$profile_image" "${profile_args[@]}")")
done
plain=$(printf '%s\n' "${plain_ms[@]}" | median_of)
profiled=$(printf '%s\n' "${profiled_ms[@]}" | median_of)
n=$(instructions "$profile_image" "${profile_args[@]}")
row "20,000 strlen calls of 1,000 bytes: guest instructions" "$n" instructions
row "  plain run (median of 11, wall)" \
    "$(awk -v n="$n" -v ms="$plain" 'BEGIN { printf "%.1f", n / (ms / 1000) / 1e6 }')" "million/s" \
    "$plain ms"
row "  under --profile (median of 11, taken in turn)" \
    "$(awk -v n="$n" -v ms="$profiled" 'BEGIN { printf "%.1f", n / (ms / 1000) / 1e6 }')" "million/s" \
    "$profiled ms"
row "  rate under --profile / plain rate" \
    "$(awk -v a="$plain" -v b="$profiled" 'BEGIN { printf "%.3f", a / b }')" ratio

# Where a stream print's instructions go: the functions that executed most of them
# (their own instructions, not those of what they called), each with its share of the
# run, from the annotator's table.
"$QEVOS" run --profile="$profile_out" "$BENCH_IMAGES/fprintf_bench" 1000 >/dev/null 2>&1
if command -v callgrind_annotate >/dev/null; then
    callgrind_annotate --threshold=100 "$profile_out" 2>/dev/null |
        awk '/file:function/ { table = 1; next }
             table && /%\)/ && shown < 5 {
                 line = $0
                 match(line, /[0-9.]+%/); share = substr(line, RSTART, RLENGTH - 1)
                 sub(/^.*%\) +/, "", line); sub(/ \[.*$/, "", line); sub(/^[^:]*:/, "", line)
                 gsub(/\(anonymous namespace\)/, "", line); sub(/\(.*$/, "", line)
                 sub(/^.*::/, "", line)
                 printf "%s %s\n", line, share; shown++ }' |
        while read -r fn share; do
            row "  1,000 fprintf calls, own share of $fn" "$share" "% of run"
        done
fi
rm -f "$profile_out"
