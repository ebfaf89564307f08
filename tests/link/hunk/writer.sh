#!/usr/bin/env bash
# What the hunk writers put into load files and objects besides contents:
# symbols (kinds, order, stripping), external references grouped by name and
# entry type, commons, relocation kinds per file kind, and the things they
# refuse with a message (no file is left behind then).
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/hunk/hunktest.bash"

# Symbols reach the output in each module's hash-bucket order: L1 and _A
# share a bucket ahead of loc and _g; _pc comes before _ext.
for extra in "" "  ref _ext 138 14"; do
    hb $([ -z "$extra" ] && echo syms.o || echo symsx.o) <<EOF
unit syms
name .text
code
  long 0 0 0 0
ext
  def _g 1 4
  def _A 2 5
  ref _ext 129 0
  ref _pc 131 12
  ref _ext 129 8
$extra
symbol
  def loc 0 8
  def L1 0 12
end
EOF
done
hb defs.o <<'EOF'
unit defs
name .text
code
  long 0
ext
  def _ext 1 0
  def _pc 1 0
end
EOF

# ---- load file: global then local relocatable symbols in HUNK_SYMBOL;
# absolute ones are not written
link_ok "symbols in a load file" -o syms.exe syms.o defs.o
expect_bytes "symbols in a load file" syms.exe <<'EOF'
header 5
code
  long 16 0 16 0x00040000 0
reloc HUNK_ABSRELOC32 0:0,8
symbol
  def _g 0 4
  def _pc 0 16
  def _ext 0 16
  def L1 0 12
  def loc 0 8
end
EOF
# stripping: -s drops all but -P names, -x all locals, -X the L<digit> ones
while read -r opts names; do
    link_ok "strip $opts" ${opts//_/ } -o strip.exe syms.o defs.o
    { echo "header 5"; echo "code"; echo "  long 16 0 16 0x00040000 0"
      echo "reloc HUNK_ABSRELOC32 0:0,8"
      if [ "$names" != "-" ]; then
          echo "symbol"
          for n in $names; do
              case $n in _g) v=4 ;; loc) v=8 ;; L1) v=12 ;; *) v=16 ;; esac
              echo "  def $n 0 $v"
          done
      fi
      echo "end"; } >"$TESTTMP/strip.desc"
    expect_bytes "strip $opts keeps: $names" strip.exe <"$TESTTMP/strip.desc"
done <<'EOF'
-s -
-s_-P_loc loc
-S _g _pc _ext L1 loc
-x _g _pc _ext
-X _g _pc _ext loc
EOF

# ---- object: references grouped by (name, entry type) in order of first
# appearance, then global definitions; locals in HUNK_SYMBOL
link_ok "symbols in an object" -r -o syms.ro symsx.o
expect_bytes "symbols in an object" syms.ro <<'EOF'
unit syms.ro
name .text
code
  long 0 0 0 0
ext
  ref _ext 129 0,8
  ref _pc 131 12
  ref _ext 138 14
  def _g 1 4
  def _A 2 5
symbol
  def L1 0 12
  def loc 0 8
end
EOF

# ---- commons in an object: one entry per reference kind, each with the
# size; an unreferenced common disappears with warning 93
hb com.o <<'EOF'
unit com
name .text
code
  long 0 0
ext
  common _c 130 16 0
  common _c 137 16 4
  common _u 130 8 -
end
EOF
run_quarn -r -o com.ro com.o
expect_status "commons in an object" 0
expect_err "unreferenced common" 'Warning 93: Target amigahunk: Common symbol _u is unreferenced and will disappear.
'
expect_bytes "common references of two kinds" com.ro <<'EOF'
unit com.ro
name .text
code
  long 0 0
ext
  common _c 130 16 0
  common _c 137 16 4
end
EOF

# ---- relocation kinds: an object carries 16-bit absolute and base-relative
# relocations; a load file has only 32-bit absolute ones (error 32)
hb kinds.o <<'EOF'
unit kinds
name .text
code
  long 0x00040000 0 0
reloc HUNK_ABSRELOC16 1:0
reloc HUNK_DREL16 1:4
ext
  ref _LinkerDB 129 8
end
name .data
data
  long 0 0
end
EOF
link_ok "relocation kinds in an object" -r -o kinds.ro kinds.o
expect_bytes "relocation kinds in an object" kinds.ro <<'EOF'
unit kinds.ro
name .text
code
  long 0x00040000 0 0
reloc HUNK_DREL16 1:4
reloc HUNK_ABSRELOC16 1:0
ext
  ref _LinkerDB 129 8
end
name .data
data
  long 0 0
end
EOF
rm -f "$TESTTMP/kinds.exe"
run_quarn -o kinds.exe kinds.o
expect_status "16-bit absolute relocation in a load file" 1
expect_err "16-bit absolute relocation in a load file" 'Error 32: Target amigahunk: Unsupported relocation type R_ABS (offset=0, size=16, mask=ffffffffffffffff) at .text+0x0.
'
no_file "error 32" kinds.exe

# a reference with a field no entry type expresses
nb odd.o "{'sections': [{'name': '.text', 'attr': 'acx', 'align': 4, 'data': '00000000',
            'relocs': [{'type': 'abs', 'offset': 0, 'bpos': 4, 'bsiz': 12, 'sym': 'ext'}]}]}"
rm -f "$TESTTMP/odd.ro"
run_quarn -r -o odd.ro odd.o
expect_status "odd reference field" 1
expect_err "odd reference field" 'Error 32: Target amigahunk: Unsupported relocation type R_ABS (offset=4, size=12, mask=ffffffffffffffff) at .text+0x0.
'
no_file "error 32 in an object" odd.ro

# ---- weak symbols: dropped from load files, refused in objects (error 33)
nb weak.o "{'sections': [{'name': '.text', 'attr': 'acx', 'align': 4, 'data': '4e754e75'}],
            'symbols': [{'name': 'w', 'sec': '.text', 'value': 2, 'bind': 'weak'}]}"
link_ok "weak symbol in a load file" -o weak.exe weak.o
expect_bytes "weak symbol is not written into a load file" weak.exe <<'EOF'
header 1
code
  long 0x4e754e75
end
EOF
rm -f "$TESTTMP/weak.ro"
run_quarn -r -o weak.ro weak.o
expect_status "weak symbol in an object" 1
expect_err "weak symbol in an object" 'Error 33: Target amigahunk: Can'"'"'t reproduce symbol w, which is a weak reloc.
'
no_file "error 33" weak.ro

# ---- shared objects are refused; nothing is written
hb local.o <<'EOF'
unit local
name .text
code
  long 0x4e754e75
symbol
  def here 0 0
end
EOF
for fmt in amigahunk amigaehf; do
    rm -f "$TESTTMP/lib.so"
    run_quarn -b $fmt -shared -o lib.so local.o
    expect_status "-shared with $fmt" 1
    expect_err "-shared with $fmt" "Error 129: Target file format doesn't support shared objects.
"
    no_file "-shared with $fmt" lib.so
done

# ---- PC-relative references between hunks cannot be expressed; hunks
# with different memory attributes are not forced together
hb pcx.o <<'EOF'
unit pcx
name .text
code chip
  hex 41fa 0000 4e75 0000
reloc HUNK_RELRELOC16 1:2
end
name .data
data fast
  long 0
end
EOF
rm -f "$TESTTMP/pcx.exe"
run_quarn -o pcx.exe pcx.o
expect_status "PC-relative reference to another hunk" 1
expect_err_has "PC-relative reference to another hunk" 'Error 24: pcx.o (.text+0x2): Illegal relative reference to .data+0x0.'
no_file "error 24" pcx.exe

finish
