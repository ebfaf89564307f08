#!/usr/bin/env bash
# a.out objects written with -r: GCC's ELF objects converted into every
# flavour (machine id, byte order, the sections joined by type), listed by
# the independent reader; exact bytes of the header, padding, PIC flag,
# symbol and size entries, shared strings, appended undefined entries and
# relocation entries in both byte orders.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/aout/aouttest.bash"
need m68k-linux-gnu-as m68k-linux-gnu-gcc i686-linux-gnu-as i686-linux-gnu-gcc python3
T=$TESTTMP

CFLAGS68="-m68000 -O2 -fno-pic -fno-asynchronous-unwind-tables -ffreestanding"
CFLAGS386="-O2 -fno-pic -fno-asynchronous-unwind-tables -ffreestanding -fno-stack-protector -fcf-protection=none"
# shellcheck disable=SC2086
m68k-linux-gnu-gcc $CFLAGS68 -c "$PROG/prog.c" -o "$T/prog68.o"
# shellcheck disable=SC2086
i686-linux-gnu-gcc $CFLAGS386 -c "$PROG/prog.c" -o "$T/prog386.o"

# ---- every flavour: the machine id and byte order, text, data and bss
# joined by type (GCC writes .text.startup and .rodata beside them)
while read -r fmt mid order src; do
    run_quarn -b "$fmt" -r -o "p.$fmt" "$src"
    expect_status "-r into $fmt" 0
    dump "p.$fmt" "$order" >"$T/dump"
    hdr=$(sed -n 1p "$T/dump")
    text=$((16#$(sed 's/.* text 0x\([0-9a-f]*\) .*/\1/;q' "$T/dump")))
    case $src in
        prog68.o) want="magic OMAGIC mid $mid flags 0x0 text 0xa0 data 0x20 bss 0x4 syms 0xa8 entry 0x0 trsize 0x58 drsize 0x10" ;;
        *) want="magic OMAGIC mid $mid flags 0x0 text $(printf 0x%x "$text") data 0x20 bss 0x4 syms 0x90 entry 0x0 $(sed 's/.*\(trsize .*\)/\1/;q' "$T/dump")" ;;
    esac
    expect_eq "$fmt header" "$want" "$hdr"
    # the .rodata string follows the 24 bytes of .data in the data segment
    grep -E '^sym [0-9]+ (greet|table|ptrs|counter|main|out) ' "$T/dump" | sed 's/^sym [0-9]* //' \
        | grep -v ' type 0x0c ' | sort >"$T/syms.got"
    {
        printf 'counter type 0x09 other 0x11 desc 0x0 value 0x%x\n' $((text + 0x20))
        printf 'greet type 0x06 other 0x01 desc 0x0 value 0x%x\n' $((text + 0x18))
        printf 'main type 0x05 other 0x12 desc 0x0 value 0x0\n'
        printf 'out type 0x01 other 0x00 desc 0x0 value 0x0\n'
        printf 'ptrs type 0x07 other 0x11 desc 0x0 value 0x%x\n' "$text"
        printf 'table type 0x07 other 0x11 desc 0x0 value 0x%x\n' $((text + 8))
    } | sort >"$T/syms.want"
    expect_same "$fmt symbols" "$T/syms.want" "$T/syms.got"
    # every pointer in data is relocated: to table+4 and to counter
    grep '^rel data' "$T/dump" >"$T/drel.got"
    printf 'rel data 0x0 data len 2 field 0x%x\nrel data 0x4 bss len 2 field 0x%x\n' $((text + 12)) $((text + 0x20)) \
        >"$T/drel.want"
    expect_same "$fmt data relocations" "$T/drel.want" "$T/drel.got"
done <<'CASES'
aoutnull 0x0 be prog68.o
aoutsun010 0x1 be prog68.o
aoutsun020 0x2 be prog68.o
aoutbsd68k 0x87 be prog68.o
aoutbsd68k4k 0x88 be prog68.o
aoutjaguar 0x0 be prog68.o
aoutbsdi386 0x86 le prog386.o
aoutpc386 0x64 le prog386.o
aoutnull 0x0 le prog386.o
CASES

# An object converted back is read again and gives the same object.
run_quarn -b aoutbsd68k -r -o again.o p.aoutbsd68k
expect_status "a.out object read back" 0
expect_same "object written from its own a.out" "$T/p.aoutbsd68k" "$T/again.o"
run_quarn -b aoutpc386 -r -o again386.o p.aoutpc386
expect_same "i386 object written from its own a.out" "$T/p.aoutpc386" "$T/again386.o"

# ---- exact bytes
# 10 bytes of text and 6 of data: both padded to a multiple of 4; no
# absolute relocation: the PIC flag; a global of size 8 gets a size entry;
# a referenced undefined symbol gets an entry of type 1 appended; the
# symbol and its size entry share one string.
cat >"$T/small.s" <<'S'
	.text
	.globl	fn
	.type	fn,@function
fn:	bsr	other
	nop
	nop
	rts
	.size	fn,8
	.data
	.byte 1,2,3,4,5,6
S
m68k-linux-gnu-as -m68000 "$T/small.s" -o "$T/small.o"
run_quarn -EB -b aoutnull -r -o small.ao small.o
expect_status "small object" 0
expect_eq "small header" "40000107""0000000c""00000008""00000000""00000024""00000000""00000008""00000000" \
    "$(hexat small.ao 0 32)"
# bsr.w other: a 16-bit PC-relative external reference holding -(address)
expect_eq "text and data padded" "6100fffe4e714e714e75""0000""010203040506""0000" "$(hexat small.ao 32 20)"
expect_eq "relocation entry: bsr other" "00000002""000002b0" "$(hexat small.ao 52 8)"
expect_eq "fn, its size entry, other" \
    "00000004""05120000""00000000""00000004""0c120000""00000008""00000007""01000000""00000000" "$(hexat small.ao 60 36)"
expect_eq "strings: fn once, other" "0000000d""666e00""6f7468657200" "$(hexat small.ao 96 13)"
expect_eq "file ends behind the strings" "109" "$(stat -c %s "$T/small.ao")"

# The same little-endian (i386): the bit layout runs from the low end.
cat >"$T/small386.s" <<'S'
	.text
	.globl	f
f:	call	other
	movl	$dat,%eax
	ret
	.data
dat:	.long	7
S
i686-linux-gnu-as --32 "$T/small386.s" -o "$T/small386.o"
run_quarn -b aoutpc386 -r -o small386.ao small386.o
expect_status "small i386 object" 0
expect_eq "i386 header: absolute relocation, no PIC flag" "00640107""0c000000""04000000""00000000" "$(hexat small386.ao 0 16)"
expect_eq "i386 relocation sizes" "10000000""00000000" "$(hexat small386.ao 24 8)"
# call other: PC-relative external, field -(address of field);
# movl $dat: absolute to data (data starts at 0xc)
expect_eq "i386 text and data" "e8fbffffff""b80c000000""c3""00""07000000" "$(hexat small386.ao 32 16)"
# movl $dat: data (6), length 2; call other: symbol 2, PC-relative, length
# 2, external (bits from the low end: 0x01 | 0x04 | 0x08)
expect_eq "i386 relocation entries" "06000000""06000004""01000000""0200000d" "$(hexat small386.ao 48 16)"

# A relocation a.out cannot express is refused, here a GOT reference.
cat >"$T/got.s" <<'S'
	.text
	move.l	sym@GOT(%a5),%a0
S
m68k-linux-gnu-as -m68020 "$T/got.s" -o "$T/got.o"
run_quarn -b aoutsun020 -r -o got.ao got.o
expect_status "GOT relocation" 1
expect_err_has "GOT relocation" "Error 32: Target aoutsun020: Unsupported relocation type R_GOT (offset=0, size=32, mask=ffffffffffffffff) at .text+0x4."
no_file "GOT relocation" got.ao

finish
