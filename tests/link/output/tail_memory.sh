#!/usr/bin/env bash
# The zeros behind the last contents of a section take no memory: a section
# of 4 bytes declared 1 GB large (a nork object of a few dozen bytes), room
# made with `. = . + N` behind the contents, and bss joined behind data are
# written as 1 GB of zeros with a peak resident size under 300 MB, into
# every kind of output. The outputs go to /dev/null (written directly); one
# of them to a file, whose bytes are checked.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need python3 m68k-linux-gnu-as
cd "$TESTTMP"
python3 "$SRCDIR/tests/tools/nork.py" -o tail.o "{'sections':[{'name':'.text','attr':'acx','data':'4e75'},
   {'name':'.data','attr':'adw','data':'11223344','size':0x40000000}],
  'symbols':[{'name':'_start','sec':'.text','value':0,'bind':'global'}]}"
[ "$(stat -c %s tail.o)" -lt 100 ] || fail "the nork object is not a few dozen bytes"
printf '\t.text\n\t.globl _start\n_start: rts\n\t.data\n\t.long 0x11223344\n\t.bss\n\t.zero 0x40000000\n' >db.s
m68k-linux-gnu-as db.s -o db.o
printf '\t.text\n\t.globl _start\n_start: rts\n\t.data\n\t.long 0x11223344\n' >small.s
m68k-linux-gnu-as small.s -o small.o
printf 'SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) } }\n' >plain.ld
printf 'SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) . = . + 0x40000000; } }\n' >room.ld
printf 'SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) *(.bss) } }\n' >joined.ld

# peak OUTPUT ARGS...: peak_rss with the output OUTPUT.
peak() {
    local out=$1
    shift
    peak_rss -o "$out" "$@"
}

# what | input | options
while IFS='|' read -r what input opts; do
    for format in elf32m68k amigahunk aoutbsd68k ataritos rawbin1 srec37; do
        # ELF lays out by the scripts; the others place .data themselves.
        o=$opts
        case $format in elf32m68k) ;; *) o=$(echo "$opts" | sed 's/-T plain.ld//') ;; esac
        case "$format:$what" in
            elf32m68k:*) ;;
            *:"room behind the contents"|*:"bss joined behind data") continue ;;
        esac
        set +e
        kb=$(peak /dev/null -b $format $o $input)
        status=$?
        set -e
        expect_status "$format, $what" 0
        expect_text "$format, $what: messages" err ""
        [ "${kb:-0}" -lt 300000 ] || fail "$format, $what: peak resident size $kb KB"
    done
done <<'CASES'
a nork section larger than its bytes|tail.o|-T plain.ld
room behind the contents|small.o|-T room.ld
bss joined behind data|db.o|-T joined.ld
CASES

# The bytes: the contents, then zeros to the declared size.
set +e
kb=$(peak tail.bin -b rawbin1 tail.o)
status=$?
set -e
expect_status "rawbin1 to a file" 0
[ "${kb:-0}" -lt 300000 ] || fail "rawbin1 to a file: peak resident size $kb KB"
# (.text is 2 bytes at 0, .data follows at 2)
[ "$(stat -c %s tail.bin)" = $((0x40000002)) ] || fail "rawbin1 to a file: not 1 GB + 2 bytes"
[ "$(od -An -tx1 -N6 tail.bin | tr -d ' ')" = 4e7511223344 ] || fail "rawbin1 to a file: wrong contents"
[ "$(tail -c +7 tail.bin | tr -d '\0' | wc -c)" = 0 ] || fail "rawbin1 to a file: the tail is not zeros"
rm -f tail.bin
finish "zero tails take no memory"
