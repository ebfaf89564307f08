#!/bin/bash
# COMDAT section groups: of the objects that carry a group of the same
# signature, the first one linked keeps its sections and the others drop
# theirs; their calls go to the kept copy by name. Without this every pair
# of i386 PIE objects clashes over __x86.get_pc_thunk.bx.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as qemu-i386 readelf

# Both objects define pick() in a group "pick" and call it; a.o starts the
# program, whose exit status is pick()'s answer plus 10 * bcall()'s.
cat > a.s <<'ASM'
    .section .text.pick,"axG",@progbits,pick,comdat
    .globl pick
pick: movl $1, %eax
    ret
    .text
    .globl _start
_start:
    call bcall
    imull $10, %eax, %ebx
    call pick
    addl %eax, %ebx
    movl $1, %eax
    int $0x80
ASM
cat > b.s <<'ASM'
    .section .text.pick,"axG",@progbits,pick,comdat
    .globl pick
pick: movl $2, %eax
    ret
    .text
    .globl bcall
bcall:
    call pick
    ret
ASM
# A group that is no COMDAT (flags 0) keeps its sections in every object.
cat > c.s <<'ASM'
    .section .text.keep,"axG",@progbits,keep
    .globl keep_c
keep_c: ret
ASM
cat > d.s <<'ASM'
    .section .text.keep,"axG",@progbits,keep
    .globl keep_d
keep_d: ret
ASM
for f in a b c d; do i686-linux-gnu-as --32 $f.s -o $f.o; done
readelf -g b.o | grep -q 'COMDAT group' || die "fixture b.o has no COMDAT group"
cat > link.ld <<'LD'
SECTIONS { . = 0x08048000; .text : { *(.text) *(.text.*) } .data : { *(.data) } .bss : { *(.bss) } }
LD

# case: object order, expected exit status (10 * bcall's pick + pick)
while read -r order want; do
    run_quarn -b elf32i386 -T link.ld -o prog ${order//,/ }
    expect_status "link $order" 0
    [ -s err ] && fail "link $order: unexpected messages: $(cat err)"
    set +e; qemu-i386 ./prog; got=$?; set -e
    [ "$got" = "$want" ] || fail "link $order: exit status $got, expected $want (the first object's pick for both calls)"
    n=$(readelf -sW prog | awk '$8 == "pick"' | wc -l)
    [ "$n" = 1 ] || fail "link $order: $n symbols pick, expected 1"
done <<'CASES'
a.o,b.o 11
b.o,a.o 22
CASES

# The text holds _start (22 bytes), bcall (6) and one copy of pick (6).
run_quarn -b elf32i386 -T link.ld -o both a.o b.o c.o d.o
expect_status "link with a plain group" 0
for s in keep_c keep_d; do
    readelf -sW both | awk -v s=$s '$8 == s' | grep -q . || fail "plain group: $s lost"
done
size_ab=$((0x$(readelf -SW prog | sed -n 's/.* \.text  *PROGBITS  *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\) .*/\1/p')))
want_size=$((22 + 6 + 6))
[ "$size_ab" = "$want_size" ] || fail ".text is $size_ab bytes, expected $want_size (one copy of pick)"

# A damaged group (a member index beyond the section table) is an error.
python3 - <<'PY'
import struct
d = bytearray(open('b.o', 'rb').read())
shoff, = struct.unpack_from('<I', d, 0x20)
shnum, = struct.unpack_from('<H', d, 0x30)
for i in range(shnum):
    h = shoff + 40 * i
    if struct.unpack_from('<I', d, h + 4)[0] == 17:      # SHT_GROUP
        off, = struct.unpack_from('<I', d, h + 16)
        struct.pack_into('<I', d, off + 4, 0x7fff)       # first member
open('bad.o', 'wb').write(d)
PY
run_quarn -b elf32i386 -T link.ld -o bad a.o bad.o
expect_status "damaged group" 1
grep -q 'Fatal error 118: bad.o: Malformatted ELF group section' err || fail "damaged group: $(cat err)"
[ -e bad ] && fail "damaged group: output written"
finish "COMDAT groups are kept once"
