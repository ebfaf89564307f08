#!/bin/bash
# Stabs debugging information: two objects compiled with -gstabs give two
# compilation units in the .stab of -r output, each with its header, and
# .stab links to .stabstr; in an executable the addresses of functions,
# source files and lines are those GNU ld computes, also when the -r output
# is linked again.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
cat > s1.c <<'C'
int shared_value = 3;
int first(int a) { return a + shared_value; }
C
cat > s2.c <<'C'
extern int shared_value;
static int helper(int b) { return b * shared_value; }
int second(int b) { return helper(b) + 1; }
C
cat > link.ld <<'LD'
SECTIONS
{
  . = 0x08048000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  .data : { *(.data) }
  .bss : { *(.bss) }
  .other 0 : { *(.comment) *(.eh_frame) *(.note*) }
}
LD
for f in s1 s2; do i686-linux-gnu-gcc -gstabs -O1 -fno-pie -c $f.c -o $f.o 2> /dev/null; done
stabs() { i686-linux-gnu-objdump -G "$1" | awk '$1 ~ /^-?[0-9]+$/ { print $2, $4, $5, $7 }'; }

"$QUARN" -b elf32i386 -r s1.o s2.o -o r.o
headers=$(stabs r.o | grep -c '^HdrSym' || true)
[ "$headers" = 2 ] || { fail "-r output has $headers stab unit headers, expected 2"; stabs r.o; }
link=$(readelf -S -W r.o | awk '/\] \.stab / { print $(NF-2) }')
name=$(readelf -S -W r.o | awk -v l="$link" '$0 ~ "\\[ *" l "\\]" { sub(/^.*\] /, ""); print $1 }')
[ "$name" = .stabstr ] || fail ".stab links to section $link ($name), not .stabstr"
eu-elflint --gnu-ld r.o > lint.txt 2>&1 || { fail "eu-elflint on -r output with stabs"; cat lint.txt; }

i686-linux-gnu-ld -T link.ld -e first s1.o s2.o -o gnu 2> /dev/null
"$QUARN" -b elf32i386 -T link.ld -e first s1.o s2.o -o quarn
"$QUARN" -b elf32i386 -T link.ld -e first r.o -o quarn-r
# GNU ld merges the units under one header; the entries must agree.
stabs gnu | grep -v '^HdrSym' > gnu.txt
grep -q '^FUN 0 0804809e second' gnu.txt || { fail "unexpected GNU ld reference"; cat gnu.txt; }
for q in quarn quarn-r; do
    stabs $q | grep -v '^HdrSym' > $q.txt
    diff gnu.txt $q.txt > /dev/null || { fail "stabs of $q differ from GNU ld's"; diff gnu.txt $q.txt; }
done
finish
