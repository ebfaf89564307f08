#!/bin/bash
# Executable layout by a script with PHDRS: the first PT_LOAD holds the file
# and program headers, a declared segment that ends up empty keeps its room
# in the header table as zero bytes, an uninitialized section between
# initialized ones of a segment becomes zero-filled data (warning 82), and
# every segment and section lies at a file offset congruent to its address,
# also when an empty output section starts a segment.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
cat > prog.s <<'ASM'
    .text
    .globl _start
_start:
    lea buf, %a0
    move.l (%a0), %d1          | bss must read as zero
    add.l sval, %d1            | 0x12345678 from .sdata
    sub.l #0x12345678, %d1
    add.l #42, %d1
    moveq #1, %d0
    trap #0
    .data
    .long 1
    .bss
buf: .space 64
    .section .sdata,"aw"
    .globl sval
sval: .long 0x12345678
ASM
cat > link.ld <<'LD'
ENTRY(_start)
PHDRS
{
  headers PT_PHDR PHDRS ;
  text PT_LOAD FILEHDR PHDRS ;
  data PT_LOAD ;
  unused PT_NOTE ;
}
SECTIONS
{
  . = 0x10000000 + SIZEOF_HEADERS;
  .text : { *(.text) } :text
  . = ALIGN(0x2000) + (. & 0x1fff);
  .data : { *(.data) } :data
  .bss : { *(.bss) }
  .sdata : { *(.sdata) }
  .note : { *(.note.none) } :unused
}
LD
m68k-linux-gnu-as prog.s -o prog.o
"$QUARN" -b elf32m68k -T link.ld prog.o -o prog 2> msg.txt
expect_msg="Warning 82: Intermediate uninitialized sections in ELF segment <data> (first=<.bss>, last=<.bss>) will be turned into initialized."
[ "$(cat msg.txt)" = "$expect_msg" ] || { fail "messages"; echo "  expected: $expect_msg"; echo "  got: $(cat msg.txt)"; }

phnum=$(readelf -h prog | awk '/Number of program headers/ { print $NF }')
[ "$phnum" = 3 ] || fail "e_phnum $phnum, expected 3"
# Room for the fourth (empty) segment: 32 zero bytes behind the 3 entries.
[ "$(od -An -v -tx1 -j148 -N32 prog | tr -d ' \n')" = "$(printf '0%.0s' $(seq 64))" ] ||
    { fail "bytes 148..179 are not zero"; od -Ax -tx1 -j148 -N32 prog; }
# The text segment starts at offset 0 with the headers; PT_PHDR covers the table.
readelf -l -W prog | awk '$1 == "PHDR" && ($2 != "0x000034" || $5 != "0x00080") { exit 1 }
    $1 == "LOAD" && $3 == "0x10000000" && $2 != "0x000000" { exit 1 }' ||
    { fail "header segments"; readelf -l -W prog; }
while read -r off va al; do
    [ $(( (off - va) % al )) -eq 0 ] || fail "segment at offset $off for address $va (align $al)"
done < <(readelf -l -W prog | awk '$1 == "LOAD" { print $2, $3, $NF }')
# .bss now takes file space between .data and .sdata.
readelf -S -W prog | grep '\] \.bss *PROGBITS' >/dev/null || { fail ".bss was not turned into data"; readelf -S -W prog; }
set +e
qemu-m68k ./prog
rc=$?
set -e
[ "$rc" = 42 ] || fail "program exited with $rc, expected 42"

# An output section that receives nothing may start a segment at an address
# below the segment's first real section (which is aligned further): that
# section's contents must still lie at a file offset congruent to its
# address, or the loader maps them shifted.
cat > aligned.s <<'ASM'
    .text
    .balign 16
    .globl _start
_start:
    move.l sval, %d1
    sub.l #0x12345678, %d1
    add.l #42, %d1
    moveq #1, %d0
    trap #0
    .section .sdata,"aw"
    .balign 16
sval: .long 0x12345678
ASM
m68k-linux-gnu-as aligned.s -o aligned.o
# name | PHDRS block | segment of the empty section before .sdata
while IFS='|' read -r name phdrs seg; do
    [ -n "$name" ] || continue
    cat > "$name.ld" <<LD
ENTRY(_start)
$phdrs
SECTIONS
{
  . = 0x10000000 + SIZEOF_HEADERS;
  .first : { *(.bss) } ${seg:+:text}
  .text : { *(.text) }
  . = ALIGN(0x2000) + 4;
  .data : { *(.data) } $seg
  .sdata : { *(.sdata) }
}
LD
    if ! "$QUARN" -b elf32m68k -T "$name.ld" aligned.o -o "$name" 2> "$name.msg"; then
        fail "$name: link failed"; cat "$name.msg"; continue
    fi
    while read -r sec va off; do
        [ $(( (0x$off - 0x$va) % 0x2000 )) -eq 0 ] ||
            fail "$name: $sec at address 0x$va lies at file offset 0x$off"
    done < <(readelf -S -W "$name" | sed 's/^ *\[ *[0-9]*\]//' | awk '$2 == "PROGBITS" && $7 ~ /A/ { print $1, $3, $4 }')
    set +e
    qemu-m68k "./$name"
    rc=$?
    set -e
    [ "$rc" = 42 ] || fail "$name exited with $rc, expected 42 (data read from the wrong place)"
done <<'CASES'
default-segments||
declared-segments|PHDRS { headers PT_PHDR PHDRS ; text PT_LOAD FILEHDR PHDRS ; data PT_LOAD ; }|:data
CASES
finish
