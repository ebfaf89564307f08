# Helpers for the a.out, MiNT and TOS end-to-end scripts (sourced, not a
# test itself): running quarn, checking its messages, building fixtures,
# and running programs through the independent loaders under qemu.

: "${QUARN:?QUARN must name the built quarn binary}"
: "${SRCDIR:?SRCDIR must name the source tree}"
: "${TESTTMP:?TESTTMP must name a scratch directory}"

TOOLS="$SRCDIR/tests/tools"
PROG="$SRCDIR/tests/link/aout/prog"
failures=0
abort=$'.\nAborting.\n'

need() {
    for t in "$@"; do
        command -v "$t" >/dev/null || { echo "FAIL: $t is missing (install it, see tests/deps.txt)"; exit 1; }
    done
}

run_quarn() {
    set +e
    (cd "$TESTTMP" && "$QUARN" "$@") >"$TESTTMP/out" 2>"$TESTTMP/err" </dev/null
    status=$?
    set -e
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expect_status() {
    if [ "$status" -ne "$2" ]; then
        fail "$1: exit status $status, expected $2"
        sed 's/^/    /' "$TESTTMP/err" | head -20
    fi
}

# expect_err WHAT TEXT: standard error is exactly TEXT.
expect_err() {
    printf '%s' "$2" >"$TESTTMP/expected"
    if ! cmp -s "$TESTTMP/expected" "$TESTTMP/err"; then
        fail "$1: standard error differs (- expected, + actual):"
        diff -u "$TESTTMP/expected" "$TESTTMP/err" | tail -n +3 || true
    fi
}

# expect_err_has WHAT TEXT: one line of standard error is TEXT.
expect_err_has() {
    if ! grep -qxF -- "$2" "$TESTTMP/err"; then
        fail "$1: standard error lacks the line: $2"
        sed 's/^/    /' "$TESTTMP/err" | head -20
    fi
}

# expect_same WHAT EXPECTED-FILE ACTUAL-FILE
expect_same() {
    if ! cmp -s "$2" "$3"; then
        fail "$1: $3 differs from $2:"
        diff -u "$2" "$3" | tail -n +3 | head -40 || true
    fi
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    if [ "$2" != "$3" ]; then
        fail "$1: expected '$2', got '$3'"
    fi
}

no_file() {
    if [ -e "$TESTTMP/$2" ]; then
        fail "$1: $2 was written"
    fi
}

# ab FILE: an a.out fixture from the description on standard input.
ab() { python3 "$TOOLS/aout.py" "$TESTTMP/$1"; }

# dump FILE ORDER: the independent listing of an a.out file.
dump() { python3 "$TOOLS/aoutload.py" dump "$TESTTMP/$1" --order "$2"; }

# hexat FILE OFFSET COUNT: bytes as one hex string.
hexat() { od -An -tx1 -v -j "$2" -N "$3" "$TESTTMP/$1" | tr -d ' \n'; }

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}
