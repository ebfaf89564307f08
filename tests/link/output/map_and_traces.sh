#!/bin/bash
# The map file (-M) of a small link with an archive member and commons, in
# its exact order and format; -s does not change it; the -t lines of the
# joining, copying, relocating and writing phases.
set -euo pipefail
source "$SRCDIR/tests/link/engine/engine.bash"
source "$SRCDIR/tests/link/output/objects.bash"
make_objects

run_quarn -M -o prog a.o b.o c.o -L. -ll
expect_status "map" 0
expect_text "map" out './libl.a (m.o) needed due to helper
Allocating common buf: 20 at 0 hex
Allocating common tiny: 2 at 20 hex

Files:
  a.o:  .text 0(10), .data 0(8) hex
  ./libl.a (m.o):  .text 10(2) hex
  b.o:  .text 12(4) hex
  c.o:  .data 8(4) hex


Section mapping (numbers in hex):
------------------------------
  00000000 .text  (size 16)
           00000000 - 00000010 a.o(.text)
           00000010 - 00000012 m.o(.text)
           00000012 - 00000016 b.o(.text)
------------------------------
  00000000 .data  (size c)
           00000000 - 00000008 a.o(.data)
           00000008 - 0000000c c.o(.data)
------------------------------
  00000000 COMMON  (size 22, allocated 0)
           00000000 - 00000020 a.o(COMMON)
           00000020 - 00000022 b.o(COMMON)


Symbols of .text:
  main: global reloc function, value 0x0, size 16
  helper: global reloc function, value 0x10, size 0
  sub: global reloc function, value 0x12, size 4

Symbols of .data:
  var: global reloc object, value 0x4, size 4

Symbols of COMMON:
  buf: global reloc, value 0x0, size 32
  tiny: global reloc, value 0x20, size 2
'
expect_text "map: no messages" err ''
cp out map.plain

# Stripping only affects the output file.
run_quarn -M -s -o prog.s a.o b.o c.o -L. -ll
expect_status "map with -s" 0
cmp -s out map.plain || fail "map with -s differs from the map without"

# A module whose only section holds its commons has no sections to list;
# an empty .bss is listed with the module but left out of the mapping.
nork syms.o "{'sections':[],'symbols':[{'name':'solo','common':True,'value':4,'size':8}]}"
nork empty.o "{'sections':[{'name':'.bss','attr':'au','size':0}]}"
run_quarn -M -o prog2 a.o b.o c.o syms.o empty.o -L. -ll
expect_status "symbols only" 0
expect_lines "symbols only" out "  syms.o:  symbols only" "  empty.o:  .bss 0(0) hex"
expect_no_line "empty bss not mapped" out " .bss  (size"

# With a script, its symbols follow the sections' symbols; a provided
# symbol that nothing references is left out.
nork u.o "{'sections':[{'name':'.text','attr':'acx','align':2,'data':'00000000','relocs':[{'type':'abs','offset':0,'bsiz':32,'sym':'wanted'}]}]}"
cat >s.ld <<'EOF'
SECTIONS {
  .text 0x1000 : { *(.text) }
  .data : { *(.data) *(COMMON) }
  PROVIDE(wanted = 0x1234);
  PROVIDE(unwanted = 0x5678);
  plain = 0x42;
}
EOF
run_quarn -b rawbin1 -T s.ld -M -o img u.o a.o b.o c.o -L. -ll
expect_status "scripted map" 0
expect_lines "scripted map" out "  u.o:  .text 1000(4) hex" "  a.o:  .text 1004(10), .data 101c(8) hex" \
    "  00001000 .text  (size 1a)" "  0000101c .data  (size 2e, allocated c)" \
    "Symbols of .text:" "  main: global reloc function, value 0x1004, size 16" \
    "Symbols of .data:" "  var: global reloc object, value 0x1020, size 4" \
    "Linker symbols:" "  wanted: global abs, value 0x1234, size 0" "  plain: global abs, value 0x42, size 0"
expect_no_line "scripted map: unreferenced provided symbol" out "unwanted"

# Traces of the later phases, in order, on standard error.
run_quarn -t -o prog3 a.o b.o c.o -L. -ll
expect_status "trace" 0
expect_lines "trace" err "Joining selected sections:" "" "Copying .text:" "Copying .data:" "Copying COMMON:" \
    "Relocating .text:" "Relocating .data:" "Relocating COMMON:" "" "Creating output file prog3 (amigahunk)."
expect_text "trace: nothing on standard output" out ''

finish
