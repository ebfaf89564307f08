#!/bin/bash
# Loading inputs: identification, the byte order of the link, empty
# archives, -u references, traces, and the fatal errors of this phase.
set -euo pipefail
source "$(dirname "$0")/engine.bash"

nork be.o "{'sections':[{'name':'.text','attr':'acx','data':'00000000'}],'symbols':[{'name':'main','sec':'.text','bind':'global'}]}"
nork le.o "{'order':'le','sections':[{'name':'.text','attr':'acx','data':'00000000'}],'symbols':[{'name':'other','sec':'.text','bind':'global'}]}"

# Trace of the loaded files with format and file type.
text_obj forced.o forced ""
archive libf.a forced.o
run_quarn -b amigahunk -t -o prog be.o libf.a
expect_status "trace link" 0
expect_lines "loading trace" err "" "Loading files:" "" "be.o (nork-be object)" "libf.a (nork-be library)"

# Byte orders may not be mixed; the second file is named.
run_quarn -b amigahunk -o prog2 be.o le.o
expect_status "mixed byte orders" 1
expect_text "mixed byte orders" err 'Fatal error 61: le.o: Endianess differs from previous objects.
Aborting.
'
[ ! -e prog2 ] || fail "mixed byte orders: output written"

# A format without a byte order of its own links in the inputs' order:
# a 32-bit absolute reference to offset 0 plus 1 comes out little-endian
# from a little-endian input and big-endian from a big-endian one.
for order in le be; do
    nork abs_$order.o "{'order':'$order','sections':[{'name':'.text','attr':'acx','align':4,'data':'00000000','relocs':[{'type':'abs','sym':'t','addend':1}]}],'symbols':[{'name':'t','sec':'.text','bind':'global'}]}"
    run_quarn -b rawbin1 -o img_$order abs_$order.o
    expect_status "rawbin1 from $order input" 0
done
[ "$(od -An -tx1 img_le | tr -d ' \n')" = "01000000" ] || fail "little-endian image: $(od -An -tx1 img_le)"
[ "$(od -An -tx1 img_be | tr -d ' \n')" = "00000001" ] || fail "big-endian image: $(od -An -tx1 img_be)"

# Files no format recognises, files that do not exist, no inputs at all.
echo "just text" >junk.bin
run_quarn -o prog3 be.o junk.bin
expect_status "unknown format" 1
expect_text "unknown format" err 'Fatal error 11: junk.bin: File format not recognized.
Aborting.
'
run_quarn -o prog3 be.o missing.o
expect_status "missing file" 1
expect_text "missing file" err 'Fatal error 8: Cannot open "missing.o": No such file or directory.
Aborting.
'
run_quarn -o prog3
expect_status "no inputs" 1
expect_text "no inputs" err 'Fatal error 6: No input files.
Aborting.
'
[ ! -e prog3 ] || fail "failed loads wrote an output file"

# An empty archive is skipped after warning 38 and is not a file of the map.
printf '!<arch>\n' >empty.a
run_quarn -b amigahunk -M -o prog4 be.o empty.a
expect_status "empty archive" 0
expect_text "empty archive warning" err 'Warning 38: empty.a: Empty archive ignored.
'
expect_no_line "empty archive in the map" out "empty.a"
run_quarn -b amigahunk -w -o prog4 be.o empty.a
expect_status "-w with an empty archive" 0
expect_text "-w silences warning 38" err ''

# -u: a name defined only in an archive member pulls the member in; a name
# that nothing defines is an undefined reference of the UNDEFSYMBOLS module.
run_quarn -b amigahunk -M -u forced -o prog5 be.o libf.a
expect_status "-u pulls a member" 0
# (the module's section is left out once the names are resolved: it adds no bytes)
expect_lines "-u map" out "libf.a (forced.o) needed due to forced" "  UNDEFSYMBOLS:  symbols only" \
    "  libf.a (forced.o):  .text 4(10) hex"
run_quarn -b amigahunk -u nowhere -o prog6 be.o
expect_status "-u of an undefined name" 1
expect_text "-u of an undefined name" err 'Error 21: UNDEFSYMBOLS (.text+0x0): Reference to undefined symbol nowhere.
'
[ ! -e prog6 ] || fail "-u nowhere: output written"

# Without -u no archive member is taken unless referenced.
run_quarn -b amigahunk -M -o prog7 be.o libf.a
expect_status "no -u" 0
expect_lines "no -u map" out "  be.o:  .text 0(4) hex"
expect_no_line "unreferenced member" out "forced.o"

finish
