#!/bin/bash
# COMDAT section groups: of the objects that carry a group of the same
# signature, the first one linked keeps its sections and the others drop
# theirs; their calls go to the kept copy by name. Without this every pair
# of i386 PIE objects clashes over __x86.get_pc_thunk.bx. Archive members
# decide when they join the link.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-ar i686-linux-gnu-ld qemu-i386 readelf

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

# Archive members decide their groups when they join the link, and a weak
# reference pulls no member in, as GNU ld links them: libp.a's pa.o (read
# first) has the group pick too, but only b.o of libb.a is needed (for
# bcall), keeps its pick and answers 2; pa.o's copy answering 3 and its
# symbol unused stay out. maybe is only referenced weakly: its member
# joins the link only for the strong reference of s.o.
cat > pa.s <<'ASM'
    .section .text.pick,"axG",@progbits,pick,comdat
    .globl pick
pick: movl $3, %eax
    ret
    .text
    .globl unused
unused: ret
ASM
cat > main.s <<'ASM'
    .text
    .weak maybe
    .globl _start
_start:
    call bcall
    movl %eax, %ebx
    movl $maybe, %ecx
    testl %ecx, %ecx
    jz 1f
    addl $10, %ebx
1:  movl $1, %eax
    int $0x80
ASM
printf '\t.text\n\t.globl maybe, also\nmaybe: ret\nalso: ret\n' > w.s
printf '\t.text\n\t.globl s\ns: call also\n\tret\n' > s.s
for f in pa main w s; do i686-linux-gnu-as --32 $f.s -o $f.o; done
rm -f libp.a libb.a libw.a
i686-linux-gnu-ar rc libp.a pa.o
i686-linux-gnu-ar rc libb.a b.o
i686-linux-gnu-ar rc libw.a w.o
# case: inputs, expected exit status, a symbol that must be absent
while read -r inputs want absent; do
    run_quarn -b elf32i386 -T link.ld -o arprog ${inputs//,/ }
    expect_status "link $inputs" 0
    [ -f arprog ] || continue
    set +e; qemu-i386 ./arprog; got=$?; set -e
    [ "$got" = "$want" ] || fail "link $inputs: exit status $got, expected $want"
    i686-linux-gnu-ld -T link.ld -o arprog.gnu ${inputs//,/ }
    set +e; qemu-i386 ./arprog.gnu; gnu=$?; set -e
    [ "$gnu" = "$want" ] || fail "link $inputs: GNU ld's program exits with $gnu, the case says $want"
    if [ "$absent" != - ]; then
        readelf -sW arprog | awk -v s="$absent" '$8 == s' | grep -q . && fail "link $inputs: $absent was linked"
    fi
done <<'CASES'
main.o,libp.a,libb.a,libw.a 2 unused
main.o,libp.a,libb.a,libw.a 2 maybe
main.o,s.o,libp.a,libb.a,libw.a 12 unused
CASES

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
