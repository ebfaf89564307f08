#!/bin/bash
# Constructor and destructor tables built by the linker (-C): the order by
# priority, the count word, the list symbols, sections, and the words that
# land in an Amiga load file.
set -euo pipefail
source "$(dirname "$0")/engine.bash"

# func_obj FILE NAME FILLBYTE: a 4-byte code section defining global NAME.
func_obj() {
    nork "$1" "{'sections':[{'name':'.text','attr':'acx','align':4,'data':'$3$3$3$3'}],'symbols':[{'name':'$2','sec':'.text','bind':'global','info':'func'}]}"
}
# user_obj FILE LIST...: a code section with a 32-bit reference to each LIST.
user_obj() {
    local out=$1 relocs="" i=0
    shift
    for l in "$@"; do
        relocs="$relocs{'type':'abs','offset':$((4 * i)),'sym':'$l'},"
        i=$((i + 1))
    done
    nork "$out" "{'sections':[{'name':'.text','attr':'acx','align':4,'data':'0000000000000000','relocs':[$relocs]}],'symbols':[{'name':'main','sec':'.text','bind':'global'}]}"
}
# data_hunks FILE: the longwords of every HUNK_DATA of a load file, one hunk per line.
data_hunks() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
i = 0
while i + 8 <= len(b):
    (w,) = struct.unpack_from('>I', b, i)
    if w == 0x3ea:
        (n,) = struct.unpack_from('>I', b, i + 4)
        print(' '.join('%08x' % x for x in struct.unpack_from('>%dI' % n, b, i + 8)))
        i += 8 + 4 * n
    else:
        i += 4
PY
}

func_obj setup.o __INIT_10_setup 11
func_obj init.o __INIT_5_init 22
func_obj quit.o __EXIT_quit 33
user_obj main.o ___CTOR_LIST__ ___DTOR_LIST__

# tosk: count word, pointers by ascending priority, terminating zero. The
# words are offsets into the code hunk (main 0, setup 8, init 0xc, quit 0x10).
run_quarn -b amigahunk -C tosk -M -o prog main.o setup.o init.o quit.o
expect_status "tosk" 0
expect_lines "tosk map" out "  INITEXIT:  .ctors 0(10), .dtors 0(c) hex" \
    "  ___CTOR_LIST__: global reloc object, value 0x0, size 16" \
    "  ___DTOR_LIST__: global reloc object, value 0x0, size 12"
data_hunks prog >hunks
expect_text "tosk tables" hunks "00000002 0000000c 00000008 00000000
00000001 00000010 00000000
"

# Without a reference to a list symbol no table is made.
user_obj plain.o
run_quarn -b amigahunk -C tosk -M -o prog2 plain.o setup.o
expect_status "no reference" 0
expect_no_line "no reference: no INITEXIT" out "INITEXIT"

# sasc: priority 30000 - n, so __STI_10_a comes before __STI_5_b; no count
# word; both tables share the section __MERGED.
func_obj a.o __STI_10_a aa
func_obj b.o __STI_5_b bb
func_obj d.o __STD_1_d dd
run_quarn -b amigahunk -C sasc -M -o prog3 main.o b.o a.o d.o
expect_status "sasc" 0
expect_lines "sasc map" out "  INITEXIT:  __MERGED 0(14) hex" \
    "  ___CTOR_LIST__: global reloc object, value 0x0, size 12" \
    "  ___DTOR_LIST__: global reloc object, value 0xc, size 8"
data_hunks prog3 >hunks
expect_text "sasc tables" hunks "0000000c 00000008 00000000 00000010 00000000
"

# A destructor of an archive member is listed only when the member is pulled in.
nork needx.o "{'sections':[{'name':'.text','attr':'acx','align':4,'data':'00000000','relocs':[{'type':'abs','sym':'needed'}]}],'symbols':[{'name':'x','sec':'.text','bind':'global'}]}"
nork member.o "{'sections':[{'name':'.text','attr':'acx','align':4,'data':'0000000000000000'}],'symbols':[{'name':'needed','sec':'.text','bind':'global'},{'name':'__EXIT_m','sec':'.text','bind':'global','value':4}]}"
archive libm.a member.o
user_obj dtoruser.o ___DTOR_LIST__
run_quarn -b amigahunk -C tosk -o prog4 dtoruser.o libm.a
expect_status "member not pulled" 0
data_hunks prog4 >hunks
expect_text "member not pulled" hunks "00000000 00000000
"
run_quarn -b amigahunk -C tosk -o prog5 dtoruser.o needx.o libm.a
expect_status "member pulled" 0
data_hunks prog5 >hunks
expect_text "member pulled" hunks "00000001 00000010 00000000
"

finish
