#!/bin/bash
# Addresses are 32-bit: a section that would run past 2^32 and wrap to 0
# ends the link with a numbered message, before anything is written (a raw
# image at -Ttext 0xfffffff0 was 4 GB of padding), and the file that was
# there stays as it was. A section may end exactly at 2^32.
set -euo pipefail
source "$SRCDIR/tests/link/engine/engine.bash"
abort='
Aborting.
'
nork d.o '{"sections": [{"name": ".text", "attr": "acx", "data": "4e714e714e714e714e714e714e714e714e714e714e714e714e714e714e714e71"},
                        {"name": ".data", "attr": "adw", "data": "11223344"}],
           "symbols": [{"name": "_start", "sec": ".text", "bind": "global", "info": "func"}]}'

# script | message (empty: linked)
while IFS='|' read -r script msg; do
    printf '%s\n' "$script" >w.ld
    echo old >w
    run_quarn -b elf32m68k -T w.ld -o w d.o
    if [ -z "$msg" ]; then
        expect_status "$script" 0
        expect_err "$script" ""
        continue
    fi
    expect_status "$script" 1
    expect_err_has "$script" "$msg"
    [ "$(grep -cv '^Aborting.$\|^$' err)" = 1 ] || fail "$script: more than the one message"
    [ "$(cat w)" = old ] || fail "$script: the existing output file was changed"
done <<'END'
SECTIONS { .text 0xffffffe0 : { *(.text) } .data : { *(.data) } }|Fatal error 188: Section .data reaches 0x100000004, beyond the end of the address space.
SECTIONS { .text 0xffffffdc : { *(.text) *(.data) } }|
SECTIONS { .text 0xfffffff0 : { *(.text) } .data : { *(.data) } }|Fatal error 186: Section .text: its run addresses 0xfffffff0-0x10000000f wrap around the end of the address space.
SECTIONS { .text 0x10 : { *(.text) . = . + 0xffffffff; } }|Error 187: w.ld line 1: Location counter in section .text set to 0x10000002f, beyond the end of the address space.
SECTIONS { .text 0x1000 : { *(.text) *(.data) . += 0xffffefdc; . += 0x20; } }|Error 187: w.ld line 1: Location counter in section .text set to 0x100000020, beyond the end of the address space.
SECTIONS { .text 0 : { *(.text) . += 0xffffffe0; } }|Fatal error 188: Section .text reaches 0x100000000, beyond the end of the address space.
SECTIONS { .text 0x100000010 : { *(.text) } }|Fatal error 188: Section .text reaches 0x100000030, beyond the end of the address space.
SECTIONS { .text 0xffffffe0 : { *(.text) } .data ALIGN(0x100) : { *(.data) } }|Fatal error 188: Section .data reaches 0x100000004, beyond the end of the address space.
SECTIONS { .text 0x1000 : AT(0xfffffff8) { *(.text) } }|Fatal error 186: Section .text: its load addresses 0xfffffff8-0x100000017 wrap around the end of the address space.
MEMORY { r : ORIGIN = 0xfffffff0, LENGTH = 0x100 } SECTIONS { .text : { *(.text) } > r }|Fatal error 186: Section .text: its run addresses 0xfffffff0-0x10000000f wrap around the end of the address space.
END

# The raw formats place sections by address: -Ttext at the top of memory.
for f in rawbin1 rawbin2 rawseg srec37; do
    echo old >raw
    run_quarn -b $f -Ttext 0xfffffff0 -o raw d.o
    expect_status "$f -Ttext 0xfffffff0" 1
    [ "$(cat raw)" = old ] || fail "$f -Ttext 0xfffffff0: the existing output file was changed"
    [ -z "$(ls -A | grep -v -x -e d.o -e raw -e w -e w.ld -e out -e err -e expected)" ] ||
        fail "$f -Ttext 0xfffffff0: files left behind: $(ls -A)"
done
run_quarn -b rawbin1 -Ttext 0xfffffff0 -o raw d.o
expect_err "rawbin1 -Ttext 0xfffffff0" \
    "Fatal error 186: Section .text: its run addresses 0xfffffff0-0x10000000f wrap around the end of the address space.$abort"
run_quarn -b rawbin1 -Ttext 0xffffffdc -o raw d.o
expect_status "rawbin1 -Ttext 0xffffffdc: the sections end at 2^32" 0
[ "$(stat -c %s raw)" = 36 ] || fail "rawbin1 -Ttext 0xffffffdc: the image is not 36 bytes"

finish "sections that wrap around the address space are refused"
