#!/usr/bin/env bash
# Unnamed hunks of a load file read as input get names of their own that
# keep them apart, and the same inputs always give the same names and the
# same output (nothing depends on where the file lies in memory).
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
printf '\t.text\n\t.globl start\nstart:\tlea val,%%a0\n\trts\n\t.data\nval:\t.long start\n' > lf.s
m68k-linux-gnu-as -o lf.o lf.s
"$QUARN" -o lf.hunk lf.o
cp lf.hunk lf2.hunk
for run in 1 2 3; do
    "$QUARN" -w -M -r -o again$run.o lf.hunk lf2.hunk > map$run.txt
done
cmp again1.o again2.o && cmp again1.o again3.o
cmp map1.txt map2.txt && cmp map1.txt map3.txt
# Four hunks, four different names: the two load files' hunks stay apart.
names=$(awk '/^Files:/{f=1;next} f && /hunk:/' map1.txt | grep -o 'S[0-9a-f]\{8\}' | sort -u | wc -l)
[ "$names" = 4 ] || { echo "expected 4 distinct hunk names:"; cat map1.txt; exit 1; }
grep -q '^  lf.hunk:  S00000000 0(8), S00000001 0(4) hex$' map1.txt || { cat map1.txt; exit 1; }
echo "all checks passed"
