# The stream formatter, in guest instructions: (N calls - none) / N over the arguments
# i, "abc", i * 7, i, i & 7 for i = 0 ... 999, onto a memory stream (its growth
# included). Every literal character and fill space is a write of its own, and %-8u
# is not a conversion here: it is echoed as %- and the text 8u. Sourced by bench/run.sh.
row 'fprintf(memstream, "%d %5s %x|%-8u|%.3d", ...), i < 1000' \
    "$(per_call 1000 "$BENCH_IMAGES/fprintf_bench")" instr/call
