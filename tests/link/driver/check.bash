# Helpers for the driver's end-to-end scripts (sourced, not a test itself).
# run_quarn runs the built binary in $TESTTMP and keeps its exit status,
# standard output and standard error for the checks below.

: "${QUARN:?QUARN must name the built quarn binary}"
: "${TESTTMP:?TESTTMP must name a scratch directory}"

failures=0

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

# expect_status <what> <status>
expect_status() {
    if [ "$status" -ne "$2" ]; then
        fail "$1: exit status $status, expected $2"
    fi
}

# expect_text <what> <out|err> <expected text>: the whole stream, exactly.
expect_text() {
    local what=$1 stream=$2
    printf '%s' "$3" >"$TESTTMP/expected"
    if ! cmp -s "$TESTTMP/expected" "$TESTTMP/$stream"; then
        fail "$what: standard $([ "$stream" = out ] && echo output || echo error) differs (- expected, + actual):"
        diff -u "$TESTTMP/expected" "$TESTTMP/$stream" | tail -n +3 || true
    fi
}

# expect_no_output_files <what>: nothing but the captured streams in $TESTTMP.
expect_no_output_files() {
    local extra
    extra=$(cd "$TESTTMP" && ls -A | grep -v -x -e out -e err -e expected -e 'in.*' || true)
    if [ -n "$extra" ]; then
        fail "$1: left files behind: $extra"
    fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}
