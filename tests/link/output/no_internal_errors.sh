#!/usr/bin/env bash
# Inputs that reached internal errors of the writers: a source file's name
# defined in a section (written as the absolute name ELF gives files), and
# a relocation an a.out output cannot express (its target is a section
# a.out has no place for: numbered error 178, no output).
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need python3 m68k-linux-gnu-readelf
NORK="$SRCDIR/tests/tools/nork.py"

python3 "$NORK" -o "$TESTTMP/file.o" "{'sections':[{'name':'.text','attr':'acx','data':'4e75'}],
  'symbols':[{'name':'src.c','sec':'.text','value':0,'bind':'global','info':'file'},
             {'name':'main','sec':'.text','value':0,'bind':'global','info':'func'}]}"
run_quarn -b elf32m68k -r -o file.r file.o
expect_status "a file symbol defined in a section" 0
m68k-linux-gnu-readelf -sW "$TESTTMP/file.r" | awk '$8 == "src.c" {print $4, $7}' >"$TESTTMP/sym"
[ "$(cat "$TESTTMP/sym")" = "FILE ABS" ] || fail "src.c is '$(cat "$TESTTMP/sym")', not an absolute FILE symbol"

python3 "$NORK" -o "$TESTTMP/note.o" "{'sections':[{'name':'.text','attr':'acx','data':'00000000',
    'relocs':[{'type':'abs','offset':0,'bpos':0,'bsiz':32,'mask':-1,'addend':0,'sym':'note'}]},
   {'name':'.note','attr':'','data':'00000001'}],
  'symbols':[{'name':'note','sec':'.note','value':0,'bind':'global','info':'object'},
             {'name':'main','sec':'.text','value':0,'bind':'global','info':'func'}]}"
run_quarn -b aoutbsd68k -r -o note.r note.o
expect_status "a relocation to a section a.out cannot hold" 1
expect_err "a relocation to a section a.out cannot hold" \
    "Error 178: note.r (.text+0x0): Relocation refers to section .note, which a.out output has no place for (only text, data and bss)."$'\n'
no_file "a relocation to a section a.out cannot hold" note.r
finish "writers give numbered messages instead of internal errors"
