#!/usr/bin/env bash
# Reading a.out objects: every symbol type with its section, value, size,
# binding and info; stabs; the relocation kinds and bit layouts of both
# byte orders with the addends they imply, checked in linked programs; the
# Jaguar MOVEI pairs.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/aout/aouttest.bash"
need python3
T=$TESTTMP

# ---- symbols: placed behind 0x40 bytes of another object's text, so that
# values show whether the reader took them as section offsets
ab pad.o <<'EOF'
mid 0x87
text 00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000
EOF
ab syms.o <<'EOF'
mid 0x87
text 4e71 4e71 4e71 4e71 4e71 4e71 4e71 4e71
data 0000 0000 0000 0000 0000 0000 0000 0000
bss 16
sym loc 4 4            # local text symbol
sym fn 5 2 other=0x12  # global function ...
sym fn 12 6            # ... with a size entry
sym dsym 7 0x18 other=0x11
sym bsym 9 0x24
sym com 1 24           # undefined with a value: common
sym plain 1 0          # undefined without: only a reference
sym absv 3 0x1234
sym wt 15 6
sym wd 16 0x14
sym wb 17 0x28
sym wa 14 0x99
sym ind 11             # indirect ...
sym target 1           # ... standing for the next entry's name
sym prog.c 31 0
sym src.c 0x64 0       # stabs: N_SO, N_FUN (text), N_STSYM (data)
sym - 0x24 4 desc=7
sym - 0x26 0x18
EOF
run_quarn -b aoutbsd68k -r -M -o out.o pad.o syms.o
expect_status "symbol fixture" 0
sed -n '/^Symbols of/,$p' "$T/out" | grep '^  ' | sort >"$T/syms.got"
sort >"$T/syms.want" <<'EOF'
  prog.c: local abs file, value 0x0, size 0
  wt: weak reloc, value 0x46, size 0
  ind: global indirect, referencing target
  absv: global abs, value 0x1234, size 0
  fn: global reloc function, value 0x42, size 6
  wa: weak abs, value 0x99, size 0
  loc: local reloc, value 0x44, size 0
  wd: weak reloc, value 0x54, size 0
  dsym: global reloc object, value 0x58, size 0
  wb: weak reloc, value 0x68, size 0
  bsym: global reloc, value 0x64, size 0
  com: global common, alignment 2, size 24
EOF
expect_same "symbols read" "$T/syms.want" "$T/syms.got"
# Written back: globals, then weak, then local symbols; an indirect symbol
# with the entry for the name it stands for behind it, a sized symbol with
# its size entry, a common as an undefined entry with its size.
dump out.o be | grep '^sym' | grep -vE ' type 0x(64|24|26) ' >"$T/wsyms.all"
sed 's/^sym [0-9]* //' "$T/wsyms.all" | sort >"$T/wsyms.got"
sort >"$T/wsyms.want" <<'EOF'
ind type 0x0b other 0x10 desc 0x0 value 0x0
target type 0x01 other 0x00 desc 0x0 value 0x0
absv type 0x03 other 0x10 desc 0x0 value 0x1234
fn type 0x05 other 0x12 desc 0x0 value 0x42
fn type 0x0c other 0x12 desc 0x0 value 0x6
dsym type 0x07 other 0x11 desc 0x0 value 0x58
bsym type 0x09 other 0x10 desc 0x0 value 0x64
com type 0x01 other 0x10 desc 0x0 value 0x18
wt type 0x0f other 0x20 desc 0x0 value 0x46
wa type 0x0e other 0x20 desc 0x0 value 0x99
wd type 0x10 other 0x20 desc 0x0 value 0x54
wb type 0x11 other 0x20 desc 0x0 value 0x68
prog.c type 0x1f other 0x00 desc 0x0 value 0x0
loc type 0x04 other 0x00 desc 0x0 value 0x44
EOF
expect_same "symbols written back" "$T/wsyms.want" "$T/wsyms.got"
# other: 0x1? global, 0x2? weak, 0x0? local (the target entry of the
# indirect symbol belongs to its global)
order=$(grep -v ' target type' "$T/wsyms.all" | awk '{ o = substr($7, 3, 1); printf "%s", (o == "2") ? "w" : (o == "1") ? "g" : "l" }' | tr -s gwl)
expect_eq "binding groups in order" "gwl" "$order"
expect_eq "indirect entry, then its target" "target" "$(grep -A1 ' ind type 0x0b' "$T/wsyms.all" | sed -n '2s/^sym [0-9]* \([^ ]*\) .*/\1/p')"
expect_eq "sized symbol, then its size entry" "fn type 0x0c" "$(grep -A1 ' fn type 0x05' "$T/wsyms.all" | sed -n '2s/^sym [0-9]* \(fn type 0x0c\).*/\1/p')"

# The stabs come out with their values moved like their sections.
dump out.o be | grep -E '^sym .* type 0x(64|24|26) ' | sed 's/^sym [0-9]* //' >"$T/stabs.got"
printf '%s\n' "src.c type 0x64 other 0x00 desc 0x0 value 0x40" "- type 0x24 other 0x00 desc 0x7 value 0x44" \
    "- type 0x26 other 0x00 desc 0x0 value 0x58" >"$T/stabs.want"
expect_same "stabs read" "$T/stabs.want" "$T/stabs.got"
for strip in -s -S; do
    rm -f "$T/out.o"
    run_quarn -b aoutbsd68k -r $strip -o out.o pad.o syms.o
    expect_status "$strip" 0
    if dump out.o be | grep -E ' type 0x(64|24|26) ' >/dev/null; then fail "$strip keeps stabs"; fi
done

# ---- relocations, big-endian: absolute, PC-relative and 16-bit external
# references, data relocations, base-relative; linked at the addresses of
# the aoutnull script (text 0x1020, data behind it)
ab rel.o <<'EOF'
mid 0
text 4e71
text 0000 0010        # +2: text+0x10
text ffff fffa        # +6: tgt, PC-relative: the field holds -(address)
text 0000             # +10: tgt, 16 bits
text 0000
text 4e71 4e71 4e71
data 0000 0018        # +0: data+4 (data starts at 0x14)
data ffffffe8         # +4: tgt, PC-relative from data+4
data 0018             # +8: data+4 base-relative, 16 bits
data 0000
sym tgt 5 0x10
sym tgt 1
trel 2 4
trel 6 1 ext pcrel
trel 10 1 ext len=1
drel 0 6
drel 4 1 ext pcrel
drel 8 6 brel len=1
EOF
run_quarn -EB -b aoutnull -o rel.exe rel.o
expect_status "big-endian relocations" 0
# tgt = 0x1030; data at 0x1034; _SDA_BASE_ = 0x9034
expect_eq "relocated text" "4e71""00001030""0000000a""1030" "$(hexat rel.exe 0x20 12)"
expect_eq "relocated data" "00001038""fffffff8""8004" "$(hexat rel.exe 0x34 10)"

# PC-relative references between text and data: the field holds the
# distance in the image's own addresses. Linked directly and after a round
# trip through -r behind another object, the program is the same.
ab pcl.o <<'EOF'
mid 0
text 4e71
text 0000 000e        # +2: data+4 - (text+2); data starts at 0x0c
text 4e71 4e71 4e71
data 0000 0000
data fffffff8         # +4: text+8 - (data+4) = 8 - 0x10
trel 2 6 pcrel
drel 4 4 pcrel
EOF
run_quarn -EB -b aoutnull -o pcl.exe pad.o pcl.o
expect_status "PC-relative between sections" 0
# pcl's text at 0x1060, its data at 0x106c
expect_eq "text to data" "0000000e" "$(hexat pcl.exe $((0x60 + 2)) 4)"
expect_eq "data to text" "fffffff8" "$(hexat pcl.exe $((0x6c + 4)) 4)"
run_quarn -EB -b aoutnull -r -o pcl2.o pad.o pcl.o
run_quarn -EB -b aoutnull -o pcl2.exe pcl2.o
expect_same "through -r" "$T/pcl.exe" "$T/pcl2.exe"
run_quarn -EB -b aoutnull -r -o rel2.o pad.o rel.o
run_quarn -EB -b aoutnull -o rel2.exe rel2.o
run_quarn -EB -b aoutnull -o rel3.exe pad.o rel.o
expect_same "every relocation kind through -r" "$T/rel3.exe" "$T/rel2.exe"

# The same little-endian for the PC/Linux i386 format (its script places
# text at 0x1020 and data on the next page).
ab rel386.o <<'EOF'
order le
mid 0x64
text 90
text 10000000         # +1: text+0x10
text fbffffff         # +5: tgt, PC-relative
text 0000             # +9: tgt, 16 bits
text 90 90 90 90 90
data 14000000         # data+4 (data starts at 0x10)
data ecffffff         # +4: tgt, PC-relative from data+4 (-(0x10+4))
sym tgt 5 0x10
sym tgt 1
trel 1 4
trel 5 1 ext pcrel
trel 9 1 ext len=1
drel 0 6
drel 4 1 ext pcrel
EOF
run_quarn -b aoutpc386 -o rel386.exe rel386.o
expect_status "little-endian relocations" 0
expect_eq "relocated i386 text" "90""30100000""0b000000""3010" "$(hexat rel386.exe 0x20 11)"
expect_eq "relocated i386 data" "04200000""2cf0ffff" "$(hexat rel386.exe 0x1000 8)"

# A weak undefined reference (n_type 13) that nothing defines is 0; with
# -r it stays weak.
ab weak.o <<'EOF'
mid 0x87
text 4e71 0000 0000 4e75
sym _start 5 0
sym maybe 13
trel 2 1 ext
EOF
run_quarn -b aoutbsd68k -o weak.exe weak.o
expect_status "weak undefined reference" 0
expect_eq "weak reference is 0" "4e71""00000000""4e75" "$(hexat weak.exe 0x20 8)"
run_quarn -b aoutbsd68k -r -o weak2.o weak.o
expect_eq "weak reference kept" "maybe type 0x0d" "$(dump weak2.o be | sed -n 's/^sym [0-9]* \(maybe type 0x0d\).*/\1/p')"

# ---- Jaguar MOVEI: a copy relocation of length 2 with machine id 0 is a
# 32-bit immediate stored low word first
ab movei.o <<'EOF'
mid 0
text 9800 0008 0000   # movei #text+8
text 9801 0000 0000   # movei #far
text 4e71 4e71
sym far 1
trel 2 4 copy
trel 8 0 ext copy
EOF
ab far.o <<'EOF'
mid 0
data 00000000
sym far 7 0
EOF
run_quarn -EB -b aoutjaguar -o movei.exe movei.o far.o
expect_status "MOVEI link" 0
# text at 0x4020, far at 0x4030: low words first
expect_eq "MOVEI immediates" "9800""4028""0000""9801""4030""0000" "$(hexat movei.exe 0x20 12)"
run_quarn -EB -b aoutjaguar -r -o movei2.o movei.o
expect_status "MOVEI object" 0
dump movei2.o be | grep '^rel' >"$T/movei.got"
printf '%s\n' "rel text 0x2 text len 2 copy field 0x80000" "rel text 0x8 ext far len 2 copy field 0x0" >"$T/movei.want"
expect_same "MOVEI pairs written back as one entry" "$T/movei.want" "$T/movei.got"
# Other formats cannot write the upper half of such a pair.
run_quarn -EB -b aoutnull -r -o movei3.o movei.o
expect_status "MOVEI into aoutnull" 1
expect_err_has "MOVEI into aoutnull" "Error 32: Target aoutnull: Unsupported relocation type R_ABS (offset=0, size=16, mask=ffff0000) at .text+0x4."
no_file "MOVEI into aoutnull" movei3.o

finish
