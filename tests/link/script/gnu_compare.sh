#!/usr/bin/env bash
# Scripts that GNU ld reads the same way: the same m68k objects linked by
# quarn (rawbin1) and by GNU ld (--oformat binary) must give the same bytes.
# The code and data hold the addresses of the script's symbols and of the
# placed sections, so every address the script computes is compared too.
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

AS=m68k-linux-gnu-as
LD=m68k-linux-gnu-ld
for tool in $AS $LD; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is missing (Debian package binutils-m68k-linux-gnu)"; exit 1; }
done

cat >start.s <<'ASM'
	.text
	.globl _start
_start:	move.l #_etext,%d0
	move.l #_sdata,%d1
	move.l #_edata,%d2
	move.l #_end,%d3
	move.l #helper,%d4
	jsr helper
	rts
	.section .rodata
msg:	.ascii "quarn\0"
	.data
	.long table, msg, _start
	.short 0x1234
ASM
cat >lib.s <<'ASM'
	.text
	.globl helper
helper:	move.l #text_size,%d0
	move.l #data_lma,%d1
	move.l #data_vma,%d2
	move.l #limit,%d3
	rts
	.section .text.hot,"ax"
	nop
	.data
	.globl table
table:	.long 1, 2, 3
	.byte 0x55
	.bss
	.globl buffer
buffer:	.space 64
ASM
$AS -o start.o start.s
$AS -o lib.o lib.s

source "$SRCDIR/tests/link/lib/common.bash"
# compare <name>: links with $name.ld and compares the images.
compare() {
    local name=$1
    if ! "$QUARN" -b rawbin1 -T "$name.ld" -o "$name.q" start.o lib.o 2>"$name.err"; then
        fail "$name: quarn failed:"; cat "$name.err"; return
    fi
    if [ -s "$name.err" ]; then
        fail "$name: quarn reported:"; cat "$name.err"
    fi
    $LD -T "$name.ld" --oformat binary -o "$name.g" start.o lib.o
    if ! cmp -s "$name.q" "$name.g"; then
        fail "$name: images differ (quarn $(stat -c %s "$name.q") bytes, GNU ld $(stat -c %s "$name.g") bytes)"
        cmp -l "$name.q" "$name.g" | head -10 || true
    fi
}

# One address space, symbols in and between output sections.
cat >plain.ld <<'LD'
SECTIONS {
  . = 0x1000;
  .text : { start.o(.text) *(.text) *(.text.*) _etext = .; }
  .rodata : { *(.rodata) }
  . = ALIGN(0x100);
  _sdata = .;
  .data : { *(.data) _edata = .; }
  .bss (NOLOAD) : { *(.bss) *(COMMON) _end = .; }
  text_size = SIZEOF(.text);
  data_lma = LOADADDR(.data);
  data_vma = ADDR(.data);
  limit = MAX(_end, 0x1400) - MIN(0x10, 0x20);
}
LD
compare plain

# ROM and RAM: data runs in RAM and is loaded behind the code in ROM, and
# more data behind it in both.
cat >rom.ld <<'LD'
MEMORY {
  rom (rx) : ORIGIN = 0x20000, LENGTH = 64K
  ram (rwx) : org = 0x80000, l = 0x1000
}
SECTIONS {
  .text : { *(.text .text.*) _etext = .; } > rom
  .data : { _sdata = .; *(.data) _edata = .; } > ram AT> rom
  .rodata : { *(.rodata) } > ram AT> rom
  .bss (NOLOAD) : { *(.bss) _end = ALIGN(16); } > ram
  text_size = SIZEOF(.text);
  data_lma = LOADADDR(.data);
  data_vma = ADDR(.data);
  limit = ORIGIN_IS_NOT_USED_HERE + 0x1000;
}
ORIGIN_IS_NOT_USED_HERE = 0x80000;
LD
compare rom

# Explicit addresses and a load address in the header. (quarn measures an
# output section after each input section description, so a move of `.`
# counts in its size only when a description follows it.)
cat >at.ld <<'LD'
SECTIONS {
  .text 0x4000 : { *(.text) *(.text.hot) _etext = .; . = ALIGN(8); *(.none) }
  .rodata : { *(.rodata) }
  .data 0x9000 : AT(0x5000) { _sdata = .; *(.data) _edata = .; }
  .bss 0xa000 (NOLOAD) : { *(.bss) }
  _end = . + 0x100;
  text_size = SIZEOF(.text);
  data_lma = LOADADDR(.data);
  data_vma = ADDR(.data);
  limit = (1 << 12) | 0x7 & ~3;
}
LD
compare at

# PROVIDE, KEEP, and a location counter moved inside a section.
cat >provide.ld <<'LD'
SECTIONS {
  . = 0x800;
  .text : { KEEP(*(.text)) . = . + 0x20; *(.text.hot) PROVIDE(_etext = .); }
  .rodata ALIGN(0x40) : { *(.rodata) }
  .data : { PROVIDE(_sdata = .); *(.data) PROVIDE(_edata = .); }
  .bss (NOLOAD) : { *(.bss) PROVIDE(_end = .); }
  PROVIDE(text_size = SIZEOF(.text));
  data_lma = LOADADDR(.data);
  data_vma = ADDR(.data);
  limit = 0x10 * 4 / 3 % 7;
}
LD
compare provide

finish "all images equal"
