# PROVIDE defines a name only where no object does: the definition of an
# object or archive member (strong or weak, read before or after the script
# made its symbol) wins without a message, a name nobody defines takes the
# script's value, and a plain assignment still clashes (error 19).
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need m68k-linux-gnu-as m68k-linux-gnu-ar m68k-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >main.s <<'ASM'
	.text
	.globl _start
_start:	move.l #foo,%d0
	move.l #bar,%d1
	rts
ASM
printf '\t.data\n\t.globl foo\n\t.long 0\nfoo:\t.long 1\n' >strong.s
printf '\t.data\n\t.weak foo\n\t.long 0, 0\nfoo:\t.long 1\n' >weak.s
printf '\t.data\n\t.globl bar\nbar:\t.long 2\n' >member.s
for f in main strong weak member; do m68k-linux-gnu-as $f.s -o $f.o; done
m68k-linux-gnu-ar rc libbar.a member.o

cat >provide.ld <<'LD'
PROVIDE(foo = 0x1234);
SECTIONS {
  .text 0x1000 : { *(.text) }
  .data 0x2000 : { *(.data) PROVIDE(bar = 0x5678); }
}
LD
# value NAME FILE: the symbol's value in FILE's symbol table
value() { m68k-linux-gnu-readelf -sW "$2" | awk -v n="$1" '$8 == n {print $2}'; }

# name: inputs | foo | bar
while IFS='|' read -r name inputs foo bar; do
    run_quarn -b elf32m68k -T provide.ld -o "$name" $inputs
    expect_status "$name" 0
    expect_text "$name: messages" err ""
    [ -f "$name" ] || continue
    [ "$(value foo "$TESTTMP/$name")" = "$foo" ] || fail "$name: foo is $(value foo "$TESTTMP/$name"), expected $foo"
    [ "$(value bar "$TESTTMP/$name")" = "$bar" ] || fail "$name: bar is $(value bar "$TESTTMP/$name"), expected $bar"
done <<'CASES'
nobody|main.o|00001234|00005678
strong|main.o strong.o|00002004|00005678
strong-first|strong.o main.o|00002004|00005678
weak|main.o weak.o|00002008|00005678
member|main.o -L. -lbar|00001234|00002000
CASES

# A plain assignment of a name an object defines overrides it without a
# message, as in GNU ld, also for a use in front of the assignment (before);
# DEFINED sees a name the script alone assigns only
# behind the assignment (early 0, late 1), one an object defines too at once.
cat >assign.ld <<'LD'
before = foo;
obj_early = DEFINED(foo);
early = DEFINED(bar);
foo = 0x1234;
bar = 0x4321;
late = DEFINED(bar);
SECTIONS {
  .text 0x1000 : { *(.text) }
  .data 0x2000 : { *(.data) }
}
LD
run_quarn -b elf32m68k -T assign.ld -o assign main.o strong.o
expect_status "assignment" 0
expect_text "assignment: messages" err ""
m68k-linux-gnu-ld -T assign.ld -o assign.gnu main.o strong.o
for s in foo bar before obj_early early late; do
    [ "$(value $s "$TESTTMP/assign")" = "$(value $s "$TESTTMP/assign.gnu")" ] ||
        fail "assignment: $s is $(value $s "$TESTTMP/assign"), GNU ld $(value $s "$TESTTMP/assign.gnu")"
done
[ "$(value foo "$TESTTMP/assign")" = 00001234 ] || fail "assignment: foo is $(value foo "$TESTTMP/assign")"
[ "$(value before "$TESTTMP/assign")" = 00001234 ] || fail "assignment: before is $(value before "$TESTTMP/assign")"
[ "$(value early "$TESTTMP/assign")$(value late "$TESTTMP/assign")$(value obj_early "$TESTTMP/assign")" = 000000000000000100000001 ] ||
    fail "assignment: DEFINED gave early $(value early "$TESTTMP/assign"), late $(value late "$TESTTMP/assign"), obj_early $(value obj_early "$TESTTMP/assign")"
# the code refers to the script's value
m68k-linux-gnu-objdump -d assign | grep -q 'movel #4660,%d0' || fail "assignment: main.o does not use foo = 0x1234: $(m68k-linux-gnu-objdump -d assign | grep movel)"

finish "PROVIDE gives way to the objects' definitions"
