#!/usr/bin/env bash
# GNU ld's own linker-script tests (binutils 2.41's ld-scripts, ld-elf and
# ld-powerpc, read from ../shared/gnu-ld-tests beside the source tree, never
# copied): each is linked by quarn and by GNU ld and must give GNU ld's layout
# and meet its own expectation. Every test gnu_ld_tests.expect lists as
# passing must pass; tests that start to pass are named so the list is updated.
set -euo pipefail
: "${QUARN:?}" "${SRCDIR:?}" "${TESTTMP:?}"
# GNU_LD_TESTS names the directory where the source tree has no ../shared.
tests="${GNU_LD_TESTS:-$SRCDIR/../shared/gnu-ld-tests}"
if [ ! -d "$tests" ]; then
    echo "skipped: $tests is absent"
    exit 77
fi
source "$SRCDIR/tests/link/lib/common.bash"
need python3 i686-linux-gnu-as i686-linux-gnu-ld i686-linux-gnu-gcc powerpc-linux-gnu-as powerpc-linux-gnu-ld
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"

if ! python3 "$SRCDIR/tests/tools/gnu_ld_tests.py" --quarn "$QUARN" --tests "$tests" \
        --work "$TESTTMP" --expect "$SRCDIR/tests/link/script/gnu_ld_tests.expect" -j 2; then
    fail "a test listed as passing in tests/link/script/gnu_ld_tests.expect does not pass"
fi
finish "every GNU ld test listed as passing passes"
