#!/usr/bin/env bash
# GNU ld's script language beyond the core: the same m68k objects linked by
# quarn (rawbin1) and by GNU ld (--oformat binary) with scripts that sort,
# exclude, write data, align and compute with GNU ld's functions must give
# the same bytes. The code holds the addresses of the script's symbols, so
# every value the script computes is compared too.
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

AS=m68k-linux-gnu-as
LD=m68k-linux-gnu-ld
for tool in $AS $LD; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is missing (Debian package binutils-m68k-linux-gnu)"; exit 1; }
done

# Sections whose names and alignments tell the sorting keywords apart, in
# two files given in the order b.o, a.o.
cat >b.s <<'ASM'
	.text
	.globl _start
_start:	move.l #sym1,%d0
	move.l #sym2,%d1
	move.l #sym3,%d2
	move.l #sym4,%d3
	rts
	.section .s.b,"a"
	.balign 2
	.byte 0xb1
	.section .s.a,"a"
	.balign 16
	.byte 0xb2
	.section .init_array.00300,"aw"
	.long 0x300
	.section .ctors.65335,"aw"
	.long 0x200
	.section .rom.x,"a"
	.byte 0x11
	.data
	.long 0xdddd
ASM
cat >a.s <<'ASM'
	.section .s.c,"a"
	.balign 8
	.byte 0xa1
	.section .s.a,"a"
	.balign 4
	.byte 0xa2
	.section .init_array.101,"aw"
	.long 0x101
	.section .rom.y,"a"
	.byte 0x22
	.section .ramcode,"ax"
	nop
	.data
	.long 0xaaaa
ASM
$AS -o b.o b.s
$AS -o a.o a.s

source "$SRCDIR/tests/link/lib/common.bash"
# compare <name>: links with $name.ld and compares the images.
compare() {
    local name=$1
    if ! "$QUARN" -b rawbin1 -T "$name.ld" -o "$name.q" b.o a.o 2>"$name.err"; then
        fail "$name: quarn failed:"; cat "$name.err"; return
    fi
    if [ -s "$name.err" ]; then
        fail "$name: quarn reported:"; cat "$name.err"
    fi
    # -T behind the objects: GNU ld loads a file the script names (a.o
    # below) where the script is given.
    $LD --oformat binary -o "$name.g" b.o a.o -T "$name.ld"
    if ! cmp -s "$name.q" "$name.g"; then
        fail "$name: images differ (quarn $(stat -c %s "$name.q") bytes, GNU ld $(stat -c %s "$name.g") bytes)"
        cmp -l "$name.q" "$name.g" | head -10 || true
    fi
}

# Each section group is placed by its own script, since a description
# takes a section only once.
for kw in "SORT" "SORT_BY_ALIGNMENT" "SORT_BY_NAME(SORT_BY_ALIGNMENT" "SORT_BY_ALIGNMENT(SORT_BY_NAME" "SORT_NONE"; do
    close=""; case $kw in *\(*) close=")";; esac
    n=$(echo "$kw" | tr -cd 'A-Z' | tr 'A-Z' 'a-z')
    cat >sort_$n.ld <<LD
SECTIONS {
  . = 0x1000;
  .text : { *(.text) }
  .s : { *($kw(.s.*)$close) }
  .mixed : { *(.data SORT(.rom.*)) }
  .files : { SORT(*)(.init_array.*) }
  sym1 = ADDR(.s); sym2 = SIZEOF(.s); sym3 = ADDR(.files); sym4 = ADDR(.mixed);
  /DISCARD/ : { *(*) }
}
LD
    compare sort_$n
done
cat >priority.ld <<'LD'
SECTIONS {
  . = 0x1000;
  .text : { *(.text) }
  . = ALIGN(4);
  .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*))) }
  .rest : { *(EXCLUDE_FILE(a.o) .s.* .rom.*) a.o(.s.a) }
  /DISCARD/ : { *(.s.*) }
  .data : { EXCLUDE_FILE(b.o) *(.data) }
  sym1 = ADDR(.init_array); sym2 = SIZEOF(.rest); sym3 = ADDR(.data); sym4 = SIZEOF(.data);
  /DISCARD/ : { *(*) }
}
LD
compare priority

# Data statements, the header's ALIGN and SUBALIGN, READONLY, and a file
# name without a section list. (ASCIZ is newer than GNU ld 2.40.)
cat >data.ld <<'LD'
SECTIONS {
  . = 0x2000;
  .text : { *(.text) BYTE(0x12) SHORT(0x3456) LONG(sym4) QUAD(0x1122334455667788) SQUAD(-2) }
  .vec : ALIGN(0x40) { LONG(ADDR(.text)) LONG(_end) BYTE(0x71) BYTE(0) BYTE(1) }
  .rom (READONLY) : SUBALIGN(8) { *(.rom.*) *(.s.*) }
  /DISCARD/ : { *(.ramcode) }
  .afile : { a.o }
  .data : { *(.data) }
  _end = .;
  sym1 = ALIGNOF(.rom); sym2 = SIZEOF(.vec); sym3 = ADDR(.afile); sym4 = ABSOLUTE(_end);
  /DISCARD/ : { *(*) }
}
LD
compare data

# Expressions: the conditional, DEFINED, compound assignments,
# ALIGN(exp, n), LOG2CEIL, MAX outside SECTIONS, ORIGIN and LENGTH of a
# region and its alias.
cat >expr.ld <<'LD'
MEMORY { rom (rx) : ORIGIN = 0x10000, LENGTH = 0x4000, ram (rwx) : org = 0x40000, len = 0x2000 }
REGION_ALIAS("REGION_TEXT", rom);
base = DEFINED(nothing) ? nothing : 0x100;
base += 0x20;
base <<= 1;
SECTIONS {
  .text : { *(.text) . += 6; *(.rom.*) } > REGION_TEXT
  .data : { *(.data) } > ram AT> rom
  sym1 = base | LOG2CEIL(0x900);
  sym2 = ORIGIN(ram) + LENGTH(REGION_TEXT) - (1 ? 4 : 8);
  sym3 = ALIGN(LOADADDR(.data) + 1, 0x100);
  sym4 = MAX(ORIGIN(rom), 0x200) + (DEFINED(base) && 1);
  /DISCARD/ : { *(*) }
}
LD
compare expr


finish "all images equal"
