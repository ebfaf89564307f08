# What every end-to-end script may use (sourced by the family helpers and
# by scripts; not a test itself: tests are *.sh files outside this folder).
# A failed check is reported in one of two ways:
#   fail MESSAGE   counts it and goes on; finish reports the count at the end
#   die MESSAGE    stops the script at once
# The checks below count (they call fail).

: "${QUARN:?QUARN must name the built quarn binary}"
: "${SRCDIR:?SRCDIR must name the source tree}"
: "${TESTTMP:?TESTTMP must name a scratch directory}"

failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

die() {
    echo "FAIL: $*"
    exit 1
}

# finish [MESSAGE]: the end of a script that counts its failures: their
# number and exit status 1 if there were any, otherwise MESSAGE.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "${1:-all checks passed}"
}

# A script that counted a failure never ends with status 0, even when it
# stops before finish.
trap '[ "$failures" -eq 0 ] || exit 1' EXIT

# need TOOL...: stops unless every TOOL is installed.
need() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null || die "$t is missing (install it, see tests/deps.txt)"
    done
}

# run_quarn ARGS...: runs quarn in $TESTTMP without standard input; keeps
# the exit status in $status, standard output and error in $TESTTMP/out
# and $TESTTMP/err.
run_quarn() {
    set +e
    (cd "$TESTTMP" && "$QUARN" "$@") >"$TESTTMP/out" 2>"$TESTTMP/err" </dev/null
    status=$?
    set -e
}

# show_err: standard error of the last run, indented, below a failure.
show_err() {
    if [ -f "$TESTTMP/err" ]; then
        sed 's/^/    /' "$TESTTMP/err"
    fi
}

# expect_status WHAT STATUS: the last run exited with STATUS.
expect_status() {
    [ "$status" -eq "$2" ] && return
    fail "$1: exit status $status, expected $2"
    show_err
}

# expect_text WHAT FILE TEXT: FILE of $TESTTMP (out, err or another) holds
# exactly TEXT.
expect_text() {
    local what=$1 file=$2 name=$2
    case $file in
        out) name="standard output" ;;
        err) name="standard error" ;;
    esac
    printf '%s' "$3" >"$TESTTMP/expected"
    if ! cmp -s "$TESTTMP/expected" "$TESTTMP/$file"; then
        fail "$what: $name differs (- expected, + actual):"
        diff -u "$TESTTMP/expected" "$TESTTMP/$file" | tail -n +3 || true
    fi
}

# expect_err WHAT TEXT: standard error is exactly TEXT.
expect_err() {
    expect_text "$1" err "$2"
}

# expect_err_has WHAT TEXT: one line of standard error is TEXT.
expect_err_has() {
    if ! grep -qxF -- "$2" "$TESTTMP/err"; then
        fail "$1: no line '$2' in standard error:"
        show_err
    fi
}

# no_file WHAT FILE: FILE of $TESTTMP was not written.
no_file() {
    [ ! -e "$TESTTMP/$2" ] || fail "$1: $2 was written"
}

# peak_rss ARGS...: runs quarn with ARGS in the current directory, its
# standard output and error in ./err; prints its peak resident size in KB
# and exits with its status.
peak_rss() {
    python3 -c '
import os, sys
pid = os.fork()
if pid == 0:
    fd = os.open("err", os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    os.dup2(fd, 1); os.dup2(fd, 2)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
print(usage.ru_maxrss)
sys.exit(os.waitstatus_to_exitcode(status))' "$QUARN" "$@"
}
