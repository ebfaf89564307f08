#!/bin/bash
# The room of the program headers when placing the sections starts more
# segments than SIZEOF_HEADERS counted: the layout is made again with room
# for them, until they fit (the first PT_LOAD then starts at offset 0 with
# the headers and its first section right behind them), and a layout whose
# headers outgrow the room each time it is made again stops at the bound
# with error 196 and writes nothing. Here the script itself starts another
# PT_LOAD (a gap of three pages) for every header that SIZEOF_HEADERS
# answers, so each layout needs one more than the last.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need as readelf

# cascade N: a script and an object with N sections behind .text; the i-th
# (from 0) gets a segment of its own when the headers, read once at the
# start, have room for i + 1 entries
cascade() {
    local n=$1 i
    {
        echo 'ENTRY(_start)'
        echo 'SECTIONS {'
        echo '  room = SIZEOF_HEADERS;'
        echo '  . = 0x400000 + room;'
        echo '  .text : { *(.text) }'
        for ((i = 0; i < n; i++)); do
            echo "  . += room >= $((64 + 56 * (i + 1))) ? 0x3000 : 0;"
            echo "  .s$i : { *(.s$i) }"
        done
        echo '}'
    } >cascade$n.ld
    {
        printf '.text\n.globl _start\n_start: mov $60, %%eax\n xor %%edi, %%edi\n syscall\n'
        for ((i = 0; i < n; i++)); do printf '.section .s%d,"a"\n.byte %d\n' $i $i; done
    } >cascade$n.s
    as cascade$n.s -o cascade$n.o
}

# Five layouts settle with six PT_LOAD entries: 64 + 6 * 56 bytes of
# headers, the first section at 0x400190, inside the first page.
cascade 5
run_quarn -b elf64x86 -T cascade5.ld cascade5.o -o prog
expect_status "cascade of 5" 0
readelf -lW prog >prog.l
[ "$(grep -c '^  LOAD ' prog.l)" = 6 ] || { fail "cascade of 5: not 6 PT_LOAD entries"; cat prog.l; }
awk '$1 == "LOAD" { print $2, $3; exit }' prog.l | grep -qx '0x000000 0x0000000000400000' ||
    { fail "cascade of 5: the first PT_LOAD does not start with the headers"; cat prog.l; }
readelf -SW prog | grep -Eq ' \.text +PROGBITS +0000000000400190 000190 ' ||
    { fail "cascade of 5: .text does not follow the 400 bytes of headers"; readelf -SW prog; }
[ "$(readelf -sW prog | awk '$8 == "room" { print $2 }')" = 0000000000000190 ] ||
    fail "cascade of 5: room is not the 400 bytes the headers take"
if [ "$(uname -m)" = x86_64 ]; then
    set +e
    ./prog
    rc=$?
    set -e
    [ $rc = 0 ] || fail "cascade of 5: the program exits with $rc"
fi

# Seventy would need more layouts than the bound allows.
cascade 70
run_quarn -b elf64x86 -T cascade70.ld cascade70.o -o prog70
expect_status "cascade of 70" 1
expect_err "cascade of 70" "Error 196: The program headers take 3704 bytes, more than the 3648 bytes SIZEOF_HEADERS left for them after 64 layouts.
"
no_file "cascade of 70" prog70

finish "program headers that outgrow SIZEOF_HEADERS: the layout is made again"
