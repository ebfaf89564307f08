#!/usr/bin/env bash
# The script's commands through the whole link: SEARCH_DIR and GROUP find a
# library, INPUT adds an object, EXTERN pulls a member nothing references,
# ENTRY sets the entry address (in the AMSDOS header), PROVIDE defines a
# symbol the program uses. Checked in the written bytes.
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP/libdir" && cd "$TESTTMP"

for tool in m68k-linux-gnu-as m68k-linux-gnu-ar; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is missing (binutils-m68k-linux-gnu)"; exit 1; }
done
cat >main.s <<'ASM'
	.text
	.globl _start
	nop
_start:	jsr helper
	move.l #_stack,%d0
	rts
ASM
cat >helper.s <<'ASM'
	.text
	.globl helper
helper:	rts
ASM
cat >extra.s <<'ASM'
	.text
	.globl extra
extra:	nop
ASM
for f in main helper extra; do m68k-linux-gnu-as -o $f.o $f.s; done
m68k-linux-gnu-ar rcs libdir/libfoo.a helper.o extra.o

cat >cmd.ld <<'LD'
SEARCH_DIR(libdir)
INPUT(main.o)
GROUP(-lfoo)
EXTERN(extra)
ENTRY(_start)
PROVIDE(_stack = 0x8000);
SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) *(.bss) } }
LD
"$QUARN" -b amsdos -T cmd.ld -o cmd.bin >out 2>err || { echo "FAIL: link failed:"; cat err; exit 1; }
[ -s err ] && { echo "FAIL: unexpected messages:"; cat err; exit 1; }

source "$SRCDIR/tests/link/lib/common.bash"
entry=$(od -An -tx1 -j26 -N2 cmd.bin | tr -d ' \n')
[ "$entry" = 0210 ] || fail "entry address bytes $entry, expected 0210 (0x1002 little-endian)"
# main.o: nop, jsr helper (0x1010), move.l #0x8000,d0, rts; helper.o: rts;
# extra.o (aligned to 4): nop. The module of the EXTERN reference adds nothing.
body=$(od -An -tx1 -j128 cmd.bin | tr -d ' \n')
want=4e714eb900001010203c000080004e754e7500004e71
[ "$body" = "$want" ] || fail "image $body, expected $want"
finish "commands carried out"
