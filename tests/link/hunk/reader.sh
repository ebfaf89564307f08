#!/usr/bin/env bash
# Reading hunk files: identification of objects, libraries and load files
# (and files with PowerPC code), section names and memory attributes,
# symbol definitions and references, the relocation block forms, line debug
# blocks, indexed libraries, and the tolerated endings of a file. What the
# reader made is observed through the map (-M), the trace (-t) and the
# objects and load files written from it.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/hunk/hunktest.bash"

# ---- identification: format and file type as the trace reports them
hb plain.o <<'EOF'
unit plain
code
  long 0x4e754e75
end
EOF
hb ppc.o <<'EOF'
unit ppc
code
  long 0x4e754e75
end
ppc
  long 0x4e800020
end
EOF
hb ppcmem.o <<'EOF'
unit ppcmem
code
  long 0x4e754e75
end
ppc fast
  long 0x4e800020
end
EOF
cp "$TESTTMP/plain.o" "$TESTTMP/mylib.LIB"
cp "$TESTTMP/plain.o" "$TESTTMP/a.lib"
cp "$TESTTMP/plain.o" "$TESTTMP/.lib"
cp "$TESTTMP/ppc.o" "$TESTTMP/ppclib.lib"
while read -r file want; do
    run_quarn -t -r -o out.o "$file"
    got=$(grep -F "$file (" "$TESTTMP/err" || true)
    [ "$got" = "$file ($want)" ] || fail "identify $file: trace says '$got', expected '$file ($want)'"
done <<'EOF'
plain.o amigahunk object
mylib.LIB amigahunk library
a.lib amigahunk library
.lib amigahunk object
ppc.o amigaehf object
ppclib.lib amigaehf library
ppcmem.o amigahunk object
EOF

# ---- names of unnamed hunks: empty in an object, ".data" with -fixunnamed,
# "S" and eight hex digits in a load file given as input
hb unnamed.o <<'EOF'
unit u
data
  long 1
ext
  def _d 1 0
end
EOF
link_ok "unnamed data hunk" -M -o u.exe unnamed.o
grep -qx '  u:   0(4) hex' "$TESTTMP/out" || fail "unnamed data hunk should have the empty name: $(grep -A1 Files: "$TESTTMP/out")"
link_ok "unnamed data hunk, -fixunnamed" -M -fixunnamed -o u.exe unnamed.o
grep -qx '  u:  .data 0(4) hex' "$TESTTMP/out" || fail "-fixunnamed should name it .data: $(grep -A1 Files: "$TESTTMP/out")"
link_ok "unnamed data hunk, -r" -r -o u.ro unnamed.o
expect_bytes "unnamed hunk written with a zero-length name" u.ro <<'EOF'
unit u.ro
name
data
  long 1
ext
  def _d 1 0
end
EOF
hb kinds.o <<'EOF'
unit k
code
  long 1
end
name ""
ppc
  long 2
end
bss 4
end
EOF
link_ok "-fixunnamed for every hunk type" -M -fixunnamed -b amigaehf -o k.exe kinds.o
grep -qx '  k:  .text 0(4), .text 4(4), .bss 0(4) hex' "$TESTTMP/out" || fail "-fixunnamed names: $(grep -A1 Files: "$TESTTMP/out")"
link_ok "unnamed data hunk linked" -o u.exe unnamed.o
run_quarn -M -o u2.exe u.exe
expect_status "load file as input" 0
expect_err "load file as input warns" 'Warning 12: "u.exe" is already an executable file.
'
grep -Eqx '  u.exe:  S[0-9a-f]{8} 0\(4\) hex' "$TESTTMP/out" || fail "load-file hunk should be named S%08lx: $(grep -A1 Files: "$TESTTMP/out")"

# ---- memory attributes: bits 30/31 of the type longword are kept; both bits
# together are written as none (the extra attribute longword is not kept)
for m in chip fast both; do
    hb mem.o <<EOF
unit m
name .text
code $m
  long 0x4e754e75
end
EOF
    link_ok "memory attribute $m" -r -o mem.ro mem.o
    want=$([ $m = both ] && echo "" || echo "$m")
    expect_bytes "memory attribute $m written back" mem.ro <<EOF
unit mem.ro
name .text
code $want
  long 0x4e754e75
end
EOF
done

# ---- definitions: HUNK_SYMBOL then HUNK_EXT of one name gives one global
# with the second value; the other order, or a second global, is ignored
hb defs.o <<'EOF'
unit defs
name .text
code
  long 0 0 0
symbol
  def one 0 4
ext
  def one 1 8
  def two 1 4
  def two 1 8
  def neg 2 -30
end
name .data
data
  long 0
ext
  def three 1 0
symbol
  def three 0 0
end
EOF
link_ok "definitions" -M -o defs.exe defs.o
for want in '  one: global reloc, value 0x8, size 0' '  two: global reloc, value 0x4, size 0' \
            '  three: global reloc, value 0x0, size 0' '  neg: global abs, value 0xffffffe2, size 0'; do
    grep -qxF -- "$want" "$TESTTMP/out" || fail "definitions: no map line '$want'"
done
grep -Eq '^  (one|three): local' "$TESTTMP/out" && fail "definitions: a local symbol was kept beside the global one"

# ---- an absolute definition with a negative value reaches a 16-bit field
hb lvo.o <<'EOF'
unit lvo
name .text
code
  hex 4eae 0000 4e75 0000
ext
  ref _LVOOpenLibrary 138 2
end
EOF
hb lvodef.o <<'EOF'
unit lvodef
name .text
code
  long 0
ext
  def _LVOOpenLibrary 2 -552
end
EOF
link_ok "negative absolute symbol" -o lvo.exe lvo.o lvodef.o
expect_image "negative absolute symbol in a 16-bit field" lvo.exe <<'EOF'
hunk 0 CODE 00010008 12 4eaefdd84e75000000000000
EOF

# ---- commons: type 130 with size 16 and two offsets gives a common symbol
# (alignment 4) and two references, written back as one entry
hb com.o <<'EOF'
unit com
name .text
code
  long 0 0
ext
  common _buf 130 16 0,4
end
EOF
link_ok "common reference" -M -r -o com.ro com.o
grep -qxF '  _buf: global common, alignment 4, size 16' "$TESTTMP/out" || fail "common symbol: $(grep _buf "$TESTTMP/out")"
expect_bytes "common written back" com.ro <<'EOF'
unit com.ro
name .text
code
  long 0 0
ext
  common _buf 130 16 0,4
end
EOF
link_ok "common allocated" -o com.exe com.o
expect_image "common references relocated to the allocated bss" com.exe <<'EOF'
hunk 0 CODE 00010008 8 0001001800010018
hunk 1 BSS 00010018 16 00000000000000000000000000000000
EOF

# ---- relocation block forms and their fields
hb rel.o <<'EOF'
unit rel
name .text
code
  hex 0000 0004 0008 0c00 0000 0010
sreloc HUNK_RELOC32SHORT 1:0 1:8
ext
  def _t 1 0
end
name .data
data
  long 0x11 0x22 0x33 0x44 0x55
end
EOF
link_ok "short relocations, odd word count" -o rel.exe rel.o
expect_image "short relocations applied, next block read behind the pad" rel.exe <<'EOF'
hunk 0 CODE 00010008 12 0001002400080c0000010030
hunk 1 DATA 00010020 20 0000001100000022000000330000004400000055
EOF

# HUNK_DREL32 (1015): long-form base-relative in an object
hb drel.o <<'EOF'
unit drel
name .text
code
  hex 4e71 4e71 0000 0008 41f9 0000 0000
reloc HUNK_DREL32 1:4
ext
  ref _LinkerDB 129 10
end
name .data
data
  long 1 2 3
end
EOF
link_ok "HUNK_DREL32 in an object is base-relative" -o drel.exe drel.o
expect_image "HUNK_DREL32 in an object: data offset 8 - 0x7ffe" drel.exe <<'EOF'
hunk 0 CODE 00010008 16 4e714e71ffff800a41f90001801e0000
hunk 1 DATA 00010020 12 000000010000000200000003
EOF
# ... and short-form absolute in a load file
hb dload.exe <<'EOF'
header 2 1
code
  long 4 0
raw 1015
raw16 1 1 0 0
end
data
  long 0x55 0x66
end
EOF
run_quarn -o dload2.exe dload.exe
expect_status "HUNK_DREL32 in a load file" 0
expect_image "HUNK_DREL32 in a load file is a short absolute relocation" dload2.exe <<'EOF'
hunk 0 CODE 00010008 8 0001001c00000000
hunk 1 DATA 00010018 8 0000005500000066
EOF

# ---- line debug blocks are kept for the writer (the base is folded into the
# offsets and written again as the member's offset), and dropped by -s / -S
hb line.o <<'EOF'
unit line
name .text
code
  long 0 0 0 0
debug line main.c 4 10:0 11:8
end
EOF
link_ok "line debug" -r -o line.ro line.o
expect_bytes "line debug written back" line.ro <<'EOF'
unit line.ro
name .text
code
  long 0 0 0 0
debug line main.c 0 10:4 11:12
end
EOF
hb named.o <<'EOF'
unit named
name .text
code
  long 0x4e754e75
end
EOF
link_ok "line debug with two members" -o line.exe named.o line.o
expect_bytes "line debug of the second member carries its offset" line.exe <<'EOF'
header 5
code
  long 0x4e754e75 0 0 0 0
debug line main.c 4 10:4 11:12
end
EOF
for opt in -s -S; do
    link_ok "line debug with $opt" $opt -o line.exe line.o
    expect_bytes "line debug dropped by $opt" line.exe <<'EOF'
header 4
code
  long 0 0 0 0
end
EOF
done
# an odd longword behind the last pair of a LINE block is passed over
hb oddline.o <<'EOF'
unit ol
name .text
code
  long 0 0
debug raw 0 0x4c494e45 1 0x612e6300 7 0 8 4 0xdead
ext
  def _x 1 4
end
EOF
link_ok "LINE block with an odd entry area" -r -o oddline.ro oddline.o
expect_bytes "LINE block with an odd entry area" oddline.ro <<'EOF'
unit oddline.ro
name .text
code
  long 0 0
ext
  def _x 1 4
debug line a.c 0 7:0 8:4
end
EOF
# a non-LINE debug block is skipped
hb otherdebug.o <<'EOF'
unit od
name .text
code
  long 0
debug raw 0 0x53524320 7 8
end
EOF
link_ok "non-LINE debug" -o od.exe otherdebug.o
expect_bytes "non-LINE debug block is not written" od.exe <<'EOF'
header 1
code
  long 0
end
EOF

# ---- indexed library: the index names the units, hunks and definitions;
# only the unit that is needed is linked in, and reading goes on behind
# the index
hb main.o <<'EOF'
unit main
name .text
code
  hex 4eb9 0000 0000 4eae 0000 203c 0000 0000 4e75
ext
  ref _f 129 2
  ref _M 138 8
  ref _K 129 12
end
EOF
hb idx.lib <<'EOF'
lib
unit fmod
name .text
code
  long 0
  hex 4e75 4e71
reloc HUNK_ABSRELOC32 1:0
end
idef _f 0 1
name .data
data
  long 0
end
idef _fdata 0 1
idef _K 0x0010 0x0102
idef _M 0xffe2 0xff42
unit nohunks
unit gmod
name .text
code
  long 0x4e754e75
end
idef _g 0 1
endlib
EOF
link_ok "indexed library" -M -o idx.exe main.o idx.lib
grep -qxF 'idx.lib (fmod) needed due to _f' "$TESTTMP/out" || fail "indexed library: fmod should be needed due to _f: $(grep needed "$TESTTMP/out")"
grep -q gmod "$TESTTMP/out" && fail "indexed library: gmod must not be linked"
grep -qxF '  _K: global abs, value 0x10010, size 0' "$TESTTMP/out" || fail "indexed library: _K should be absolute 0x10010: $(grep _K "$TESTTMP/out")"
expect_image "indexed library member relocated" idx.exe <<'EOF'
hunk 0 CODE 00010008 28 4eb90001001c4eaeffe2203c000100104e750000000100304e754e71
hunk 1 DATA 00010030 4 00000000
EOF

# ---- endings: trailing zero longwords are fine; a hunk without HUNK_END at
# the end of the file is dropped
hb tail.o <<'EOF'
unit tail
name .text
code
  long 0x4e754e75
end
raw 0 0 0
EOF
link_ok "trailing zeros" -o tail.exe tail.o
hb open.o <<'EOF'
unit open
name .text
code
  long 0x4e754e75
end
name .data
data
  long 1 2
EOF
link_ok "hunk without HUNK_END" -M -o open.exe open.o
grep -q '\.data' "$TESTTMP/out" && fail "an unterminated hunk must be dropped"

finish
