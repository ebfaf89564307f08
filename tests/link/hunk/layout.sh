#!/usr/bin/env bash
# Exact bytes of written load files and objects for the layouts that matter:
# the empty link, a data hunk with a bss tail, relocation groups split at
# 65536 entries, the short relocation form and its fallback, long symbol
# names, and the small-data linker symbols with and without -baseoff.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/hunk/hunktest.bash"

# ---- empty link: one empty code hunk; with -r an object with one empty hunk
hb empty.o <<'EOF'
unit empty
EOF
link_ok "empty link" -o e.exe empty.o
expect_bytes "empty load file" e.exe <<'EOF'
raw 1011 0 1 0 0 0 1001 0 1010
EOF
link_ok "empty -r link" -r -o e.o empty.o
expect_bytes "empty object" e.o <<'EOF'
unit e.o
raw 1001 0 1010
EOF

# ---- 10 bytes of data and 6 of bss in one hunk (-sd): the header counts 4
# longwords, the hunk carries 3 (10 bytes and 2 of padding)
nb ds.o "{'sections': [{'name': '.data', 'attr': 'adw', 'data': '0102030405060708090a'},
                      {'name': '.bss', 'attr': 'auw', 'size': 6}]}"
link_ok "data with bss tail" -sd -o ds.exe ds.o
expect_bytes "data with bss tail" ds.exe <<'EOF'
header 4
data
  hex 0102030405060708090a
end
EOF
expect_image "data with bss tail is cleared" ds.exe <<'EOF'
hunk 0 DATA 00010008 16 0102030405060708090a000000000000
EOF

# ---- 70000 absolute relocations to hunk 1: groups of 65536 and 4464
python3 - "$TESTTMP" <<'EOF'
import sys
d = sys.argv[1]
offs = [4 * i for i in range(70000)]
def s(o): return ",".join(map(str, o))
open(d + "/many.desc", "w").write(
    "unit many\nname .text\ncode\n  zero %d\nreloc HUNK_ABSRELOC32 1:%s\nend\n"
    "name .data\ndata\n  long 0x11223344\nend\n" % (4 * 70000, s(offs)))
open(d + "/many.want", "w").write(
    "header 70000 1\ncode\n  zero %d\nreloc HUNK_ABSRELOC32 1:%s 1:%s\nend\n"
    "data\n  long 0x11223344\nend\n" % (4 * 70000, s(offs[:65536]), s(offs[65536:])))
EOF
hb many.o <"$TESTTMP/many.desc"
link_ok "70000 relocations" -o many.exe many.o
expect_bytes "70000 relocations in two groups" many.exe <"$TESTTMP/many.want"
python3 "$TOOLS/hunkload.py" "$TESTTMP/many.exe" >"$TESTTMP/many.img"
python3 - "$TESTTMP/many.img" <<'EOF' || fail "70000 relocations: loaded image is wrong"
import sys
lines = open(sys.argv[1]).read().split("\n")
h0, h1 = lines[0].split(), lines[1].split()
target = int(h1[3], 16)
want = ("%08x" % target) * 70000
if h0[5] != want or h1[5] != "11223344":
    sys.exit(1)
EOF

# ---- -Rshort: block 1015 in a load file, 1020 in an object; one offset above
# 0xFFFF makes the block long form
hb short.o <<'EOF'
unit short
name .text
code
  zero 12
reloc HUNK_ABSRELOC32 1:0,4,8
end
name .data
data
  long 0
end
EOF
link_ok "-Rshort load file" -Rshort -o short.exe short.o
expect_bytes "-Rshort load file: count, hunk, 3 offsets, 0 (6 words)" short.exe <<'EOF'
header 3 1
code
  zero 12
raw 1015
raw16 3 1 0 4 8 0
end
data
  long 0
end
EOF
expect_image "-Rshort load file loads" short.exe <<'EOF'
hunk 0 CODE 00010008 12 000100200001002000010020
hunk 1 DATA 00010020 4 00000000
EOF
link_ok "-Rshort object" -r -Rshort -o short.ro short.o
expect_bytes "-Rshort object uses 1020" short.ro <<'EOF'
unit short.ro
name .text
code
  zero 12
raw 1020
raw16 3 1 0 4 8 0
end
name .data
data
  long 0
end
EOF

hb odd.o <<'EOF'
unit odd
name .text
code
  zero 8
reloc HUNK_ABSRELOC32 1:0,4
end
name .data
data
  long 0
end
EOF
link_ok "-Rshort odd word count" -Rshort -o odd.exe odd.o
expect_bytes "-Rshort: an odd word count is padded" odd.exe <<'EOF'
header 2 1
code
  zero 8
raw 1015
raw16 2 1 0 4 0 0
end
data
  long 0
end
EOF

hb far.o <<'EOF'
unit far
name .text
code
  zero 65540
reloc HUNK_ABSRELOC32 1:0,0x10000
end
name .data
data
  long 0
end
EOF
link_ok "-Rshort with a far offset" -Rshort -o far.exe far.o
expect_bytes "-Rshort: an offset above 0xFFFF gives the long form" far.exe <<'EOF'
header 16385 1
code
  zero 65540
reloc HUNK_ABSRELOC32 1:0,0x10000
end
data
  long 0
end
EOF

# ---- a 130-character name: 124 characters in HUNK_SYMBOL, whole in HUNK_EXT
long=$(printf 'n%.0s' $(seq 130))
hb names.o <<EOF
unit names
name .text
code
  long 0x4e754e75
ext
  def $long 1 0
end
EOF
link_ok "long symbol name" -o names.exe names.o
expect_bytes "long name cut to 124 characters in a load file" names.exe <<EOF
header 1
code
  long 0x4e754e75
raw 1008 31
text ${long:0:124}
raw 0 0
end
EOF
link_ok "long symbol name -r" -r -o names.ro names.o
expect_bytes "long name kept whole in an object" names.ro <<EOF
unit names.ro
name .text
code
  long 0x4e754e75
ext
  def $long 1 0
end
EOF

# ---- _LinkerDB: start of the small-data hunk + 0x7ffe (or + -baseoff);
# __BSSLEN its uninitialized size. The linker symbols are symbols of the
# data hunk (_SDA_BASE_ comes with _LinkerDB).
hb db.o <<'EOF'
unit db
name .text
code
  hex 49f9 0000 0000 203c 0000 0000
ext
  ref _LinkerDB 129 2
  ref __BSSLEN 129 8
end
name .data
data
  long 1 2
end
name .bss
bss 8
end
EOF
link_ok "_LinkerDB" -sd -o db.exe db.o
expect_bytes "_LinkerDB: relocation to the data hunk with 0x7ffe" db.exe <<'EOF'
header 3 4
code
  hex 49f9 0000 7ffe 203c 0000 0008
reloc HUNK_ABSRELOC32 1:2
end
data
  long 1 2
symbol
  def _LinkerDB 0 0x7ffe
  def _SDA_BASE_ 0 0x7ffe
end
EOF
expect_image "_LinkerDB loads as data hunk + 0x7ffe" db.exe <<'EOF'
hunk 0 CODE 00010008 12 49f90001801e203c00000008
hunk 1 DATA 00010020 16 00000001000000020000000000000000
EOF
link_ok "_LinkerDB -baseoff 0" -sd -baseoff 0 -o db0.exe db.o
expect_bytes "_LinkerDB with -baseoff 0 is the data hunk's start" db0.exe <<'EOF'
header 3 4
code
  hex 49f9 0000 0000 203c 0000 0008
reloc HUNK_ABSRELOC32 1:2
end
data
  long 1 2
symbol
  def _LinkerDB 0 0
  def _SDA_BASE_ 0 0
end
EOF
link_ok "_LinkerDB -r" -r -o db.ro db.o
expect_bytes "_LinkerDB stays external with -r" db.ro <<'EOF'
unit db.ro
name .text
code
  hex 49f9 0000 0000 203c 0000 0000
ext
  ref _LinkerDB 129 2
  ref __BSSLEN 129 8
end
name .data
data
  long 1 2
end
name .bss
bss 8
end
EOF

finish
