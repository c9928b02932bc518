# The full math sweep: a million cases per function (its edge values, then random
# arguments), the worst error in ulps against MPFR, and how many results differ
# from what the standard fixes (0 expected). MATH_CASES sets the count.
math_cases=${MATH_CASES:-1000000}
math_image="$BUILD/tests/image/math_driven"
if [ -x "$BUILD/bin/math_ulp" ]; then
    for math_fn in fabs floor ceil trunc round fmod modf frexp ldexp sqrt cbrt hypot exp exp2 \
        log log2 log10 pow sin cos tan asin acos atan atan2 sinh cosh tanh; do
        read -r math_worst math_seen math_wrong < <("$QEVOS" run "$math_image" "$math_fn" "$math_cases" 7 |
            "$BUILD/bin/math_ulp" "$math_fn" "$math_cases" 7)
        row "$math_fn: worst error over $math_seen cases" "$math_worst" ulp "$math_wrong differ from the fixed results"
    done
fi
