# A script symbol that names an address belongs to a section, as in GNU ld:
# one assigned between output sections to the section before it (to the
# next when none comes before), one assigned inside a section to that
# section (also when it has no input section description, and to the
# nearest section that stays when its own is left out for being empty), a
# copy of a symbol or ADDR() to that symbol's section. Numbers, sizes,
# ABSOLUTE() and, outside the sections, a section's address combined with a
# number are absolute. Each symbol's section and value is compared with GNU
# ld's for the same script.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-ld i686-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >a.s <<'ASM'
	.text
	.globl _start
_start:	.long 1, 2
	.data
	.globl dat
	.long 0
dat:	.long 3
ASM
i686-linux-gnu-as a.s -o a.o

cat >sym.ld <<'LD'
copy_of_dat = dat;
dat_plus = dat + 4;
SECTIONS {
  . = 0x1000;
  lead = . + 0x10;
  .text : { *(.text) in_text = .; in_abs = ABSOLUTE(.); text_copy = _start; }
  after_text = .;
  after_plus = . + 4;
  after_align = ALIGN(0x10);
  text_addr = ADDR(.text);
  text_addr4 = ADDR(.text) + 4;
  start_plus = _start + 4;
  num = 0x40;
  size = SIZEOF(.text);
  span = after_text - ADDR(.text);
  .nodesc : { nodesc_mark = .; LONG(7) }
  .empty : { *(.nothing) empty_mark = .; }
  after_empty = .;
  .data 0x3000 : { *(.data) in_data = .; }
  end = .;
  /DISCARD/ : { *(.note.GNU-stack) }
}
LD

# table FILE: "name section value" for every global symbol of FILE
table() {
    local f=$1
    i686-linux-gnu-readelf -SW "$f" | awk '/^ *\[ *[0-9]+\]/ { sub(/^ *\[ */, ""); sub(/\]/, ""); print $1, $2 }' >sections
    i686-linux-gnu-readelf -sW "$f" | awk '$5 == "GLOBAL" { print $8, $7, $2 }' | sort | \
        awk 'NR == FNR { sec[$1] = $2; next } { s = ($2 in sec) ? sec[$2] : $2; print $1, s, $3 }' sections -
}

i686-linux-gnu-ld -T sym.ld -o gnu.out a.o 2>/dev/null
run_quarn -b elf32i386 -T sym.ld -o quarn.out a.o
expect_status "link" 0
expect_text "messages" err ""
table gnu.out >gnu.txt
table quarn.out >quarn.txt
diff gnu.txt quarn.txt >diff.txt || fail "symbols differ from GNU ld's (name section value; < GNU ld, > quarn): $(cat diff.txt)"
# the table holds what the script is about
grep -q '^after_text .text 00001008$' gnu.txt || fail "GNU ld's table lacks after_text: $(cat gnu.txt)"
grep -q '^nodesc_mark .nodesc 00001008$' quarn.txt || fail "nodesc_mark is not in .nodesc: $(cat quarn.txt)"
grep -q '^empty_mark .nodesc 0000100c$' quarn.txt || fail "empty_mark did not move to .nodesc: $(cat quarn.txt)"

finish "script symbols belong to the sections GNU ld puts them in"
