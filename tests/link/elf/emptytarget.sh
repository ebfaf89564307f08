# An empty output section that a relocation kept in the output is relative
# to stays in the output (-r, -q): PowerPC's empty .got2, whose address plus
# 0x8000 is the GOT base of -fPIC code, and a plain empty section that data
# points to. Dropped, the relocations would name the next section.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need powerpc-linux-gnu-as powerpc-linux-gnu-readelf i686-linux-gnu-as i686-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >got2.s <<'ASM'
	.section .got2,"aw"
.LCTOC1 = .+32768
	.text
	.globl f
f:	addis 30,30,.LCTOC1-.@ha
	addi 30,30,.LCTOC1-.@l
	blr
	.data
	.long 5
ASM
cat >mark.s <<'ASM'
	.section .mark,"aw"
	.data
	.globl start
start:	.long .mark
	.long 7
ASM
powerpc-linux-gnu-as got2.s -o ppc.o
i686-linux-gnu-as --32 mark.s -o i386.o

# triple | format | object | empty section | option
while IFS='|' read -r t format obj empty opt; do
    run_quarn -b "$format" $opt -o out-$format$opt $obj
    expect_status "$format $opt: link" 0
    [ -f out-$format$opt ] || continue
    $t-readelf -rW out-$format$opt | awk 'NF >= 5 && $1 ~ /^[0-9a-f]+$/ {print $5}' | sort -u >names
    [ "$(cat names)" = "$empty" ] || fail "$format $opt: the relocations name $(tr '\n' ' ' <names)instead of $empty"
    $t-readelf -SW out-$format$opt | grep -q " $empty " || fail "$format $opt: $empty was dropped"
done <<'CASES'
powerpc-linux-gnu|elf32ppcbe|ppc.o|.got2|-r
i686-linux-gnu|elf32i386|i386.o|.mark|-r
CASES

finish "empty sections that kept relocations point to stay"
