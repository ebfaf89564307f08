#!/usr/bin/env bash
# The demo's raw-format examples keep working: the ROM image equals GNU ld's
# (its demo fails otherwise), and the Commodore 64 program prints its message
# when started the way BASIC's RUN starts it.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"
fail() { echo "FAIL: $*"; exit 1; }
export QUARN
(cd "$SRCDIR/examples/rom" && bash ./demo.sh) > "$TESTTMP/rom.out" || { cat "$TESTTMP/rom.out"; fail "ROM demo"; }
grep -q 'GNU ld makes the same image' "$TESTTMP/rom.out" || fail "ROM demo: $(cat "$TESTTMP/rom.out")"
(cd "$SRCDIR/examples/cbm" && bash ./demo.sh) > "$TESTTMP/cbm.out" || { cat "$TESTTMP/cbm.out"; fail "C64 demo"; }
[ "$(tail -1 "$TESTTMP/cbm.out")" = "HELLO, WORLD!" ] || fail "C64 program printed: $(cat "$TESTTMP/cbm.out")"
echo OK
