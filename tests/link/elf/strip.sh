#!/bin/bash
# -S and -s drop the debugging sections of ELF inputs (.debug*, .line*,
# .stab*) together with their relocation sections, without a message;
# without them the DWARF sections and their relocations are kept in -r
# output and stay readable.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
cat > prog.c <<'C'
int counter;
int bump(int by) { counter += by; return counter; }
C
cat > line.s <<'ASM'
    .text
    .globl f
f:  ret
    .section .line,"",@progbits
    .long f
    .section .debugger,"",@progbits
    .long 1
    .section .comment,"",@progbits
    .asciz "kept"
ASM
i686-linux-gnu-gcc -g -O1 -fno-pie -c prog.c -o prog.o
i686-linux-gnu-as --32 line.s -o line.o
names() { readelf -S -W "$1" | awk '/^ *\[ *[0-9]+\]/ { sub(/^.*\] /, ""); print $1 }' | sort | tr '\n' ' '; }

for opt in -S -s; do
    if ! "$QUARN" -b elf32i386 -r $opt prog.o line.o -o out.o 2> msg.txt || [ -s msg.txt ]; then
        fail "$opt failed or gave messages:"; cat msg.txt; continue
    fi
    if names out.o | grep -E '\.(debug|line|stab|rel\.debug|rel\.line)' >/dev/null; then
        fail "$opt kept debugging sections: $(names out.o)"
    fi
    names out.o | grep '\.comment' >/dev/null || fail "$opt dropped .comment"
    eu-elflint --gnu-ld out.o > lint.txt 2>&1 || { fail "eu-elflint on $opt output"; cat lint.txt; }
done

# Without stripping, the DWARF of the C file survives -r with its
# relocations and still describes the function.
"$QUARN" -b elf32i386 -r prog.o -o keep.o
for s in .debug_info .debug_abbrev .debug_line .rel.debug_info .rel.debug_line; do
    names keep.o | grep -- "$s " >/dev/null || fail "-r dropped $s"
done
readelf --debug-dump=info keep.o 2>&1 | grep 'DW_AT_name.*: bump' >/dev/null || fail "DWARF of -r output does not name bump"
if readelf --debug-dump=info keep.o 2>&1 | grep -i 'warning' >/dev/null; then
    fail "readelf warns about the DWARF of -r output"; readelf --debug-dump=info keep.o 2>&1 | grep -i warning | head
fi
eu-elflint --gnu-ld keep.o > lint.txt 2>&1 || { fail "eu-elflint on -r output with DWARF"; cat lint.txt; }
finish
