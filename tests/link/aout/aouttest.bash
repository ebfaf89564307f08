# Helpers for the a.out, MiNT and TOS end-to-end scripts (sourced, not a
# test itself): building fixtures, comparing results and running programs
# through the independent loaders under qemu, next to running quarn and
# checking its messages (tests/link/lib/common.bash).

source "$SRCDIR/tests/link/lib/common.bash"

TOOLS="$SRCDIR/tests/tools"
PROG="$SRCDIR/tests/link/aout/prog"
abort=$'.\nAborting.\n'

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

# ab FILE: an a.out fixture from the description on standard input.
ab() { python3 "$TOOLS/aout.py" "$TESTTMP/$1"; }

# dump FILE ORDER: the independent listing of an a.out file.
dump() { python3 "$TOOLS/aoutload.py" dump "$TESTTMP/$1" --order "$2"; }

# hexat FILE OFFSET COUNT: bytes as one hex string.
hexat() { od -An -tx1 -v -j "$2" -N "$3" "$TESTTMP/$1" | tr -d ' \n'; }
