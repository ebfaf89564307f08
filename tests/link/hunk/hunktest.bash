# Helpers for the hunk format's end-to-end scripts (sourced, not a test).
# Inputs are built with tests/tools/hunk.py; load files are checked with the
# independent loader tests/tools/hunkload.py or against exact bytes.

: "${QUARN:?QUARN must name the built quarn binary}"
: "${SRCDIR:?SRCDIR must name the source tree}"
: "${TESTTMP:?TESTTMP must name a scratch directory}"

TOOLS="$SRCDIR/tests/tools"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# hb FILE: build a hunk file from the description on standard input.
hb() {
    python3 "$TOOLS/hunk.py" "$TESTTMP/$1"
}

# nb FILE DESCRIPTION: build a nork object.
nb() {
    python3 "$TOOLS/nork.py" -o "$TESTTMP/$1" "$2"
}

# run_quarn ARGS...: run in $TESTTMP; keeps status, out and err.
run_quarn() {
    set +e
    (cd "$TESTTMP" && "$QUARN" "$@") >"$TESTTMP/out" 2>"$TESTTMP/err" </dev/null
    status=$?
    set -e
}

# link_ok WHAT ARGS...: the link must succeed without any message.
link_ok() {
    local what=$1
    shift
    run_quarn "$@"
    if [ "$status" -ne 0 ] || [ -s "$TESTTMP/err" ]; then
        fail "$what: quarn $* exited $status with:"
        cat "$TESTTMP/err"
        return 1
    fi
}

# expect_status WHAT STATUS
expect_status() {
    [ "$status" -eq "$2" ] || fail "$1: exit status $status, expected $2"
}

# expect_err WHAT TEXT: standard error is exactly TEXT.
expect_err() {
    printf '%s' "$2" >"$TESTTMP/expected"
    if ! cmp -s "$TESTTMP/expected" "$TESTTMP/err"; then
        fail "$1: standard error differs (- expected, + actual):"
        diff -u "$TESTTMP/expected" "$TESTTMP/err" | tail -n +3 || true
    fi
}

# expect_err_has WHAT TEXT: standard error contains the line TEXT.
expect_err_has() {
    grep -qxF -- "$2" "$TESTTMP/err" || { fail "$1: no line '$2' in standard error:"; cat "$TESTTMP/err"; }
}

# same_bytes WHAT ACTUAL EXPECTED: two files in $TESTTMP are identical;
# otherwise their longwords are shown side by side.
same_bytes() {
    if ! cmp -s "$TESTTMP/$2" "$TESTTMP/$3"; then
        fail "$1: $2 differs from $3 (- expected, + actual):"
        diff -u <(python3 "$TOOLS/hunk.py" --dump "$TESTTMP/$3") \
                <(python3 "$TOOLS/hunk.py" --dump "$TESTTMP/$2") | tail -n +3 | head -40 || true
    fi
}

# expect_bytes WHAT FILE: FILE equals the hunk description on stdin.
expect_bytes() {
    python3 "$TOOLS/hunk.py" "$TESTTMP/expected.bin"
    same_bytes "$1" "$2" expected.bin
}

# expect_image WHAT FILE: the loader's image of load file FILE (hunks at
# 0x10008, 0x10010+...) equals the text on stdin, line by line.
expect_image() {
    local what=$1 file=$2
    cat >"$TESTTMP/expected.img"
    if ! python3 "$TOOLS/hunkload.py" "$TESTTMP/$file" >"$TESTTMP/actual.img" 2>"$TESTTMP/load.err"; then
        fail "$what: the loader refused $file: $(cat "$TESTTMP/load.err")"
        return
    fi
    if ! cmp -s "$TESTTMP/expected.img" "$TESTTMP/actual.img"; then
        fail "$what: memory image of $file differs (- expected, + actual):"
        diff -u "$TESTTMP/expected.img" "$TESTTMP/actual.img" | tail -n +3 || true
    fi
}

# no_file WHAT FILE: FILE was not written.
no_file() {
    [ ! -e "$TESTTMP/$2" ] || fail "$1: $2 was written"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}
