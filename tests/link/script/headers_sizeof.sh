# A Linux program maps its file and program headers in its first segment
# when they fit in front of its first section on that page; when the script
# asks for SIZEOF_HEADERS they are mapped on the page in front of the first
# section too (the segment then begins a page lower), unless the section
# lies below their size. The PT_LOAD entries equal GNU ld's for each script.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-ld i686-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

printf '\t.data\n\t.globl _start\n_start:\t.long 1, 2\n' >d.s
i686-linux-gnu-as d.s -o d.o

loads() { i686-linux-gnu-readelf -lW "$1" | awk '$1 == "LOAD" { print $2, $3, $4, $5, $6, $7 }'; }

# name | statements in front of .data | address of .data | the headers are mapped
while IFS='|' read -r name front addr mapped; do
    printf 'SECTIONS {\n %s\n .data %s : { *(.data) }\n /DISCARD/ : { *(.note.GNU-stack) }\n}\n' "$front" "$addr" >$name.ld
    run_quarn -b elf32i386 -T $name.ld -o $name d.o
    expect_status "$name" 0
    expect_text "$name: messages" err ""
    [ -f "$name" ] || continue
    i686-linux-gnu-ld -T $name.ld -o $name.gnu d.o
    [ "$(loads $name)" = "$(loads $name.gnu)" ] || fail "$name: PT_LOAD '$(loads $name)', GNU ld '$(loads $name.gnu)'"
    offset=$(loads $name | awk '{ print $1; exit }')
    if [ "$mapped" = yes ]; then want=0x000000; else want=nonzero; fi
    [ "$want" = nonzero ] && [ "$offset" != 0x000000 ] && continue
    [ "$offset" = "$want" ] || fail "$name: first PT_LOAD at file offset $offset, expected $want"
done <<'CASES'
page-aligned||0x2000|no
sizeof-headers|. = SIZEOF_HEADERS;|0x2000|yes
sizeof-headers-named|hsize = SIZEOF_HEADERS;|0x2000|yes
room-on-the-page||0x2080|yes
below-the-headers|. = SIZEOF_HEADERS;|0x40|no
CASES

finish "the headers are mapped where GNU ld maps them"
