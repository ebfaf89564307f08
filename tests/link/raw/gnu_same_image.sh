#!/usr/bin/env bash
# The same objects and the same script linked by quarn and by GNU ld give the
# same memory image: a ROM layout with MEMORY regions, a .data section that
# runs in RAM but is loaded behind the code (AT>), LOADADDR and symbols set
# by the script; big-endian m68k and little-endian ARM code. Raw binaries
# must be identical byte for byte; S-records and Intel HEX must hold the same
# data (srec_cmp), be valid (srec_info) and convert back to the same binary.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"; cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"

cat > rom.ld <<'LD'
MEMORY {
  rom : ORIGIN = 0x10000, LENGTH = 0x8000
  ram : ORIGIN = 0x40000, LENGTH = 0x4000
}
SECTIONS {
  .text : { *(.text) *(.rodata) } > rom
  .data : { _sdata = .; *(.data) _edata = .; } > ram AT> rom
  _data_load = LOADADDR(.data);
  _data_words = (_edata - _sdata) / 2 - 1;
}
LD

cat > m68k.s <<'S'
        .text
        .globl _start
_start: move.l  #_data_load,%a0
        move.l  #_sdata,%a1
        move.w  #_data_words,%d0
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        lea     table(%pc),%a2
        jsr     main
        bra.s   .
        .section .rodata
table:  .word   1,2,3,4
        .long   main, counter
S
cat > m68k2.s <<'S'
        .text
        .globl main
main:   move.l  counter,%d1
        addq.l  #1,%d1
        move.l  %d1,counter
        bsr.w   helper
        rts
helper: rts
        .data
        .globl counter
counter: .long  0x12345678
ptrs:   .long   main, counter
        .word   counter-ptrs
S
cat > arm.s <<'S'
        .text
        .globl _start
_start: ldr     r0, =_data_load
        ldr     r1, =_sdata
        ldr     r2, =_edata
1:      cmp     r1, r2
        ldrlo   r3, [r0], #4
        strlo   r3, [r1], #4
        blo     1b
        bl      main
        b       .
main:   ldr     r0, =counter
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        bx      lr
        .ltorg
        .section .rodata
table:  .word   main, counter, 0xdeadbeef
        .data
counter: .word  0x12345678
        .word   table, _start
S

m68k-linux-gnu-as -o m68k.o m68k.s
m68k-linux-gnu-as -o m68k2.o m68k2.s
arm-linux-gnueabi-as -o arm.o arm.s

check() { # name binutils-prefix objects...
    local name=$1 cross=$2; shift 2
    "$QUARN" -b rawbin1 -T rom.ld -o "$name.q.bin" "$@" 2> "$name.q.err" || { cat "$name.q.err"; die "$name: quarn rawbin1"; }
    # GNU ld links an ELF file, objcopy writes its image by load addresses.
    "${cross}ld" -T rom.ld -o "$name.g.elf" "$@"
    "${cross}objcopy" -O binary "$name.g.elf" "$name.g.bin"
    [ -s "$name.q.bin" ] || die "$name: empty image"
    cmp "$name.q.bin" "$name.g.bin" || die "$name: raw image differs from GNU ld"

    for fmt in srec28 srec37 ihex; do
        local qi gi
        case $fmt in
            ihex) qi="-intel"; gld_fmt=ihex ;;
            *) qi=""; gld_fmt=srec ;;
        esac
        "$QUARN" -b $fmt -T rom.ld -o "$name.q.$fmt" "$@" 2>/dev/null || die "$name: quarn $fmt"
        "${cross}objcopy" -O $gld_fmt "$name.g.elf" "$name.g.$fmt"
        srec_info "$name.q.$fmt" $qi > /dev/null || die "$name: srec_info rejects the $fmt output"
        # GNU ld puts the entry address into the end record; ours is 0.
        srec_cat "$name.g.$fmt" $qi -execution-start-address=0 -o "$name.g0.$fmt" $qi
        srec_cmp "$name.q.$fmt" $qi "$name.g0.$fmt" $qi || die "$name: $fmt data differs from GNU ld"
        objcopy -I $gld_fmt -O binary "$name.q.$fmt" "$name.q.$fmt.bin"
        cmp "$name.q.$fmt.bin" "$name.g.bin" || die "$name: $fmt does not convert back to the image"
    done
}
check m68k m68k-linux-gnu- m68k.o m68k2.o
check arm arm-linux-gnueabi- arm.o
# GNU ld's own binary output of the m68k link is the same too.
m68k-linux-gnu-ld -T rom.ld --oformat binary -o m68k.g2.bin m68k.o m68k2.o
cmp m68k.q.bin m68k.g2.bin || die "m68k: raw image differs from ld --oformat binary"

# The record types follow the format: srec28 uses S2 and ends with S8,
# srec37 uses S3 and ends with S7; the header names the output file.
grep -q '^S2' m68k.q.srec28 && ! grep -q '^S[13]' m68k.q.srec28 || die "srec28 record types"
[ "$(tail -1 m68k.q.srec28)" = "S804000000FB" ] || die "srec28 end record"
grep -q '^S3' m68k.q.srec37 && ! grep -q '^S[12]' m68k.q.srec37 || die "srec37 record types"
[ "$(tail -1 m68k.q.srec37)" = "S70500000000FA" ] || die "srec37 end record"
# (grep reads all of srec_info's output: with -q it would stop at the match
# and srec_info, killed by SIGPIPE, would fail the pipeline now and then)
srec_info m68k.q.srec37 | grep -F 'Header: "m68k.q.srec37"' >/dev/null || die "S0 header"
# Addresses from 0x10000 on need an extended linear address record first.
[ "$(head -1 m68k.q.ihex)" = ":020000040001F9" ] || die "ihex must announce the upper address half first"
[ "$(tail -1 m68k.q.ihex)" = ":00000001FF" ] || die "ihex end record"
echo OK
