#!/usr/bin/env bash
# The demo's Atari example keeps working: the TOS program with the Linux
# layer prints its two lines under qemu like GNU ld's link (the demo fails
# otherwise), and the GEMDOS program has the flags and data relocations
# the demo shows.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
export QUARN
(cd "$SRCDIR/examples/atari" && bash ./demo.sh) >"$TESTTMP/atari.out" 2>&1 || { cat "$TESTTMP/atari.out"; die "Atari demo"; }
grep -qx 'Hello from an Atari TOS program,' "$TESTTMP/atari.out" || die "no greeting: $(cat "$TESTTMP/atari.out")"
grep -qx 'exit status 2' "$TESTTMP/atari.out" || die "exit status: $(cat "$TESTTMP/atari.out")"
grep -qx 'flags 0x1' "$TESTTMP/atari.out" || die "-tos-fastload flag: $(cat "$TESTTMP/atari.out")"
tail -1 "$TESTTMP/atari.out" | grep 'prints the same' >/dev/null || die "GNU ld comparison: $(tail -1 "$TESTTMP/atari.out")"
echo OK
