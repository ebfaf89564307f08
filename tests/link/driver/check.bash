# Helpers for the driver's end-to-end scripts (sourced, not a test itself):
# run_quarn and the checks of tests/link/lib/common.bash, and one check of
# what a link leaves behind.

source "$SRCDIR/tests/link/lib/common.bash"

# expect_no_output_files <what>: nothing but the captured streams in $TESTTMP.
expect_no_output_files() {
    local extra
    extra=$(cd "$TESTTMP" && ls -A | grep -v -x -e out -e err -e expected -e 'in.*' || true)
    if [ -n "$extra" ]; then
        fail "$1: left files behind: $extra"
    fi
}
