#!/usr/bin/env bash
# An output section that a script fills with code and data on purpose is
# not warned about (warning 22); sections that meet by name without a
# script still are.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
cat > a.s <<'S'
    .text
start: moveq #1,%d0
    rts
    .data
val: .long start
S
m68k-linux-gnu-as -o a.o a.s
cat > rom.ld <<'L'
SECTIONS {
  bin 0x1000 : { *(.text) *(.data) }
}
L
"$QUARN" -b rawbin1 -T rom.ld -o rom.bin a.o 2> err.txt
if grep -q 'Warning 22' err.txt; then echo "unexpected warning:"; cat err.txt; exit 1; fi
# 4 code bytes, then the data long holding the address of start.
got=$(od -An -tx1 rom.bin | tr -d ' \n')
[ "$got" = "70014e7500001000" ] || { echo "image: $got"; exit 1; }
echo "all checks passed"
