#!/usr/bin/env bash
# ZMAGIC executables of every a.out format: the C program, converted to the
# format's objects with -r and linked by the built-in script, is mapped the
# way the system's loader does and runs under qemu like GNU ld's link of the
# same ELF objects, also GCC's ELF objects with their orphan sections;
# exact segment sizes of the paged layout; refused links.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/aout/aouttest.bash"
need m68k-linux-gnu-as m68k-linux-gnu-gcc m68k-linux-gnu-ld i686-linux-gnu-as i686-linux-gnu-gcc i686-linux-gnu-ld \
    qemu-m68k qemu-i386 python3
T=$TESTTMP
LIBGCC=$(m68k-linux-gnu-gcc -m68000 -print-libgcc-file-name)

m68k-linux-gnu-as -m68000 "$PROG/crt68k.s" -o "$T/crt68.o"
m68k-linux-gnu-gcc -m68000 -O2 -fno-pic -fno-asynchronous-unwind-tables -ffreestanding -c "$PROG/prog.c" -o "$T/prog68.o"
i686-linux-gnu-as --32 "$PROG/crt386.s" -o "$T/crt386.o"
i686-linux-gnu-gcc -O2 -fno-pic -fno-asynchronous-unwind-tables -ffreestanding -fno-stack-protector \
    -fcf-protection=none -c "$PROG/prog.c" -o "$T/prog386.o"

set +e
m68k-linux-gnu-ld -o "$T/gnu68.elf" "$T/crt68.o" "$T/prog68.o" "$LIBGCC" 2>/dev/null
qemu-m68k "$T/gnu68.elf" >"$T/gnu68.out"; gnu68_rc=$?
i686-linux-gnu-ld -m elf_i386 -o "$T/gnu386.elf" "$T/crt386.o" "$T/prog386.o" 2>/dev/null
qemu-i386 "$T/gnu386.elf" >"$T/gnu386.out"; gnu386_rc=$?
set -e
expect_eq "GNU ld's m68k program" "sum is 12" "$(cat "$T/gnu68.out")"
expect_eq "GNU ld's i386 program" "sum is 12" "$(cat "$T/gnu386.out")"

# format, machine, byte order, text address of the loader (page of the
# script's start), machine id
while read -r fmt machine order taddr mid; do
    if [ "$machine" = m68k ]; then crt=crt68.o prog=prog68.o libs=$LIBGCC; else crt=crt386.o prog=prog386.o libs=; fi
    run_quarn -b "$fmt" -r -o "p.$fmt.o" "$prog"
    expect_status "$fmt: -r" 0
    # shellcheck disable=SC2086
    run_quarn -b "$fmt" -o "x.$fmt" "$crt" "p.$fmt.o" $libs
    expect_status "$fmt: link" 0
    hdr=$(dump "x.$fmt" "$order" | sed -n 1p)
    case $hdr in
        "magic ZMAGIC mid $mid flags 0x0 "*" trsize 0x0 drsize 0x0") ;;
        *) fail "$fmt header: $hdr" ;;
    esac
    set +e
    python3 "$TOOLS/aoutload.py" run "$T/x.$fmt" --order "$order" --machine "$machine" --text-addr "$taddr" \
        --elf "$T/x.$fmt.elf"
    "qemu-$machine" "$T/x.$fmt.elf" >"$T/x.$fmt.out"; rc=$?
    set -e
    if [ "$machine" = m68k ]; then want=$gnu68_rc wantout=$T/gnu68.out; else want=$gnu386_rc wantout=$T/gnu386.out; fi
    expect_eq "$fmt: exit status" "$want" "$rc"
    expect_same "$fmt: output" "$wantout" "$T/x.$fmt.out"
done <<'CASES'
aoutnull m68k be 0x1000 0x0
aoutsun010 m68k be 0x2000 0x1
aoutsun020 m68k be 0x2000 0x2
aoutbsd68k m68k be 0x2000 0x87
aoutbsd68k4k m68k be 0x1000 0x88
aoutjaguar m68k be 0x4000 0x0
aoutbsdi386 i386 le 0x1000 0x86
aoutpc386 i386 le 0x1000 0x64
CASES

# The i386 program in aoutnull takes the byte order of its ELF objects.
run_quarn -b aoutnull -r -o pn386.o prog386.o
run_quarn -b aoutnull -o xn386 crt386.o pn386.o
expect_status "aoutnull i386 link" 0
set +e
python3 "$TOOLS/aoutload.py" run "$T/xn386" --order le --machine i386 --text-addr 0x1000 --elf "$T/xn386.elf"
qemu-i386 "$T/xn386.elf" >"$T/xn386.out"
set -e
expect_same "aoutnull i386 output" "$T/gnu386.out" "$T/xn386.out"

# ---- GCC's ELF objects: the built-in script only names .text, .data and
# .bss; .text.startup and .rodata are orphans, which go at the end of .text
# as GNU ld places them, and the program runs; .comment cannot be part of an
# a.out file. The script of examples/aout names them all.
run_quarn -b aoutbsd68k -o direct.exe crt68.o prog68.o "$LIBGCC"
expect_status "ELF objects with the built-in script" 0
expect_err "ELF objects with the built-in script: messages" \
    "Warning 64: Section prog68.o(.comment) was not recognized by target linker script.
"
set +e
python3 "$TOOLS/aoutload.py" run "$T/direct.exe" --order be --machine m68k --text-addr 0x2000 --elf "$T/direct.elf"
qemu-m68k "$T/direct.elf" >"$T/direct.out"; rc=$?
set -e
expect_eq "built-in script: exit status" "$gnu68_rc" "$rc"
expect_same "built-in script: output" "$T/gnu68.out" "$T/direct.out"
run_quarn -b aoutbsd68k -T "$SRCDIR/examples/aout/zmagic_gcc.ld" -o gcc.exe crt68.o prog68.o "$LIBGCC"
expect_status "ELF objects with the example script" 0
set +e
python3 "$TOOLS/aoutload.py" run "$T/gcc.exe" --order be --machine m68k --text-addr 0x2000 --elf "$T/gcc.elf"
qemu-m68k "$T/gcc.elf" >"$T/gcc.out"; rc=$?
set -e
expect_eq "example script: exit status" "$gnu68_rc" "$rc"
expect_same "example script: output" "$T/gnu68.out" "$T/gcc.out"

# ---- segment sizes: text at 0x1020 (0x80 bytes) and data at 0x2000 (0x10
# bytes) with 4 KB pages; bss that reaches past the data page
cat >"$T/seg.s" <<'S'
	.text
	.globl	_start
_start:	.space	0x80
	.data
	.long	0x11223344
	.space	0xc
	.bss
	.space	0x1800
S
m68k-linux-gnu-as "$T/seg.s" -o "$T/seg.o"
run_quarn -b aoutbsd68k4k -o seg.exe seg.o
expect_status "paged layout" 0
# a_text = data base - text base + 32, a_data = a page, bss 0x1800 from
# 0x2010: 0xff0 of it lie in the data page; no absolute relocation: PIC
expect_eq "midmag" "4088010b" "$(hexat seg.exe 0 4)"
expect_eq "segment sizes" "00001000""00001000""00000810" "$(hexat seg.exe 4 12)"
expect_eq "entry, no relocation tables" "00001020""00000000""00000000" "$(hexat seg.exe 20 12)"
expect_eq "text behind the header" "00000000" "$(hexat seg.exe 32 4)"
expect_eq "data at file offset a_text" "11223344" "$(hexat seg.exe 0x1000 4)"
syms=$((16#$(hexat seg.exe 16 4)))
strsize=$((16#$(hexat seg.exe $((0x2000 + syms)) 4)))
expect_eq "symbols and strings behind the data page" "$((0x2000 + syms + strsize))" "$(stat -c %s "$T/seg.exe")"
# Without data the text still fills its page; bss that fits into the
# text's page takes no bss pages.
printf '\t.text\n\t.globl _start\n_start:\t.space 0x40\n\t.bss\n\t.space 0x10\n' >"$T/nodata.s"
m68k-linux-gnu-as "$T/nodata.s" -o "$T/nodata.o"
printf 'SECTIONS {\n  . = 0x1020;\n  .text : { *(.text) }\n  .bss : { *(.bss) }\n}\n' >"$T/nodata.ld"
run_quarn -b aoutbsd68k4k -T nodata.ld -o nodata.exe nodata.o
expect_status "text and bss only" 0
expect_eq "text and bss only: sizes" "00001000""00000000""00000000" "$(hexat nodata.exe 4 12)"

# -s writes no symbol entries and no string table; __DYNAMIC, which only
# dynamically linked programs define, is 0.
printf '\t.text\n\t.globl _start\n_start:\tnop\n\tnop\n\t.data\n\t.long __DYNAMIC\n' >"$T/dyn.s"
m68k-linux-gnu-as "$T/dyn.s" -o "$T/dyn.o"
run_quarn -b aoutsun010 -s -o dyn.exe dyn.o
expect_status "-s and __DYNAMIC" 0
expect_eq "-s: no symbols" "00000000" "$(hexat dyn.exe 16 4)"
expect_eq "-s: file ends with the data page" "$((0x4000))" "$(stat -c %s "$T/dyn.exe")"
expect_eq "__DYNAMIC is 0" "00000000" "$(hexat dyn.exe 0x2000 4)"

# ---- refused links
printf 'SECTIONS {\n  .data : { *(.data) }\n}\n' >"$T/notext.ld"
printf '\t.data\n\t.long 1\n' >"$T/notext.s"
m68k-linux-gnu-as "$T/notext.s" -o "$T/notext.o"
run_quarn -b aoutsun020 -T notext.ld -o nt.exe notext.o
expect_status "no text" 1
expect_err_has "no text" "Fatal error 97: Target aoutsun020: .text section must not be absent for a valid executable file."
no_file "no text" nt.exe
printf 'SECTIONS {\n  .text 0x2020 : { *(.text) }\n  .data 0x2030 : { *(.data) }\n}\n' >"$T/overlap.ld"
run_quarn -b aoutsun020 -T overlap.ld -o ov.exe seg.o
expect_status "overlapping sections" 1
expect_err_has "overlapping sections" "Fatal error 98: Target aoutsun020: Section .data is overlapping .text."
no_file "overlapping sections" ov.exe
printf '\t.text\n\tnop\n' >"$T/noglob.s"
m68k-linux-gnu-as "$T/noglob.s" -o "$T/noglob.o"
run_quarn -b aoutbsd68k -shared -o lib.so noglob.o
expect_status "-shared" 1
expect_err_has "-shared" "Error 129: Target file format doesn't support shared objects."
no_file "-shared" lib.so

finish
