# Output sections that receive nothing, as GNU ld treats them: one that
# neither sets '.' nor assigns a symbol is left out and its address does not
# move '.'; one that assigns symbols is left out too, but its address counts
# and the symbols stay in an allocated section with their values; '. = .;'
# keeps an empty section. Each case is also linked by GNU ld and the two
# symbol tables and section lists must agree.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-ld i686-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

printf '\t.text\n\t.globl _start\n_start:\t.fill 16, 1, 0x90\n' >a.s
i686-linux-gnu-as a.s -o a.o

# sections FILE: "name addr size" of every allocated section
sections() {
    i686-linux-gnu-readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$7 ~ /A/ { print $1, $3, $5 }'
}
# symbols FILE: "name value" of the global symbols, by name
symbols() { i686-linux-gnu-readelf -sW "$1" | awk '$5 == "GLOBAL" { print $8, $2 }' | sort; }
# ndx FILE SYMBOL: the section index of SYMBOL
ndx() { i686-linux-gnu-readelf -sW "$1" | awk -v n="$2" '$8 == n { print $7 }'; }

# name | SECTIONS body | expected sections | expected symbols
while IFS='|' read -r name body want_secs want_syms; do
    printf 'SECTIONS {\n%s\n/DISCARD/ : { *(*) }\n}\n' "$body" >$name.ld
    run_quarn -b elf32i386 -T $name.ld -o $name a.o
    expect_status "$name" 0
    expect_text "$name: messages" err ""
    [ -f "$name" ] || continue
    got_secs=$(sections $name | tr '\n' ';')
    got_syms=$(symbols $name | tr '\n' ';')
    [ "$got_secs" = "$want_secs" ] || fail "$name: sections '$got_secs', expected '$want_secs'"
    [ "$got_syms" = "$want_syms" ] || fail "$name: symbols '$got_syms', expected '$want_syms'"
    i686-linux-gnu-ld -T $name.ld -o $name.gnu a.o 2>/dev/null # (it warns about the RWX segment)
    [ "$(sections $name.gnu | tr '\n' ';')" = "$got_secs" ] || fail "$name: GNU ld's sections differ: $(sections $name.gnu)"
    [ "$(symbols $name.gnu | tr '\n' ';')" = "$got_syms" ] || fail "$name: GNU ld's symbols differ: $(symbols $name.gnu)"
done <<'CASES'
unnamed|.text 0 : { *(.text) } .data 0x200 : { *(.data) } end = .;|.text 00000000 000010;|_start 00000000;end 00000010;
symbols|.text 0 : { *(.text) } .data 0x200 : { start = .; *(.data) } end = .;|.text 00000000 000010;|_start 00000000;end 00000200;start 00000200;
aligned|.text 0 : { *(.text) } .data ALIGN(0x1000) : { *(.data) } end = .;|.text 00000000 000010;|_start 00000000;end 00000010;
kept|.text 0 : { *(.text) } .bss : { . = .; *(.bss) } .data : { *(.data) }|.text 00000000 000010;.bss 00000010 000000;|_start 00000000;
CASES
# The symbols of the section that was left out belong to .text, which stays.
[ "$(ndx symbols start)" = 1 ] || fail "symbols: start is in section $(ndx symbols start), expected 1 (.text)"
finish
