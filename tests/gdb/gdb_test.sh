#!/usr/bin/env bash
# Debugging sessions as a developer has them: the machine's gdb in batch mode against
# `qevos run --gdb` on a free port, each checked by what gdb printed and how the run
# ended. Usage: gdb_test.sh QEVOS IMAGE (the image is tests/gdb/debuggee.c).
set -uo pipefail
QEVOS=$1
IMAGE=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0

fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}

# session NAME MODE INTERRUPT GDB_COMMAND...: the image runs MODE under --gdb, gdb
# connects and runs the commands; with INTERRUPT (1; 0 for none) gdb is sent SIGINT,
# as Ctrl-C in its terminal would, once the image says that it spins.
# The options in $run_options go to `qevos run`. Leaves gdb's output in $work/NAME.gdb,
# the image's in NAME.out and NAME.err, and qevos's exit status in $status.
run_options=()
session() {
    local name=$1 mode=$2 interrupt=$3
    shift 3
    timeout 60 "$QEVOS" run "${run_options[@]}" --gdb=127.0.0.1:0 "$IMAGE" "$mode" \
        >"$work/$name.out" 2>"$work/$name.err" &
    local qevos=$! port=""
    for _ in $(seq 200); do
        port=$(sed -n 's/^qevos: gdb: listening on 127\.0\.0\.1:\([0-9]*\): .*/\1/p' \
            "$work/$name.err")
        [ -n "$port" ] && break
        sleep 0.05
    done
    if [ -z "$port" ]; then
        fail "$name: qevos did not say where it listens: $(cat "$work/$name.err")"
        kill "$qevos" 2>/dev/null
        wait "$qevos"
        status=-1
        return
    fi
    local args=()
    for c in "$@"; do args+=(-ex "$c"); done
    # --foreground: a SIGINT for gdb reaches it once, not also through timeout's own group.
    timeout --foreground 60 gdb -batch -nx "$IMAGE" -ex "target remote 127.0.0.1:$port" "${args[@]}" \
        >"$work/$name.gdb" 2>&1 &
    local gdb=$!
    if [ "$interrupt" != 0 ]; then
        for _ in $(seq 400); do
            [ -d "$work/root/spinning" ] && break
            sleep 0.05
        done
        kill -INT "$gdb"
    fi
    wait "$gdb"
    wait "$qevos"
    status=$?
}

# expect NAME TEXT...: gdb's output of session NAME has each TEXT (an extended regex);
# the output is shown once when any is missing.
expect() {
    local name=$1 missing=0
    shift
    for pattern in "$@"; do
        if grep -qE -- "$pattern" "$work/$name.gdb"; then
            passed=$((passed + 1))
        else
            fail "$name: gdb did not print /$pattern/"
            missing=1
        fi
    done
    [ "$missing" = 0 ] || sed 's/^/    /' "$work/$name.gdb"
}

# line TEXT: the number of the debuggee's line that has TEXT.
line() {
    grep -nF -- "$1" "$(dirname "$0")/debuggee.c" | head -1 | cut -d: -f1
}

expect_status() {
    if [ "$status" = "$2" ]; then
        passed=$((passed + 1))
    else
        fail "$1: qevos exited with $status, not $2: $(cat "$work/$1.err")"
    fi
}

# A breakpoint by name, the stack, a variable, unmapped memory, a line step, a write
# watchpoint hit twice with its old and new values, then detach: the image runs on
# to its end and its status is the run's.
session sum sum 0 'break square' 'continue' 'backtrace' 'print counter' 'x/x 0' 'next' \
    'delete' 'watch counter' 'continue' 'continue' 'rwatch counter' \
    'delete 2' 'continue' 'delete' 'detach'
expect sum "Breakpoint 1, square \\(x=1\\) at .*debuggee.c:$(line 'int square(')" \
    "#1  0x[0-9a-f]+ in add_up \\(n=4\\) at .*debuggee.c:$(line 'total += square')" \
    "#2  0x[0-9a-f]+ in main \\(argc=2, argv=0x[0-9a-f]+\\) at .*debuggee.c:$(line '= add_up(')" \
    '^\$1 = 0$' 'Cannot access memory at address 0x0' \
    "^$(line 'counter = total')[[:space:]]+counter = total;" \
    'Hardware watchpoint 2: counter' 'Old value = 0' 'New value = 1' 'Old value = 1' \
    'New value = 5' 'Hardware read watchpoint 3: counter' 'Value = 30' \
    '\[Inferior 1 \(Remote target\) detached\]'
expect_status sum 0
grep -qx 'total 30' "$work/sum.out" || fail "sum: the image did not finish after detach"

# A divide error stops at the dividing instruction with SIGFPE, inside the function
# that divides; continuing lets the fault end the run as it would without gdb.
session divide divide 0 'continue' 'backtrace' 'x/i $pc' 'continue'
expect divide 'Program received signal SIGFPE' \
    "in divide \\(a=7, b=0\\) at .*debuggee.c:$(line 'return a / b')" \
    '#1  0x[0-9a-f]+ in main ' '=> 0x[0-9a-f]+ <divide\+[0-9]+>:[[:space:]]+idiv' \
    'Program terminated with signal SIGFPE'
expect_status divide 136

# Other faults stop with their own signals where they happened: an invalid
# instruction, and a call through a null pointer (a fetch from unmapped memory).
session invalid invalid 0 'continue' 'x/i $pc' 'continue'
expect invalid 'Program received signal SIGILL' 'in main \(argc=2, argv=0x[0-9a-f]+\)' \
    '=> 0x[0-9a-f]+ <main\+[0-9]+>:[[:space:]]+ud2' 'Program terminated with signal SIGILL'
expect_status invalid 132
session null null 0 'continue' 'print $pc' 'continue'
expect null 'Program received signal SIGSEGV' '^\$1 = \(void \(\*\)\(\)\) 0x0$' \
    'Program terminated with signal SIGSEGV'
expect_status null 139
# A read through a wild pointer stops at the reading instruction, not at the start of
# the code around it, with the registers it met.
session wild wild 0 'continue' 'backtrace' 'print e' 'continue'
expect wild 'Program received signal SIGSEGV' \
    "in lookup \\(e=0xdeadbee0, key=5\\) at .*debuggee.c:$(line 'sum += e->value')" \
    "^$(line 'sum += e->value')[[:space:]]+sum \\+= e->value;" \
    '#1  0x[0-9a-f]+ in main ' 'Program terminated with signal SIGSEGV'
expect_status wild 139

# Ctrl-C stops an image that never waits; memory is written where it is mapped and
# nowhere else; kill ends the run.
mkdir "$work/root"
run_options=(--root "$work/root")
session spin spin 1 'continue' 'print spins > 0' 'set var spins = -5' 'print spins' \
    'set var *(int *)4 = 1' 'kill'
run_options=()
expect spin 'Program received signal SIGINT' '^\$1 = 1$' '^\$2 = -5$' \
    'Cannot access memory at address 0x4' '\[Inferior 1 \(Remote target\) killed\]'
expect_status spin 137

# Time held stopped at a breakpoint does not count against the run's time-out.
run_options=(--timeout 1)
session held sum 0 'break add_up' 'continue' 'shell sleep 1.5' 'delete' 'continue'
expect held 'Breakpoint 1, add_up \(n=4\)' '\[Inferior 1 \(Remote target\) exited normally\]'
expect_status held 0
run_options=()

# --gdb-image serves the first process started from an image file of that name: here
# a child, the debuggee put in the root as /child. gdb sees it not started yet, the
# breakpoint set meanwhile holds once it starts, and its exit is reported to gdb
# while the first process runs on to its end, whose status is the run's.
mkdir "$work/family"
cp "$IMAGE" "$work/family/child"
run_options=(--root "$work/family" --gdb-image=child)
session child parent 0 'break square' 'continue' 'backtrace' 'print counter' 'delete' \
    'continue'
expect child "Breakpoint 1, square \\(x=1\\) at .*debuggee.c:$(line 'int square(')" \
    "#2  0x[0-9a-f]+ in main \\(argc=2, argv=0x[0-9a-f]+\\) at .*debuggee.c:$(line '= add_up(')" \
    '^\$1 = 0$' '\[Inferior 1 \(Remote target\) exited normally\]'
expect_status child 0
grep -qx 'child status 0' "$work/child.out" || fail "child: the parent did not see the child end"

# No process of that name ever starts: the run goes on as without gdb, and gdb hears
# how it ended.
run_options=(--gdb-image=nothing)
session none sum 0 'break square' 'continue'
expect none '\[Inferior 1 \(Remote target\) exited normally\]'
expect_status none 0
grep -qx 'total 30' "$work/none.out" || fail "none: the image did not run to its end"
run_options=()

echo "gdb: $passed passed, $failed failed"
[ "$failed" = 0 ]
