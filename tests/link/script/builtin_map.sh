#!/usr/bin/env bash
# The built-in scripts of the raw formats through the whole link, checked in
# the map (-M): -Ttext moves the default region, .comment restarts at 0,
# amsdos banks run at 0x4000 and load directly behind the program (the load
# counter moves by what aligns the run address, and is not aligned itself),
# sections a script does not name are placed beside their kind (a .comment
# the amsdos script does not name is not allocated and not in the image).
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

for tool in m68k-linux-gnu-as m68k-linux-gnu-objcopy; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is missing (binutils-m68k-linux-gnu)"; exit 1; }
done
cat >c.s <<'ASM'
	.text
	.globl _start
_start:	move.l #bank,%d0
	rts
	.section .rodata
	.ascii "hi"
	.section .c4,"aw"
bank:	.long 0x44
	.section .comment
	.ascii "note"
ASM
m68k-linux-gnu-as -o c.o c.s
# Only code and read-only data go into "bin": no protections to merge.
m68k-linux-gnu-objcopy --remove-section .data --remove-section .bss c.o
cat >plain.s <<'ASM'
	.text
	.globl _start
_start:	rts
	.data
	.short 1
	.bss
	.space 6
	.section .comment
	.ascii "v1"
ASM
m68k-linux-gnu-as -o plain.o plain.s

source "$SRCDIR/tests/link/lib/common.bash"
# mapping <name> <quarn arguments...>: the section mapping of the map and
# the messages, compared with $name.map and $name.err.
mapping() {
    local name=$1
    shift
    local status=0
    "$QUARN" -M "$@" >"$name.stdout" 2>"$name.stderr" || status=$?
    if [ "$status" -ne 0 ]; then
        fail "$name: exit status $status, expected 0"
    fi
    sed -n '/^Section mapping/,/^$/p' "$name.stdout" >"$name.got"
    if ! diff -u "$name.map" "$name.got"; then
        fail "$name: section mapping differs"
    fi
    if ! diff -u "$name.err" "$name.stderr"; then
        fail "$name: messages differ"
    fi
}

cat >rawbin.map <<'TXT'
Section mapping (numbers in hex):
------------------------------
  00001000 .text  (size 2)
           00001000 - 00001002 plain.o(.text)
------------------------------
  00001004 .data  (size 2)
           00001004 - 00001006 plain.o(.data)
------------------------------
  00001008 .bss  (size 6, allocated 0)
           00001008 - 0000100e plain.o(.bss)
------------------------------
  00000000 .comment  (size 2)
           00000000 - 00000002 plain.o(.comment)

TXT
: >rawbin.err
mapping rawbin -b rawbin1 -Ttext 0x1000 -o plain.bin plain.o
if [ "$(stat -c %s plain.bin)" != 14 ]; then
    fail "rawbin: image of $(stat -c %s plain.bin) bytes, expected 14 (.comment is not written)"
fi

cat >amsdos.map <<'TXT'
Section mapping (numbers in hex):
------------------------------
  00004000 bin  (size a)
           00004000 - 00004008 c.o(.text)
           00004008 - 0000400a c.o(.rodata)
------------------------------
  0000400a c4  (size 4)
           00004000 - 00004004 c.o(.c4)
------------------------------
  00000000 .comment  (size 4)
           00000000 - 00000004 c.o(.comment)

TXT
: >amsdos.err
mapping amsdos -b amsdos -Ttext 0x4000 -o c.bin c.o

finish "built-in scripts place as expected"
