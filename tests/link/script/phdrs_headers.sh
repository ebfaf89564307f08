# Where PHDRS puts the file and program headers: two PT_LOAD entries that
# both ask for them get them once, in the first, whose image then reaches
# down to them and takes in the sections in between, and the second reaches
# down to them too; FLAGS(...) are the permissions as given; PHDRS without FILEHDR
# is accepted; a note that is not allocated, named in a PT_NOTE entry, gets
# that segment (file size, no memory size). The sections lie at GNU ld's addresses and file offsets, and
# readelf finds nothing wrong with the program headers.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-ld i686-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

printf '\t.text\n\t.globl _start\n_start:\t.long 1\n\t.data\n\t.long 2\n' >a.s
i686-linux-gnu-as a.s -o a.o

# placed FILE: "name addr offset size" of .text and .data
placed() {
    i686-linux-gnu-readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$1 == ".text" || $1 == ".data" { print $1, $3, $4, $5 }'
}

# name | PHDRS body
while IFS='|' read -r name phdrs; do
    printf 'PHDRS {\n%s\n}\nSECTIONS {\n . = 0x800000 + SIZEOF_HEADERS;\n .text : { *(.text) } :text\n .data : { *(.data) } :data\n /DISCARD/ : { *(*) }\n}\n' \
        "$phdrs" >$name.ld
    run_quarn -b elf32i386 -T $name.ld -o $name a.o
    expect_status "$name" 0
    expect_text "$name: messages" err ""
    [ -f "$name" ] || continue
    i686-linux-gnu-readelf -lW $name >$name.phdrs 2>$name.readelf
    [ -s $name.readelf ] && fail "$name: readelf: $(cat $name.readelf)"
    i686-linux-gnu-ld -T $name.ld -o $name.gnu a.o 2>/dev/null
    [ "$(placed $name)" = "$(placed $name.gnu)" ] || fail "$name: sections '$(placed $name)', GNU ld '$(placed $name.gnu)'"
    loads=$(awk '$1 == "LOAD" { print $2, $3, $4, $5, $6, $7 }' $name.phdrs)
    gnu=$(i686-linux-gnu-readelf -lW $name.gnu | awk '$1 == "LOAD" { print $2, $3, $4, $5, $6, $7 }')
    # (GNU ld gives the segments of the other cases other permissions, and
    # maps PHDRS alone without the file header: not compared)
    [ "$name" != flags ] || [ "$loads" = "$gnu" ] || fail "$name: PT_LOAD entries '$loads', GNU ld '$gnu'"
    # both entries that ask for the headers begin with them
    if [ "$name" != phdrs-only ] && [ "$(awk '$1 == "LOAD" && $2 != "0x000000" { n++ } END { print n + 0 }' $name.phdrs)" != 0 ]; then
        fail "$name: a PT_LOAD that asks for the headers does not begin with them: $loads"
    fi
    first=$(awk '$1 == "LOAD" { print $2, $3; exit }' $name.phdrs)
    [ "$first" = "0x000000 0x00800000" ] || fail "$name: first PT_LOAD at '$first', expected the headers at 0x800000"
done <<'CASES'
both|data PT_LOAD FILEHDR PHDRS; text PT_LOAD FILEHDR PHDRS;
phdrs-only|text PT_LOAD PHDRS; data PT_LOAD;
flags|data PT_LOAD FILEHDR PHDRS FLAGS(4); text PT_LOAD FILEHDR PHDRS FLAGS(1);
CASES

printf '\t.section .note.info,"",%%note\n\t.long 4, 0, 1\n' >note.s
i686-linux-gnu-as note.s -o note.o
cat >note.ld <<'LD'
PHDRS { text PT_LOAD; note PT_NOTE; }
SECTIONS {
  . = 0x1000000;
  .text : { *(.text) } :text
  . = 0x2000000;
  .note.info : { *(.note.info) } :note
  /DISCARD/ : { *(*) }
}
LD
run_quarn -b elf32i386 -T note.ld -o note a.o note.o
expect_status note 0
i686-linux-gnu-ld -T note.ld -o note.gnu a.o note.o
# NOTE: offset, address, file size, memory size as GNU ld writes them
notes() { i686-linux-gnu-readelf -lW "$1" | awk '$1 == "NOTE" { print $2, $3, $5, $6 }'; }
off=$(i686-linux-gnu-readelf -SW note | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$1 == ".note.info" { print $4 }')
[ "$(notes note)" = "0x$off 0x02000000 0x0000c 0x00000" ] || fail "note: PT_NOTE '$(notes note)', expected the section at 0x$off"
[ "$(notes note)" = "$(notes note.gnu)" ] || fail "note: PT_NOTE '$(notes note)', GNU ld '$(notes note.gnu)'"
finish
