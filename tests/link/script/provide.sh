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

# a plain assignment of a name an object defines is a clash
sed 's/PROVIDE(foo = 0x1234)/foo = 0x1234/' provide.ld >assign.ld
run_quarn -b elf32m68k -T assign.ld -o assign main.o strong.o
expect_status "assignment" 1
expect_err_has "assignment" "Error 19: strong.o: Global symbol foo from strong.o is already defined in ldscript."

finish "PROVIDE gives way to the objects' definitions"
