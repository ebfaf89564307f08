#!/usr/bin/env bash
# The demo's AmigaOS examples keep working: the hunk library program pulls
# both library units, loads, runs under qemu-m68k and prints its two lines;
# the C program linked as m68k ELF prints what GNU ld's link prints (its
# demo fails otherwise), and as an AmigaOS load file it keeps one
# system_name, the system layer's, next to the other code of its hunk.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
export QUARN

(cd "$SRCDIR/examples/amiga" && bash ./demo.sh) >"$TESTTMP/amiga.out" 2>&1 ||
    { cat "$TESTTMP/amiga.out"; die "AmigaOS demo"; }
for line in 'lib/c.lib (puts.o) needed due to puts' \
            'lib/c.lib (strlen.o) needed due to strlen' \
            'Hello from an AmigaOS load file!' \
            'Linked by quarn, relocated like LoadSeg does.' \
            'exit status 3 (lines printed, counted in bss)'; do
    grep -qxF -- "$line" "$TESTTMP/amiga.out" || die "AmigaOS demo lacks '$line':
$(cat "$TESTTMP/amiga.out")"
done

(cd "$SRCDIR/examples/celf" && bash ./demo.sh) >"$TESTTMP/celf.out" 2>&1 ||
    { cat "$TESTTMP/celf.out"; die "C ELF/AmigaOS demo"; }
grep -qx "GNU ld's link of the same objects prints the same." "$TESTTMP/celf.out" ||
    die "C ELF demo: no comparison with GNU ld: $(cat "$TESTTMP/celf.out")"
grep -q '^Hello from quarn on Linux' "$TESTTMP/celf.out" || die "C ELF demo: no greeting: $(cat "$TESTTMP/celf.out")"
# The hunk listing: a code hunk, then its symbols indented below it.
awk '/^hunk/ { h = $2 } /^    system_name / { n++; where = h } END { exit !(n == 1 && where == 0) }' \
    "$TESTTMP/celf.out" || die "C AmigaOS demo: system_name is not once in hunk 0: $(cat "$TESTTMP/celf.out")"
echo OK
