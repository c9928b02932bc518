#!/usr/bin/env bash
# make run: the default desktop, unpaint run on it, and the desktop again, with the
# line that changed marked. The desktop file stays in the build directory, so the
# commands printed at the end can be typed again as they stand.
set -euo pipefail
BUILD=${1:-build}
build=$(cd "$BUILD" && pwd)
qevos="$build/bin/qevos"
unpaint="$build/image/unpaint"
mkdir -p "$build/demo"
desktop="$build/demo/desktop.json"
"$qevos" desktop init --force "$desktop" >/dev/null
before=$("$qevos" desktop show "$desktop")
echo "The desktop before (the focused tile has a background):"
printf '%s\n' "$before"
echo
printf '$ %q run --desktop %q %q\n' "$qevos" "$desktop" "$unpaint"
status=0
# unpaint ends at once; the time-out only keeps a broken build from hanging the demo.
"$qevos" run --timeout 10 --desktop "$desktop" "$unpaint" || status=$?
echo "exit status $status"
echo
echo "The desktop after (the focused tile's background is cleared):"
after=$("$qevos" desktop show "$desktop")
# Line by line against the drawing before, by what the lines say: a tile may narrow
# with its text, which changes the lines of its frame but says nothing new.
words() { sed 's/[─│┌┐└┘═║╔╗╚╝]//g; s/  */ /g; s/^ //; s/ $//' <<<"$1"; }
paste -d '\n' <(printf '%s\n' "$before") <(printf '%s\n' "$after") |
    while IFS= read -r old && IFS= read -r new; do
        if [ "$(words "$old")" != "$(words "$new")" ]; then
            printf '%s   <- changed\n' "$new"
        else
            printf '%s\n' "$new"
        fi
    done
echo
echo "To run it again, or on a desktop of your own:"
printf '  %q desktop init --force %q\n' "$qevos" "$desktop"
printf '  %q run --desktop %q %q\n' "$qevos" "$desktop" "$unpaint"
printf '  %q desktop show %q\n' "$qevos" "$desktop"
