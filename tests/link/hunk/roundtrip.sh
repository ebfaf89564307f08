#!/usr/bin/env bash
# Round trips through hunk objects written with -r: linking the -r object
# gives the same load file as linking the original objects directly, and
# writing a -r object of a -r object changes nothing. The inputs use most
# of what objects carry: absolute, PC-relative and base-relative references,
# relocations, a small-data common, local symbols, memory attributes, line
# debug information and a library of concatenated units.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"/a "$TESTTMP"/b
source "$SRCDIR/tests/link/hunk/hunktest.bash"

hb start.o <<'EOF'
unit start
name .text
code
  hex 49f9 0000 0000 4eb9 0000 0000 4e75 4e71
ext
  def _start 1 0
  ref _LinkerDB 129 2
  ref _main 129 8
symbol
  def .exit 0 12
debug line start.s 0 1:0 2:6 3:12
end
name .data
data chip
  long 0x12345678
ext
  def _version 1 0
end
EOF
hb main.o <<'EOF'
unit main
name .text
code
  hex 302c 0000 6100 0000 4eb9 0000 0000 41ec 0004 4e75 4e75 4e71
ext
  def _main 1 0
  def _helper 1 20
  common _counter 209 4 2
  ref _helper 131 6
  ref _printf 129 10
reloc HUNK_DREL16 1:16
symbol
  def .done 0 18
end
name .data
data
  text "hi!"
  long 0x00000010
reloc HUNK_ABSRELOC32 0:4
end
name .bss
bss 12
ext
  def _buf 1 4
end
EOF
# A library of concatenated units: only printf and what it needs are taken.
hb c.lib <<'EOF'
unit printf
name .text
code
  hex 6100 0000 4e75 4e71
ext
  def _printf 1 0
  ref _strlen 131 2
end
unit strlen
name .text
code
  hex 7000 4e75
ext
  def _strlen 1 0
end
unit unused
name .text
code
  long 0x4e754e75
ext
  def _unused 1 0
end
EOF

# Symbols leave each module in its hash-bucket order, and after -r all of
# them belong to one module: the load files agree byte for byte without
# symbols, and carry the same symbols with the same values.
link_ok "direct link" -o direct.exe start.o main.o -L. -lc
link_ok "-r link" -r -o mid.o start.o main.o
link_ok "link of the -r object" -o rt.exe mid.o -L. -lc
link_ok "stripped direct link" -s -o direct-s.exe start.o main.o -L. -lc
link_ok "stripped link of the -r object" -s -o rt-s.exe mid.o -L. -lc
same_bytes "link of the -r object equals the direct link" rt-s.exe direct-s.exe
for f in direct rt; do
    python3 "$TOOLS/hunkload.py" --symbols "$TESTTMP/$f.exe" >"$TESTTMP/$f.img" ||
        fail "the loader refused $f.exe"
    # one line per symbol: hunk, name, value
    awk '/^hunk/ {h = $2} /^  symbol/ {print h, $2, $3}' "$TESTTMP/$f.img" | sort >"$TESTTMP/$f.syms"
done
cmp -s "$TESTTMP/direct.syms" "$TESTTMP/rt.syms" ||
    fail "symbols differ: $(diff "$TESTTMP/direct.syms" "$TESTTMP/rt.syms" | head -5)"
cat >"$TESTTMP/want.syms" <<'EOF'
0 .done 00000022
0 .exit 0000000c
0 _helper 00000024
0 _main 00000010
0 _printf 00000028
0 _start 00000000
0 _strlen 00000030
1 _LinkerDB 00007ffe
1 _SDA_BASE_ 00007ffe
1 _counter 0000000c
1 _version 00000000
2 _buf 00000004
EOF
cmp -s "$TESTTMP/want.syms" "$TESTTMP/direct.syms" ||
    fail "symbols of the direct link: $(diff "$TESTTMP/want.syms" "$TESTTMP/direct.syms" | head -5)"
# the unused library unit stays out; the -r object keeps the line debug block
grep -q _unused "$TESTTMP/direct.syms" && fail "the unused library unit was linked"
grep -q "start.s" "$TESTTMP/mid.o" || fail "-r object lost the line debug block"

# -r of a -r object: from the second generation on (one module, so one
# symbol order) nothing changes any more
for g in 1 2 3; do
    mkdir -p "$TESTTMP/g$g"
    src=$([ $g = 1 ] && echo ../mid.o || echo ../g$((g - 1))/obj.o)
    (cd "$TESTTMP/g$g" && "$QUARN" -r -o obj.o "$src") || fail "-r generation $g failed"
done
same_bytes "-r of a -r object changes nothing" g3/obj.o g2/obj.o
link_ok "link of a later generation" -s -o g.exe g3/obj.o -L. -lc
same_bytes "later generations still link to the same load file" g.exe direct-s.exe

finish
