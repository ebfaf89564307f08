#!/bin/bash
# nork objects and archives through the whole program: archives with every
# way of storing long member names (also one made by GNU ar), both byte
# orders, damaged files, and the refusal to write nork output.
set -euo pipefail
source "$(dirname "$0")/engine.bash"

command -v ar >/dev/null || { echo "FAIL: GNU ar (binutils) is needed"; exit 1; }

text_obj main.o main foo
text_obj a_very_long_member_name.o foo ""
text_obj odd.o odd ""
printf 'x' >>odd.o # odd size: the archive pads it

# Every archive flavour yields the member under its full name.
for scheme in gnu bsd arfilenames; do
    for symtab in sysv bsd; do
        archive lib$scheme$symtab.a --scheme $scheme --symtab $symtab odd.o a_very_long_member_name.o
        run_quarn -b amigahunk -M -o p main.o lib$scheme$symtab.a
        expect_status "$scheme archive with $symtab symbol table" 0
        expect_lines "$scheme/$symtab member name" out \
            "lib$scheme$symtab.a (a_very_long_member_name.o) needed due to foo"
    done
done
archive libshort.a --scheme short odd.o a_very_long_member_name.o
run_quarn -b amigahunk -M -o p main.o libshort.a
expect_lines "name cut to 16 characters" out "libshort.a (a_very_long_memb) needed due to foo"

# An archive made by GNU ar.
rm -f libgnu.a
ar rc libgnu.a odd.o a_very_long_member_name.o
run_quarn -b amigahunk -M -o p main.o libgnu.a
expect_status "GNU ar archive" 0
expect_lines "GNU ar member" out "libgnu.a (a_very_long_member_name.o) needed due to foo"

# A missing padding byte behind the last member is tolerated.
archive libnopad.a --no-final-pad a_very_long_member_name.o odd.o
text_obj needodd.o main odd
run_quarn -b amigahunk -M -o p needodd.o libnopad.a
expect_status "no final pad" 0
expect_lines "no final pad" out "libnopad.a (odd.o) needed due to odd"

# Little-endian objects and archives link like big-endian ones.
nork lemain.o "{'order':'le','sections':[{'name':'.text','attr':'acx','align':4,'data':'00000000','relocs':[{'type':'abs','sym':'lefoo','addend':2}]}],'symbols':[{'name':'main','sec':'.text','bind':'global'}]}"
nork lefoo.o "{'order':'le','sections':[{'name':'.data','attr':'adw','align':4,'data':'aabbccdd'}],'symbols':[{'name':'lefoo','sec':'.data','bind':'global'}]}"
archive lible.a --scheme bsd lefoo.o
run_quarn -b rawbin1 -M -o leimg lemain.o lible.a
expect_status "little-endian archive" 0
expect_lines "little-endian member" out "lible.a (lefoo.o) needed due to lefoo"
# .text at 0 (4 bytes), .data behind it at 4: the reference holds 4 + 2.
[ "$(od -An -tx1 leimg | tr -d ' \n')" = "06000000aabbccdd" ] || fail "little-endian image: $(od -An -tx1 leimg)"

# A member of the other byte order inside an archive of this one.
archive libmix.a a_very_long_member_name.o lefoo.o
run_quarn -b amigahunk -o p main.o libmix.a
expect_status "mixed archive" 1
expect_text "mixed archive" err 'Fatal error 41: libmix.a (nork-be): Illegal format / file corrupted.
Aborting.
'

# Damaged files stop with a numbered error.
head -c 30 main.o >cut.o
run_quarn -b amigahunk -o p cut.o
expect_status "truncated object" 1
expect_text "truncated object" err 'Fatal error 13: cut.o: File format corrupted.
Aborting.
'
archive libbad.a --bad-magic 0 a_very_long_member_name.o
run_quarn -b amigahunk -o p main.o libbad.a
expect_status "broken member header" 1
expect_lines "broken member header" err "Fatal error 42: libbad.a: Consistency check for archive member a_very_long_member_name.o failed."
nork badrel.o "{'sections':[{'name':'.text','attr':'acx','data':'0000','relocs':[{'type':'abs','sym':'x','bsiz':32}]}],'symbols':[{'name':'main','sec':'.text','bind':'global'}]}"
run_quarn -b amigahunk -o p2 badrel.o
expect_status "relocation outside its section" 1
expect_text "relocation outside its section" err 'Error 115: badrel.o (nork-be): Relocation type 1 (offset=0, bit-offset=0 bit-size=32 mask=0xffffffffffffffff refering to symbol <x> (type 2) is not supported.
'
[ ! -e p2 ] || fail "error 115: output written"

# nork can only be read: every kind of output is refused, nothing written.
run_quarn -b nork-be -o n1 main.o a_very_long_member_name.o
expect_status "nork executable" 1
expect_text "nork executable" err "Error 94: Target file format doesn't support executable files.
"
run_quarn -b nork-le -r -o n2 lemain.o
expect_status "nork object" 1
expect_text "nork object" err "Error 62: Target file format doesn't support relocatable objects.
"
[ ! -e n1 ] && [ ! -e n2 ] || fail "nork output was written"

finish
