# Output sections that receive nothing, as GNU ld treats them: one that
# neither sets '.' nor assigns a symbol is left out and its address does not
# move '.'; one that assigns symbols is left out too, but its address counts
# and the symbols stay in an allocated section with their values; '. = .;'
# keeps an empty section, '. = ALIGN(. != 0 ? n : 1);' and '. = . + 0;' do
# not; a module's symbol in a section left out goes to a section that stays,
# or becomes absolute when none does. Each case is also linked by GNU ld and the two
# symbol tables and section lists must agree.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-ld i686-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

printf '\t.text\n\t.globl _start\n_start:\t.fill 16, 1, 0x90\n' >a.s
i686-linux-gnu-as a.s -o a.o
# an empty section of a module, with a symbol in it
printf '\t.section .empty,"ax"\n\t.globl inempty\ninempty:\n' >b.s
i686-linux-gnu-as b.s -o b.o

# sections FILE: "name addr size" of every allocated section
sections() {
    i686-linux-gnu-readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$7 ~ /A/ { print $1, $3, $5 }'
}
# symbols FILE: "name value" of the global symbols, by name
symbols() { i686-linux-gnu-readelf -sW "$1" | awk '$5 == "GLOBAL" { print $8, $2 }' | sort; }
# ndx FILE SYMBOL: the section index of SYMBOL
ndx() { i686-linux-gnu-readelf -sW "$1" | awk -v n="$2" '$8 == n { print $7 }'; }

# name | SECTIONS body | expected sections | expected symbols | objects (a.o)
while IFS='|' read -r name body want_secs want_syms objs; do
    objs=${objs:-a.o}
    printf 'SECTIONS {\n%s\n/DISCARD/ : { *(*) }\n}\n' "$body" >$name.ld
    run_quarn -b elf32i386 -T $name.ld -o $name $objs
    expect_status "$name" 0
    expect_text "$name: messages" err ""
    [ -f "$name" ] || continue
    got_secs=$(sections $name | tr '\n' ';')
    got_syms=$(symbols $name | tr '\n' ';')
    [ "$got_secs" = "$want_secs" ] || fail "$name: sections '$got_secs', expected '$want_secs'"
    [ "$got_syms" = "$want_syms" ] || fail "$name: symbols '$got_syms', expected '$want_syms'"
    i686-linux-gnu-ld -T $name.ld -o $name.gnu $objs 2>/dev/null # (it warns about the RWX segment)
    [ "$(sections $name.gnu | tr '\n' ';')" = "$got_secs" ] || fail "$name: GNU ld's sections differ: $(sections $name.gnu)"
    [ "$(symbols $name.gnu | tr '\n' ';')" = "$got_syms" ] || fail "$name: GNU ld's symbols differ: $(symbols $name.gnu)"
done <<'CASES'
unnamed|.text 0 : { *(.text) } .data 0x200 : { *(.data) } end = .;|.text 00000000 000010;|_start 00000000;end 00000010;
symbols|.text 0 : { *(.text) } .data 0x200 : { start = .; *(.data) } end = .;|.text 00000000 000010;|_start 00000000;end 00000200;start 00000200;
aligned|.text 0 : { *(.text) } .data ALIGN(0x1000) : { *(.data) } end = .;|.text 00000000 000010;|_start 00000000;end 00000010;
kept|.text 0 : { *(.text) } .bss : { . = .; *(.bss) } .data : { *(.data) }|.text 00000000 000010;.bss 00000010 000000;|_start 00000000;
dot-keeps-nothing|.text 0 : { *(.text) } .pad ALIGN(0x100) : { *(.pad) . = ALIGN(. != 0 ? 0x100 : 1); } .z : { . = . + 0; } end = .;|.text 00000000 000010;|_start 00000000;end 00000010;
module-symbol|.text 0x100 : { *(.text) } .empty 0x400 : { *(.empty) } .data 0x800 : { *(.data) }|.text 00000100 000010;|_start 00000100;inempty 00000400;|a.o b.o
nothing-stays|.empty : { here = . == ADDR(.empty); x = 5; }||here 00000001;x 00000005;|b.o
CASES
# The symbols of the section that was left out belong to .text, which stays.
[ "$(ndx symbols start)" = 1 ] || fail "symbols: start is in section $(ndx symbols start), expected 1 (.text)"
# A module's symbol moves with its section's address to the section behind;
# with no section left the symbols are absolute.
[ "$(ndx module-symbol inempty)" = 1 ] || fail "module-symbol: inempty is in section $(ndx module-symbol inempty), expected 1 (.text)"
[ "$(ndx nothing-stays here)" = ABS ] || fail "nothing-stays: here is in section $(ndx nothing-stays here), expected ABS"
finish
