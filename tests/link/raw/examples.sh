#!/usr/bin/env bash
# The demo's raw-format examples keep working: the ROM image equals GNU ld's
# (its demo fails otherwise), and the Commodore 64 program prints its message
# when started the way BASIC's RUN starts it, and the Cortex-M firmware runs
# on qemu's LM3S6965EVB and is GNU ld's flash image.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
export QUARN
(cd "$SRCDIR/examples/rom" && bash ./demo.sh) > "$TESTTMP/rom.out" || { cat "$TESTTMP/rom.out"; die "ROM demo"; }
grep -q 'GNU ld makes the same image' "$TESTTMP/rom.out" || die "ROM demo: $(cat "$TESTTMP/rom.out")"
(cd "$SRCDIR/examples/cbm" && bash ./demo.sh) > "$TESTTMP/cbm.out" || { cat "$TESTTMP/cbm.out"; die "C64 demo"; }
[ "$(tail -1 "$TESTTMP/cbm.out")" = "HELLO, WORLD!" ] || die "C64 program printed: $(cat "$TESTTMP/cbm.out")"
(cd "$SRCDIR/examples/cortexm" && bash ./demo.sh) > "$TESTTMP/cortexm.out" || { cat "$TESTTMP/cortexm.out"; die "Cortex-M demo"; }
grep -qxF 'counter: 42' "$TESTTMP/cortexm.out" || die "Cortex-M firmware printed: $(cat "$TESTTMP/cortexm.out")"
grep -q 'make the same flash image' "$TESTTMP/cortexm.out" || die "Cortex-M demo: $(cat "$TESTTMP/cortexm.out")"
echo OK
