#!/usr/bin/env bash
# Atari TOS programs: a C program runs after a GEMDOS-style load (the
# independent loader applies the relocation table) like the same program
# linked by GNU ld, and its relocated memory image is GNU ld's image at the
# same address; exact header, DRI symbol and relocation table bytes; the
# refused outputs and relocations.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/aout/aouttest.bash"
need m68k-linux-gnu-as m68k-linux-gnu-gcc m68k-linux-gnu-ld m68k-linux-gnu-objcopy qemu-m68k python3
T=$TESTTMP
AS="m68k-linux-gnu-as -m68000"
LIBGCC=$(m68k-linux-gnu-gcc -m68000 -print-libgcc-file-name)

# ---- a C program, loaded and run like GNU ld's link of the same objects
$AS "$PROG/crt68k.s" -o "$T/crt.o"
m68k-linux-gnu-gcc -m68000 -O2 -fno-pic -fno-asynchronous-unwind-tables -ffreestanding -fno-ident \
    -c "$PROG/prog.c" -o "$T/prog.o"
run_quarn -b ataritos -o prog.tos crt.o prog.o "$LIBGCC"
expect_status "C program link" 0
m68k-linux-gnu-ld -o "$T/gnu.elf" "$T/crt.o" "$T/prog.o" "$LIBGCC" 2>/dev/null
set +e
qemu-m68k "$T/gnu.elf" >"$T/gnu.out"; gnu_rc=$?
python3 "$TOOLS/atariload.py" "$T/prog.tos" --base 0x20000 --elf "$T/tos.elf"
qemu-m68k "$T/tos.elf" >"$T/tos.out"; tos_rc=$?
set -e
expect_eq "TOS program exit status" "$gnu_rc" "$tos_rc"
expect_same "TOS program output" "$T/gnu.out" "$T/tos.out"
expect_eq "program output is the sum" "sum is 12" "$(cat "$T/tos.out")"

# GNU ld lays out the same sections at the load address: the image the
# loader made (text, data, cleared bss) must be byte for byte the same.
# Both get the libgcc members as files in one order, since the two linkers
# order members pulled from archives differently.
(cd "$T" && m68k-linux-gnu-ar x "$LIBGCC" _modsi3.o _mulsi3.o _divsi3.o _udivsi3.o)
gccobjs=(_modsi3.o _mulsi3.o _divsi3.o _udivsi3.o)
run_quarn -b ataritos -o img.tos crt.o prog.o "${gccobjs[@]}"
expect_status "image link" 0
python3 "$TOOLS/atariload.py" "$T/img.tos" --base 0x20000 --image "$T/tos.img"
cat >"$T/tos.ld" <<'LD'
SECTIONS {
  . = 0x20000;
  .text : { *(.i* i* I*) *(.t* t* T* .c* c* C*) *(.f* f* F*) . = ALIGN(2); }
  .data : { *(.rodata*) *(.d* d* D*) *(.sdata*) . = ALIGN(2); }
  .bss : { *(.sbss*) *(.scommon) *(.b* b* B* .u* u* U*) *(COMMON) }
  /DISCARD/ : { *(.note.GNU-stack) }
}
LD
(cd "$T" && m68k-linux-gnu-ld -T tos.ld -o gnuimg.elf crt.o prog.o "${gccobjs[@]}" 2>/dev/null)
m68k-linux-gnu-objcopy -O binary --set-section-flags .bss=alloc,load,contents "$T/gnuimg.elf" "$T/gnu.img"
expect_same "memory image against GNU ld at 0x20000" "$T/gnu.img" "$T/tos.img"

# ---- header: lengths, program flags, symbol table size
cat >"$T/hdr.s" <<'S'
	.text
	.globl start
	.space 0x40
start:	.long	dat
	.space 4
	.data
	.globl dat
dat:	.long	3
	.bss
	.space	10
S
$AS "$T/hdr.s" -o "$T/hdr.o"
for c in "flags:-tos-fastload -tos-fastram:00000003" "flags:-tos-flags 0x27:00000027" \
         "flags:-tos-readable -tos-private:00000000" "flags:-tos-fastalloc -tos-super:00000024"; do
    IFS=: read -r _ opts want <<<"$c"
    # shellcheck disable=SC2086
    run_quarn -b ataritos $opts -o h.tos hdr.o
    expect_status "$opts" 0
    expect_eq "program flags of $opts" "$want" "$(hexat h.tos 22 4)"
done
run_quarn -b ataritos -o h.tos hdr.o
# text 0x48, data 4, bss 10, two global symbols: 28 bytes of DRI records
expect_eq "TOS header" "601a00000048000000040000000a0000001c0000000000000000" "$(hexat h.tos 0 26)"
expect_eq "reserved word" "0000" "$(hexat h.tos 26 2)"
expect_eq "relocated word holds the data address" "00000048" "$(hexat h.tos $((28 + 0x40)) 4)"
# DRI records: start (global text 0x40), dat (global data, relative to data)
expect_eq "DRI symbols" "7374617274000000a20000000040""6461740000000000a40000000000" "$(hexat h.tos $((28 + 0x4c)) 28)"
expect_eq "relocation table of one position" "0000004000" "$(hexat h.tos $((28 + 0x4c + 28)) 5)"
expect_eq "file ends behind the table" "$((28 + 0x4c + 28 + 5))" "$(stat -c %s "$T/h.tos")"
run_quarn -b ataritos -tos-textbased -o h2.tos hdr.o
expect_eq "-tos-textbased data symbol" "6461740000000000a40000000048" "$(hexat h2.tos $((28 + 0x4c + 14)) 14)"

# A data symbol at 0x1000 in a data section that starts at 0xf00.
cat >"$T/dsym.s" <<'S'
	.text
	.space 0xf00
	.data
	.space 0x100
	.globl	far
far:	.long	0
S
$AS "$T/dsym.s" -o "$T/dsym.o"
run_quarn -b ataritos -o d.tos dsym.o
expect_eq "data symbol relative to the data start" "666172000000000" "$(hexat d.tos $((28 + 0x1004)) 14 | cut -c1-15)"
expect_eq "data symbol value" "a40000000100" "$(hexat d.tos $((28 + 0x1004 + 8)) 6)"
run_quarn -b ataritos -tos-textbased -o d2.tos dsym.o
expect_eq "data symbol value with -tos-textbased" "a40000001000" "$(hexat d2.tos $((28 + 0x1004 + 8)) 6)"

# Names: 8 characters take one record, 9 to 22 two, more are cut at 22.
cat >"$T/names.s" <<'S'
	.text
	.globl	eightchr, twelve_chars, a_name_of_twenty_six_chars
eightchr:
twelve_chars:
a_name_of_twenty_six_chars:
	nop
lcl:	nop
S
$AS "$T/names.s" -o "$T/names.o"
run_quarn -b ataritos -o n.tos names.o
expect_eq "symbol table size: 1 + 2 + 2 + 1 records" "00000054" "$(hexat n.tos 14 4)"
# records in the order the output section lists its symbols: compare as a set
python3 - "$T/n.tos" >"$T/n.recs" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
t, dl, bl, sl = struct.unpack(">IIII", d[2:18])
p, end, out = 28 + t + dl, 28 + t + dl + sl, []
while p < end:
    name, typ, val = d[p:p + 8], *struct.unpack(">HI", d[p + 8:p + 14])
    p += 14
    if typ & 0x48 == 0x48:
        name += d[p:p + 14]
        p += 14
    out.append("%s %04x %x" % (name.rstrip(b"\0").decode(), typ, val))
print("\n".join(sorted(out)))
PY
printf '%s\n' "a_name_of_twenty_six_c a248 0" "eightchr a200 0" "lcl 8200 2" "twelve_chars a248 0" >"$T/n.want"
expect_same "DRI records of short, long and too long names" "$T/n.want" "$T/n.recs"
run_quarn -b ataritos -x -o nx.tos names.o
expect_eq "-x drops the local record" "00000046" "$(hexat nx.tos 14 4)"

# ---- relocation table encoding
cat >"$T/rel.s" <<'S'
	.text
	.space	0x10
	.long	tgt
	.space	0x0c
	.long	tgt
	.space	0x1fc
	.long	tgt
	.space	0xfa
	.long	tgt
tgt:	nop
S
$AS "$T/rel.s" -o "$T/rel.o"
run_quarn -b ataritos -s -o r.tos rel.o
expect_eq "positions 0x10, 0x20, 0x220, 0x31e" "00000010" "$(hexat r.tos $((28 + 0x324)) 4)"
expect_eq "distances 0x10, 254+254+4, 254" "100101""04""fe""00" "$(hexat r.tos $((28 + 0x324 + 4)) 6)"
expect_eq "relocated field" "00000322" "$(hexat r.tos $((28 + 0x220)) 4)"
python3 "$TOOLS/atariload.py" "$T/r.tos" --base 0x30000 --info >"$T/r.info"
expect_eq "loader sees the four positions" "relocs 0x10 0x20 0x220 0x31e" "$(grep '^relocs' "$T/r.info")"

# No symbols and no relocations: the data is followed by a 32-bit 0.
printf '\t.text\n\tnop\n\t.data\n\t.long 5\n' >"$T/plain.s"
$AS "$T/plain.s" -o "$T/plain.o"
run_quarn -b ataritos -o p.tos plain.o
expect_eq "program without symbols or relocations" "4e71""0000""00000005""00000000" "$(hexat p.tos 28 12)"
expect_eq "nothing behind it" "40" "$(stat -c %s "$T/p.tos")"

# A data segment with an uninitialized tail: its length reaches up to the
# bss, the tail is written as zeros, and the bss begins where the loader
# puts it.
cat >"$T/tail.s" <<'S'
	.text
	nop
	nop
	.data
	.long	1, 2
	.section .ubss,"aw",@nobits
	.space	8
	.bss
	.space	4
S
m68k-linux-gnu-as "$T/tail.s" -o "$T/tail.o"
printf 'SECTIONS {\n  .text : { *(.text) }\n  .data : { *(.data) *(.ubss) }\n  .bss : { *(.bss) }\n}\n' >"$T/tail.ld"
run_quarn -b ataritos -T tail.ld -o tail.tos tail.o
expect_status "data with an uninitialized tail" 0
expect_eq "lengths: text 4, data 0x10, bss 4" "00000004""00000010""00000004" "$(hexat tail.tos 2 12)"
expect_eq "contents and the zero tail" "4e714e71""00000001""00000002""0000000000000000""00000000" "$(hexat tail.tos 28 24)"
expect_eq "nothing behind the table" "52" "$(stat -c %s "$T/tail.tos")"

# With -q a PC-relative reference to another section is kept, resolved in
# place and needs no entry in the table.
cat >"$T/keep.s" <<'S'
	.text
	lea	msg(%pc),%a0
	move.l	ptr,%d0
	.data
msg:	.long	1
ptr:	.long	msg
S
m68k-linux-gnu-as -m68020 "$T/keep.s" -o "$T/keep.o"
run_quarn -b ataritos -q -o keep.tos keep.o
expect_status "-q" 0
expect_eq "-q: PC-relative field" "41fb0170""0000000e" "$(hexat keep.tos 28 8)"
python3 "$TOOLS/atariload.py" "$T/keep.tos" --info >"$T/keep.info"
expect_eq "-q: only the absolute addresses are relocated" "relocs 0xa 0x14" "$(grep '^relocs' "$T/keep.info")"

# ---- refused relocations and outputs
# A relocation at program offset 0 cannot be written: a first offset of 0
# means that there are none.
printf '\t.text\nself:\t.long self\n' >"$T/at0.s"
$AS "$T/at0.s" -o "$T/at0.o"
run_quarn -b ataritos -o at0.tos at0.o
expect_status "relocation at offset 0" 1
expect_err "relocation at offset 0" "Error 132: Target ataritos: Relocation at program offset 0 can't be expressed in the relocation table.
"
no_file "relocation at offset 0" at0.tos

# A 16-bit absolute address cannot be relocated by the loader.
printf '\t.text\n\tnop\n\t.word tgt\ntgt:\tnop\n' >"$T/w16.s"
$AS "$T/w16.s" -o "$T/w16.o"
run_quarn -b ataritos -o w16.tos w16.o
expect_status "16-bit absolute relocation" 1
expect_err "16-bit absolute relocation" "Error 32: Target ataritos: Unsupported relocation type R_ABS (offset=0, size=16, mask=ffffffffffffffff) at .text+0x2.
"
no_file "16-bit absolute relocation" w16.tos

# Distances of the form 254*n+1 have no encoding (a 1 means "254 more").
printf '\t.text\n\t.space 0x10\n\t.long tgt\n\t.space 0xfb\n\t.long tgt\ntgt:\tnop\n' >"$T/odd.s"
$AS "$T/odd.s" -o "$T/odd.o"
run_quarn -b ataritos -o odd.tos odd.o
expect_status "distance 255" 1
expect_err_has "distance 255" "Error 32: Target ataritos: Unsupported relocation type R_ABS (offset=0, size=32, mask=ffffffffffffffff) at .text+0x10f."
no_file "distance 255" odd.tos

run_quarn -b ataritos -r -o obj.o plain.o
expect_status "-r" 1
expect_err "-r" "Error 62: Target file format doesn't support relocatable objects.
"
no_file "-r" obj.o
run_quarn -b ataritos -shared -o lib.so plain.o
expect_status "-shared" 1
expect_err_has "-shared" "Error 129: Target file format doesn't support shared objects."
no_file "-shared" lib.so

finish
