#!/usr/bin/env bash
# The linker symbols of the Amiga formats, read back from the loaded image:
# base symbols are the small-data hunk's address plus an offset, lengths
# are plain numbers; ___ctors is the constructor table.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/hunk/hunktest.bash"

# name, then the expected field for the link with -sd (.data 8 bytes + .bss
# 12 bytes in one hunk) and without (.data alone is the small-data hunk):
# "h+N" = small-data hunk's address + N, "N" = the number itself
cat >"$TESTTMP/table" <<'EOF'
_DATA_BAS_   h+0      h+0
_DATA_LEN_   8        8
_BSS_LEN_    12       0
_LinkerDB    h+32766  h+32766
__BSSBAS     h+8      h+8
__BSSLEN     12       0
__DATA_BAS   h+0      h+0
__DATA_LEN   8        8
__BSS_LEN    12       0
__RESIDENT   0        0
___machtype  0        0
___text_size 68       68
___data_size 20       8
___bss_size  0        12
_SDA_BASE_   h+32766  h+32766
_SDA2_BASE_  h+32766  h+32766
EOF
{ echo "unit syms"; echo "name .text"; echo "code"; echo "  zero 68"; echo "ext"
  awk '{printf "  ref %s 129 %d\n", $1, 4 * (NR - 1)}' "$TESTTMP/table"
  echo "end"; echo "name .data"; echo "data"; echo "  long 1 2"; echo "end"
  echo "name .bss"; echo "bss 12"; echo "end"; } >"$TESTTMP/syms.desc"
hb syms.o <"$TESTTMP/syms.desc"

# check EXE COLUMN: every field of the code hunk against the table
check() {
    local exe=$1 col=$2
    python3 "$TOOLS/hunkload.py" "$TESTTMP/$exe" >"$TESTTMP/$exe.img" || { fail "loader refused $exe"; return; }
    python3 - "$TESTTMP/$exe.img" "$TESTTMP/table" "$col" <<'EOF' || fail "$exe: linker symbol values differ"
import sys
hunks = [l.split() for l in open(sys.argv[1]) if l.startswith("hunk")]
code = bytes.fromhex(hunks[0][5])
sd = int(hunks[1][3], 16)  # the small-data hunk follows the code hunk
bad = 0
for i, row in enumerate(l.split() for l in open(sys.argv[2])):
    want = row[int(sys.argv[3])]
    want = sd + int(want[2:]) if want.startswith("h+") else int(want)
    got = int.from_bytes(code[4 * i:4 * i + 4], "big")
    if got != want:
        print("  %s: 0x%x, expected 0x%x" % (row[0], got, want))
        bad += 1
sys.exit(1 if bad else 0)
EOF
}
link_ok "linker symbols with -sd" -sd -o sd.exe syms.o
check sd.exe 1
link_ok "linker symbols without -sd" -o nosd.exe syms.o
check nosd.exe 2

# _SDA2_BASE_ is based on ".sdata2" when there is one
hb sdata2.o <<'EOF'
unit s2
name .text
code
  long 0
ext
  ref _SDA2_BASE_ 129 0
end
name .data
data
  long 0
end
name .sdata2
data
  long 0
end
EOF
link_ok "_SDA2_BASE_ with .sdata2" -o s2.exe sdata2.o
expect_image "_SDA2_BASE_ is .sdata2 + 0x7ffe" s2.exe <<'EOF'
hunk 0 CODE 00010008 4 00018026
hunk 1 DATA 00010018 4 00000000
hunk 2 DATA 00010028 4 00000000
EOF

# ___ctors is the constructor table (-C tosk): count, pointers, 0
hb ctor.o <<'EOF'
unit ctor
name .text
code
  hex 41f9 0000 0000 4e75 4e75 4e71
ext
  ref ___ctors 129 2
  def __INIT_5_setup 1 8
end
EOF
link_ok "___ctors" -C tosk -o ctor.exe ctor.o
expect_image "___ctors reaches the constructor table" ctor.exe <<'EOF'
hunk 0 CODE 00010008 12 41f9000100204e754e754e71
hunk 1 DATA 00010020 12 000000010001001000000000
EOF

# without any allocated section to be the small-data hunk the symbols stand
# alone: the bases are the offset itself, the lengths 0 (the map shows them;
# the section that is not allocated stays out of the load file, which is
# therefore the empty one)
nb noalloc.o "{'sections': [{'name': '.note', 'attr': 'd', 'data': '00000000 00000000',
              'relocs': [{'type': 'abs', 'offset': 0, 'sym': '_LinkerDB'},
                         {'type': 'abs', 'offset': 4, 'sym': '__BSSLEN'}]}]}"
link_ok "linker symbols without a small-data hunk" -M -o noalloc.exe noalloc.o
for line in "  _LinkerDB: global abs object, value 0x7ffe, size 0" "  __BSSLEN: global abs object, value 0x0, size 0"; do
    grep -qxF -- "$line" "$TESTTMP/out" || fail "linker symbols without a small-data hunk: no map line '$line'"
done
echo "raw 1011 0 1 0 0 0 1001 0 1010" | expect_bytes "linker symbols without a small-data hunk: empty load file" noalloc.exe

# with -r the names are not made: the references stay
link_ok "linker symbols with -r" -r -o syms.ro syms.o
{ echo "unit syms.ro"; tail -n +2 "$TESTTMP/syms.desc"; } | expect_bytes "-r keeps the references" syms.ro

finish
