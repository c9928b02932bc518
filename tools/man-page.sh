#!/bin/sh
# Writes the manual page of a program from what the program says of itself: its
# --version and --help, and the --help of every command its help lists under
# "Commands:" (and of theirs, down), so the page cannot drift from the program.
#
# The help texts follow one layout, which becomes the page's:
#   usage: PROGRAM ...            the synopsis (more forms indented below it)
#   Heading:                      a section (top level) or a subsection
#     TERM    text                an entry: an option, a command, a variable, a kind;
#             more text           its text continued
#     anything else indented      shown as it stands (examples, JSON)
#   other lines                   running text, in paragraphs parted by blank lines
# A paragraph said once already (each command repeats --help and --version) is left
# out the second time.
#
# Usage: man-page.sh [--name TEXT] [--see-also PAGE,...] PROGRAM OUTPUT
set -eu

usage() {
    echo "usage: man-page.sh [--name TEXT] [--see-also PAGE,...] PROGRAM OUTPUT" >&2
    exit 2
}

name='' see_also=''
while [ $# -gt 0 ]; do
    case $1 in
        --name) [ $# -ge 2 ] || usage; name=$2; shift 2 ;;
        --see-also) [ $# -ge 2 ] || usage; see_also=$2; shift 2 ;;
        -*) usage ;;
        *) break ;;
    esac
done
[ $# -eq 2 ] || usage
program=$1 output=$2
page=${program##*/}

fail() {
    echo "man-page.sh: $*" >&2
    exit 1
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/man-page.XXXXXX") || fail "cannot make a temporary directory"
trap 'rm -rf "$tmp"' EXIT

# sections [WORD...]: a marker line, then the help of PROGRAM WORD..., then the same for
# every command that help lists.
sections() {
    printf '\001section %s\n' "$*"
    "$program" "$@" --help >"$tmp/help" || fail "'$page${*:+ $*} --help' failed"
    cat "$tmp/help"
    commands=$(awk '/^[A-Z][A-Za-z ]*:$/ { listing = ($0 == "Commands:"); next }
                    /^$/ { listing = 0 }
                    listing && /^  [a-z]/ { print $1 }' "$tmp/help")
    for command in $commands; do
        sections "$@" "$command"
    done
}
sections >"$tmp/text"
version=$("$program" --version) || fail "'$page --version' failed"
version=$(printf '%s\n' "$version" | head -n 1)

awk -v page="$page" -v version="$version" -v name="$name" -v see_also="$see_also" '
function esc(s,    out, i, c) {
    out = ""
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\\") c = "\\e"
        else if (c == "-") c = "\\-"
        out = out c
    }
    if (out ~ /^[.\047]/) out = "\\&" out
    return out
}
function emit(line) { body = body line "\n" }
function leave_mode() {
    if (mode == "pre") emit(".fi\n.RE")
    mode = ""
}
# The usage lines of a paragraph, with the command in bold, into the synopsis and, for
# a command of its own, at the head of its section.
function usage_lines(    i, line, key, rest, shown) {
    shown = ""
    for (i = 1; i <= n; i++) {
        line = lines[i]
        sub(/^usage: */, "", line)
        sub(/^ +/, "", line)
        key = line
        rest = substr(line, length(words) + 1)
        if (substr(line, 1, length(words)) != words) rest = ""
        line = "\\fB" esc(substr(line, 1, length(line) - length(rest))) "\\fR" esc(rest)
        if (!(key in in_synopsis)) {
            in_synopsis[key] = 1
            synopsis = synopsis line "\n"
        }
        shown = shown line "\n"
    }
    if (words != page) emit(".PP\n.nf\n" shown ".fi")
}
function heading(text) {
    sub(/:$/, "", text)
    if (words == page) emit(".SH " toupper(esc(text)))
    else emit(".SS " esc(text))
}
function flush(    i, key, line, term, text, gap) {
    if (n == 0) return
    key = ""
    for (i = 1; i <= n; i++) key = key lines[i] "\n"
    if (key in said) { n = 0; return }
    said[key] = 1
    if (lines[1] ~ /^usage: /) { usage_lines(); n = 0; return }
    if (name == "" && words == page) {
        for (i = 1; i <= n && name !~ /\.( |$)/; i++) name = name (i > 1 ? " " : "") lines[i]
        sub(/\.( .*)?$/, "", name)
        name = tolower(substr(name, 1, 1)) substr(name, 2)
    }
    for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^[A-Z][A-Za-z -]*:$/) {
            leave_mode()
            heading(line)
        } else if (line ~ /^  [^ ]/ && (line ~ /^  -/ || line ~ /^  [^ ]+  /)) {
            leave_mode()
            line = substr(line, 3)
            gap = index(line, "  ")
            term = gap ? substr(line, 1, gap - 1) : line
            text = gap ? substr(line, gap) : ""
            sub(/^ +/, "", text)
            emit(".TP\n\\fB" esc(term) "\\fR")
            if (text != "") emit(esc(text))
            mode = "entry"
        } else if (line ~ /^   / && mode == "entry") {
            sub(/^ +/, "", line)
            emit(esc(line))
        } else if (line ~ /^  /) {
            if (mode != "pre") { leave_mode(); emit(".PP\n.RS 2\n.nf"); mode = "pre" }
            emit(esc(substr(line, 3)))
        } else {
            if (mode != "text") { leave_mode(); emit(".PP"); mode = "text" }
            emit(esc(line))
        }
    }
    leave_mode()
    n = 0
}
/^\001section/ {
    flush()
    words = page
    if (length($0) > 9) words = page " " substr($0, 10)
    if (words != page) emit(".SH \"" toupper(esc(words)) "\"")
    else emit(".SH DESCRIPTION")
    next
}
/^$/ { flush(); next }
{ lines[++n] = $0 }
END {
    flush()
    printf ".TH %s 1 \"\" \"%s\" \"User Commands\"\n", toupper(esc(page)), esc(version)
    # No hyphenation: the names of options, services and files must read as they are typed.
    printf ".nh\n"
    printf ".SH NAME\n%s \\- %s\n", esc(page), esc(name)
    printf ".SH SYNOPSIS\n.nf\n%s.fi\n", synopsis
    printf "%s", body
    if (see_also != "") {
        gsub(/,/, ", ", see_also)
        printf ".SH \"SEE ALSO\"\n%s\n", esc(see_also)
    }
}' "$tmp/text" >"$tmp/page" || fail "cannot make the page of $page"
mv "$tmp/page" "$output" || fail "cannot write $output"
