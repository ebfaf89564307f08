#!/bin/bash
# Sections that are not allocated (.comment, .note.GNU-stack, the .debug_*
# sections of -g) give a load file no hunks: linking real m68k ELF objects
# gives the same load file as linking them after objcopy removed those
# sections, so the hunks that remain are numbered without gaps and the
# relocations between them are right; ___data_size measures the first
# data hunk written. A hunk object (-r) keeps them. A reference from
# allocated code into such a section is error 137 and no file is written.
set -euo pipefail
source "$SRCDIR/tests/link/hunk/hunktest.bash"
rm -rf "$TESTTMP"
mkdir -p "$TESTTMP"
T=$TESTTMP
for t in m68k-linux-gnu-gcc m68k-linux-gnu-as m68k-linux-gnu-objcopy; do
    command -v "$t" >/dev/null || { echo "FAIL: missing tool $t"; exit 1; }
done

cat >"$T/a.c" <<'C'
int counter = 3;
int table[4];
const char *msg = "hi";
extern int twice(int);
int get(void) { return twice(counter) + table[1]; }
C
cat >"$T/b.c" <<'C'
extern int table[4];
static int calls;
int twice(int v) { calls++; table[2] = v; return 2 * v; }
C
for f in a b; do
    m68k-linux-gnu-gcc -O2 -g -fno-pic -fno-asynchronous-unwind-tables -c "$T/$f.c" -o "$T/$f.o"
    m68k-linux-gnu-objcopy --strip-debug -R .comment -R .note.GNU-stack "$T/$f.o" "$T/${f}_alloc.o"
done

link_ok "objects with sections that are not allocated" -o ab.exe a.o b.o
link_ok "the same objects without them" -o ab_alloc.exe a_alloc.o b_alloc.o
same_bytes "a load file leaves out what is not allocated" ab.exe ab_alloc.exe
grep -aqF "GCC: (" "$T/ab.exe" && fail "the .comment contents are in the load file"
expect_image_ok() {
    python3 "$TOOLS/hunkload.py" "$T/$1" >"$T/$1.img" 2>"$T/load.err" || fail "the loader refused $1: $(cat "$T/load.err")"
}
expect_image_ok ab.exe
# .text, .data, .rodata.str1.1 and .bss (of both objects)
[ "$(grep -c '^hunk ' "$T/ab.exe.img")" -eq 4 ] || { fail "ab.exe has not 4 hunks:"; cat "$T/ab.exe.img"; }

# -r keeps every section: the object still has .comment
link_ok "-r with sections that are not allocated" -r -o ab.ro a.o b.o
grep -aqF "GCC: (" "$T/ab.ro" || fail "-r left out .comment"
grep -aqF ".comment" "$T/ab.ro" || fail "-r left out the name .comment"

# ___data_size is the size of the first data hunk of the load file, not of a
# data section in front of it that is left out
nb datasize.o "{'sections': [{'name': '.note', 'attr': 'd', 'data': '000000000000000000000000'},
                {'name': '.data', 'attr': 'adw', 'data': '1111111111111111'},
                {'name': '.text', 'attr': 'acx', 'data': '000000004e754e71',
                 'relocs': [{'type': 'abs', 'offset': 0, 'sym': '___data_size'}]}]}"
link_ok "___data_size behind a section that is not allocated" -o datasize.exe datasize.o
expect_image "___data_size behind a section that is not allocated" datasize.exe <<'IMG'
hunk 0 CODE 00010008 8 000000084e754e71
hunk 1 DATA 00010018 8 1111111111111111
IMG

# a reference from code into a section that is not allocated
cat >"$T/bad.s" <<'S'
	.section .mynote,"",@progbits
note:	.long 1
	.text
	.globl _start
_start:	move.l #note+4,%d0
	rts
S
m68k-linux-gnu-as "$T/bad.s" -o "$T/bad.o"
run_quarn -o bad.exe bad.o
expect_status "reference into a section that is not allocated" 1
expect_err "reference into a section that is not allocated" \
    "Error 137: bad.o (.text+0x2): Reference to section .mynote, which is not allocated and is left out of the output file.
"
no_file "reference into a section that is not allocated" bad.exe

finish
