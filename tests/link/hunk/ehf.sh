#!/usr/bin/env bash
# The PowerPC extension "amigaehf": address symbols @_name made on demand
# as 4-byte ".tocd" cells, PowerPC hunks and references in objects, and the
# lookup that gives a PowerPC reference the PowerPC definition of a name.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/hunk/hunktest.bash"

hb a.o <<'EOF'
unit a
name .text
code
  long 0 0
ext
  ref @_foo 129 0
  ref @_foo 129 4
end
EOF
hb b.o <<'EOF'
unit b
name .data
data
  long 0x11 0x22
ext
  def foo 1 4
end
EOF

# ---- @_foo: one artificial unit foo.o with a ".tocd" cell holding foo's
# address, shared by both references
link_ok "address symbol" -b amigaehf -M -o addr.exe a.o b.o
grep -qxF 'artificial object (foo.o) created due to @_foo' "$TESTTMP/out" ||
    fail "address symbol: no artificial unit line: $(grep -i artificial "$TESTTMP/out")"
[ "$(grep -c 'artificial object' "$TESTTMP/out")" = 1 ] || fail "address symbol: the cell must be made once"
grep -qF '  foo.o:  .tocd 0(4) hex' "$TESTTMP/out" || fail "address symbol: no 4-byte .tocd section in foo.o"
expect_image "address symbol cell holds foo's address" addr.exe <<'EOF'
hunk 0 CODE 00010008 8 0001001800010018
hunk 1 DATA 00010018 4 0001002c
hunk 2 DATA 00010028 8 0000001100000022
EOF

# ---- no address symbols without a target, in "amigahunk", or with -r
# (unless -da)
hb c.o <<'EOF'
unit c
name .text
code
  long 0
ext
  ref @_bar 129 0
end
EOF
run_quarn -b amigaehf -o bar.exe c.o b.o
expect_status "address of an undefined symbol" 1
expect_err "address of an undefined symbol" 'Error 21: c.o (.text+0x0): Reference to undefined symbol @_bar.
'
run_quarn -o hunk.exe a.o b.o
expect_status "address symbol in amigahunk" 1
expect_err_has "address symbol in amigahunk" 'Error 21: a.o (.text+0x0): Reference to undefined symbol @_foo.'
link_ok "address symbol with -r" -b amigaehf -r -o addr.ro a.o b.o
expect_bytes "address symbol stays external with -r" addr.ro <<'EOF'
unit addr.ro
name .text
code
  long 0 0
ext
  ref @_foo 129 0,4
end
name .data
data
  long 0x11 0x22
ext
  def foo 1 4
end
EOF
link_ok "address symbol with -r -da" -b amigaehf -r -da -o addrda.ro a.o b.o
expect_bytes "address symbol made with -r -da" addrda.ro <<'EOF'
unit addrda.ro
name .text
code
  long 0 0
reloc HUNK_ABSRELOC32 1:0,4
end
name .tocd
data
  long 4
reloc HUNK_ABSRELOC32 2:0
ext
  def @_foo 1 0
end
name .data
data
  long 0x11 0x22
ext
  def foo 1 4
end
EOF

# ---- PowerPC hunks in objects: HUNK_PPC_CODE with its memory bits in
# "amigaehf", plain code in "amigahunk"; 24-bit branch references as entry
# type 229, which only "amigaehf" has
hb ppc.o <<'EOF'
unit ppc
name .ptext
ppc fast
  hex 4800 0001 4e80 0020
ext
  ref _far 229 0
end
EOF
link_ok "PowerPC object" -b amigaehf -r -o ppc.ro ppc.o
expect_bytes "PowerPC object written by amigaehf" ppc.ro <<'EOF'
unit ppc.ro
name .ptext
ppc fast
  hex 4800 0001 4e80 0020
ext
  ref _far 229 0
end
EOF
rm -f "$TESTTMP/ppch.ro"
run_quarn -r -o ppch.ro ppc.o
expect_status "PowerPC branch reference in amigahunk" 1
expect_err "PowerPC branch reference in amigahunk" 'Error 32: Target amigahunk: Unsupported relocation type R_PC (offset=6, size=24, mask=fffffffffffffffc) at .ptext+0x0.
'
no_file "PowerPC branch reference in amigahunk" ppch.ro
hb ppc2.o <<'EOF'
unit ppc2
name .ptext
ppc chip
  long 0x4e800020
end
EOF
link_ok "PowerPC object as amigahunk" -r -o ppch.ro ppc2.o
expect_bytes "PowerPC hunk written as code by amigahunk" ppch.ro <<'EOF'
unit ppch.ro
name .ptext
code chip
  long 0x4e800020
end
EOF

# ---- PowerPC branches assembled by the cross assembler: the 24-bit one
# becomes entry type 229 at the instruction, the 14-bit conditional one type
# 131 naming the halfword that holds the field (instruction + 2)
cat >"$TESTTMP/br.s" <<'EOF'
    .text
    .globl f
f:  b ext24
    bc 12,2,ext14
    blr
EOF
powerpc-linux-gnu-as -o "$TESTTMP/br.elf" "$TESTTMP/br.s"
link_ok "PowerPC ELF branches" -b amigaehf -r -o br.ro br.elf
expect_bytes "PowerPC ELF branches as hunk references" br.ro <<'EOF'
unit br.ro
name .text
code
  long 0x48000000 0x41820000 0x4e800020
ext
  ref ext24 229 0
  ref ext14 131 6
  def f 1 0
end
EOF

# ---- lookup by processor: a library defines _f once in 68k code and once in
# PowerPC code; each reference gets the definition for its own processor
hb m68k.o <<'EOF'
unit m68k
name .text
code
  hex 4eb9 0000 0000 4e75
ext
  ref _f 129 2
end
EOF
hb ppcref.o <<'EOF'
unit ppcref
name .ptext
ppc
  long 0 0x4e800020
ext
  ref _f 129 0
end
EOF
hb two.lib <<'EOF'
unit f68k
name .text
code
  long 0x70014e75
ext
  def _f 1 0
end
unit fppc
name .ptext
ppc
  long 0x38600001 0x4e800020
ext
  def _f 1 4
end
EOF
link_ok "lookup by processor" -b amigaehf -M -o two.exe m68k.o ppcref.o two.lib
for unit in f68k fppc; do
    grep -qxF "two.lib ($unit) needed due to _f" "$TESTTMP/out" || fail "lookup by processor: $unit not pulled in"
done
expect_image "each processor's reference reaches its own _f" two.exe <<'EOF'
hunk 0 CODE 00010008 12 4eb9000100104e7570014e75
hunk 1 CODE 00010020 16 0001002c4e800020386000014e800020
EOF

finish
