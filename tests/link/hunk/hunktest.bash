# Helpers for the hunk format's end-to-end scripts (sourced, not a test).
# Inputs are built with tests/tools/hunk.py; load files are checked with the
# independent loader tests/tools/hunkload.py or against exact bytes.

source "$SRCDIR/tests/link/lib/common.bash"

TOOLS="$SRCDIR/tests/tools"

# hb FILE: build a hunk file from the description on standard input.
hb() {
    python3 "$TOOLS/hunk.py" "$TESTTMP/$1"
}

# nb FILE DESCRIPTION: build a nork object.
nb() {
    python3 "$TOOLS/nork.py" -o "$TESTTMP/$1" "$2"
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
