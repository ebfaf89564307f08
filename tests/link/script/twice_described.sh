#!/usr/bin/env bash
# An output section described twice: the second description's contents go
# into the first, behind what it placed (input sections, data statements);
# the same patterns twice find nothing the second time. With another
# section placed between the two descriptions: nothing when the second
# takes nothing (as GNU ld's default scripts have it), else error 179 (its
# contents would lie over the other section). (Was an internal error of
# linker_copy.)
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need m68k-linux-gnu-as m68k-linux-gnu-objcopy xxd
printf '\t.text\n\t.globl _start\n_start: rts\n\t.data\n\t.long 1\n\t.section .data2,"aw"\n\t.long 2\n' >"$TESTTMP/d.s"
m68k-linux-gnu-as "$TESTTMP/d.s" -o "$TESTTMP/d.o"

# case | script body (after .text) | contents of .data
while IFS='|' read -r what body want; do
    printf 'SECTIONS { .text 0x1000 : { *(.text) } %s /DISCARD/ : { *(*) } }\n' "$body" >"$TESTTMP/t.ld"
    run_quarn -b elf32m68k -T t.ld -o out d.o
    expect_status "$what" 0
    [ -f "$TESTTMP/out" ] || continue
    m68k-linux-gnu-objcopy -O binary -j .data "$TESTTMP/out" "$TESTTMP/data.bin"
    [ "$(xxd -p "$TESTTMP/data.bin" | tr -d '\n')" = "$want" ] || fail "$what: .data is $(xxd -p "$TESTTMP/data.bin")"
done <<'CASES'
input sections|.data : { *(.data) } .data : { *(.data2) }|0000000100000002
data statements|.data : { LONG(3) } .data : { LONG(4) }|0000000300000004
the same patterns|.data : { *(.data) } .data : { *(.data) }|00000001
CASES

printf 'SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) } .bss : { LONG(0) } .data : { *(.data2) } }\n' >"$TESTTMP/t.ld"
run_quarn -b elf32m68k -T t.ld -o between d.o
expect_status "another section between the descriptions" 1
expect_err_has "another section between the descriptions" \
    "Error 179: t.ld line 1: A second description of output section .data follows other sections: its contents would lie over them."
no_file "another section between the descriptions" between
printf 'SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) *(.data2) } .bss : { LONG(0) } .data : { *(.data2) } }\n' >"$TESTTMP/t.ld"
run_quarn -b elf32m68k -T t.ld -o nothing d.o
expect_status "a second description that takes nothing" 0
expect_text "a second description that takes nothing" err ""
finish "a second description continues the first"
