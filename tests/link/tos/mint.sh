#!/usr/bin/env bash
# MiNT programs: the C program runs after a TOS load (the loader also checks
# that the MiNT header points at the relocation table TOS finds) like GNU
# ld's link; exact 256-byte header with __stksize; refused outputs.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/aout/aouttest.bash"
need m68k-linux-gnu-as m68k-linux-gnu-gcc m68k-linux-gnu-ld qemu-m68k python3
T=$TESTTMP
AS="m68k-linux-gnu-as -m68000"
LIBGCC=$(m68k-linux-gnu-gcc -m68000 -print-libgcc-file-name)

$AS "$PROG/crt68k.s" -o "$T/crt.o"
m68k-linux-gnu-gcc -m68000 -O2 -fno-pic -fno-asynchronous-unwind-tables -ffreestanding -c "$PROG/prog.c" -o "$T/prog.o"
run_quarn -b aoutmint -o prog.mint crt.o prog.o "$LIBGCC"
expect_status "C program link" 0
m68k-linux-gnu-ld -o "$T/gnu.elf" "$T/crt.o" "$T/prog.o" "$LIBGCC" 2>/dev/null
set +e
qemu-m68k "$T/gnu.elf" >"$T/gnu.out"; gnu_rc=$?
python3 "$TOOLS/atariload.py" "$T/prog.mint" --base 0x40000 --elf "$T/mint.elf"
qemu-m68k "$T/mint.elf" >"$T/mint.out"; mint_rc=$?
set -e
expect_eq "MiNT program exit status" "$gnu_rc" "$mint_rc"
expect_same "MiNT program output" "$T/gnu.out" "$T/mint.out"

# ---- the header, field by field
cat >"$T/hdr.s" <<'S'
	.text
	.globl	entry
entry:	move.l	stk,%d0
	.space	0x116
	.data
	.globl	__stksize
__stksize:
stk:	.long	0x1000
	.bss
	.space	0x20
S
$AS "$T/hdr.s" -o "$T/hdr.o"
run_quarn -b aoutmint -tos-fastload -o h.mint hdr.o
expect_status "header program" 0
# text 0x11c behind 0xe4 header bytes; data 4; bss 0x20; symbol entries:
# entry and __stksize (global), the script's _etext, __etext, _edata,
# __edata, _end and __end, the local stk; strings: their names with NULs
# behind the 4-byte size field
syms=$((9 * 12)); strs=$((4 + 6 + 10 + 7 + 8 + 7 + 8 + 5 + 6 + 4))
expect_eq "TOS part" "601a""00000200""00000004""00000020""$(printf %08x $((syms + strs)))""4d694e54""00000001""0000" \
    "$(hexat h.mint 0 28)"
expect_eq "jump to the entry" "203a001a4efb08fa" "$(hexat h.mint 28 8)"
expect_eq "a.out part" "00000108""0000011c""00000004""00000020""$(printf %08x $syms)""000000e4""0000000000000000" \
    "$(hexat h.mint 36 32)"
reloff=$((256 + 0x11c + 4 + syms + strs))
expect_eq "relocation table offset and size" "$(printf %08x $reloff)""00000005" "$(hexat h.mint 68 8)"
expect_eq "__stksize at 0x200 gives 0x21c" "0000021c" "$(hexat h.mint 76 4)"
expect_eq "rest of the header is zero" "$(printf '0%.0s' $(seq 1 $((2 * 176))))" "$(hexat h.mint 80 176)"
expect_eq "text starts behind the header" "2039""00000200" "$(hexat h.mint 256 6)"
expect_eq "relocation table" "000000e6""00" "$(hexat h.mint $reloff 5)"
expect_eq "file ends behind the table" "$((reloff + 5))" "$(stat -c %s "$T/h.mint")"
python3 "$TOOLS/atariload.py" "$T/h.mint" --base 0x10000 --info >"$T/h.info"
expect_eq "loader relocates the move" "relocs 0xe6" "$(grep '^relocs' "$T/h.info")"

# Without __stksize the field stays 0.
printf '\t.text\n\tnop\n\tnop\n' >"$T/nostk.s"
$AS "$T/nostk.s" -o "$T/nostk.o"
run_quarn -b aoutmint -o n.mint nostk.o
expect_eq "no __stksize" "00000000" "$(hexat n.mint 76 4)"
noreloc=$((16#$(hexat n.mint 68 4)))
expect_eq "no relocations: a 32-bit 0" "00000000""00000004" "$(hexat n.mint $noreloc 4)$(hexat n.mint 72 4)"
expect_eq "file ends behind it" "$((noreloc + 4))" "$(stat -c %s "$T/n.mint")"

# ---- refused outputs
# A script that makes no text section.
printf '\t.data\n\t.long 1\n' >"$T/notext.s"
$AS "$T/notext.s" -o "$T/notext.o"
printf 'SECTIONS {\n  .data : { *(.data) }\n}\n' >"$T/notext.ld"
run_quarn -b aoutmint -T notext.ld -o nt.mint notext.o
expect_status "no text" 1
expect_err_has "no text" "Fatal error 97: Target aoutmint: .text section must not be absent for a valid executable file."
no_file "no text" nt.mint
run_quarn -b aoutmint -r -o obj.o nostk.o
expect_status "-r" 1
expect_err "-r" "Error 62: Target file format doesn't support relocatable objects.
"
no_file "-r" obj.o
run_quarn -b aoutmint -shared -o lib.so nostk.o
expect_status "-shared" 1
expect_err_has "-shared" "Error 129: Target file format doesn't support shared objects."
no_file "-shared" lib.so

finish
