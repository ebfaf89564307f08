#!/bin/bash
# Addends of REL relocations are read from the instruction fields: also from
# both halves of a Thumb branch-with-link pair, whose value is split over
# two 11-bit fields. quarn must produce the same code as GNU ld.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"

cat > call.s <<'ASM'
    .syntax unified
    .arch armv4t
    .thumb
    .text
    .globl _start
    .thumb_func
_start:
    bl target
    bl target+0x12344
    bl other-0x2468a
    bx lr
ASM
cat > target.s <<'ASM'
    .syntax unified
    .arch armv4t
    .text
    .globl target, other
    .thumb
    .thumb_func
target: bx lr
    .thumb_func
other: bx lr
ASM
cat > link.ld <<'LD'
SECTIONS { . = 0x8000; .text : { *(.text) } .data : { *(.data) } .bss : { *(.bss) } }
LD
arm-linux-gnueabi-as call.s -o call.o
arm-linux-gnueabi-as target.s -o target.o
# The addends really sit in the fields (REL) and need both halves.
readelf -r call.o | grep 'R_ARM_THM_CALL' >/dev/null || { echo "FAIL: fixture has no Thumb call relocations"; exit 1; }
arm-linux-gnueabi-ld -T link.ld call.o target.o -o gnu
"$QUARN" -b elf32armle -T link.ld call.o target.o -o quarn
dis() { arm-linux-gnueabi-objdump -d "$1" | awk '/^ +[0-9a-f]+:/ { print $1, $2, $3 }'; }
if [ "$(dis gnu)" != "$(dis quarn)" ]; then
    fail "ARM code differs from GNU ld's"; diff <(dis gnu) <(dis quarn) || true
fi
finish
