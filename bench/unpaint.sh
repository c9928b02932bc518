# The command's image: its size on disk and of each loadable segment, and the cost
# of a whole run. Sourced by bench/run.sh.
unpaint="$BUILD/image/unpaint"

row "unpaint image on disk" "$(stat -c %s "$unpaint")" bytes "at most 25,300"
# Each segment begins on a page of its own, in the file as in memory: the bytes
# between the end of one and the start of the next (and after the headers in the
# first page) are padding.
names=("code" "read-only data" "read-write data")
k=0
padding=0
# The ELF header and the program headers.
end=$(readelf -hW "$unpaint" | awk -F: '/Size of this header|Number of program headers/ { n[++k] = $2 + 0 } END { print n[1] + 32 * n[2] }')
while read -r offset filesz memsz; do
    row "  ${names[k]:-segment $k}: file / memory" "$((filesz)) / $((memsz))" bytes
    padding=$((padding + offset - end))
    end=$((offset + filesz))
    if ((k == 0)); then code_left=$((4096 - filesz % 4096)); fi
    k=$((k + 1))
done < <(readelf -lW "$unpaint" | awk '$1 == "LOAD" { print $2, $5, $6 }')
row "  padding that keeps the segments on pages" "$padding" bytes
row "  code bytes that still fit before the image grows a page" "$code_left" bytes
row "qevos run unpaint, end to end (median of 21, wall)" \
    "$(median_ms 21 "$QEVOS" run "$unpaint")" ms "under 10"
row "guest instructions of that run" "$(instructions "$unpaint")" instructions
