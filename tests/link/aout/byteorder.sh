#!/usr/bin/env bash
# An object of a format that does not say its byte order (aoutnull) takes
# the output format's when the link has none yet, before the host's: a
# big-endian object linked into a big-endian TOS program keeps its words
# (no warning 128, no misread header); without an output byte order the
# host's is still taken, with warning 128.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/aout/aouttest.bash"
need python3 xxd

# text: nop, a word, rts; data: a word pointing 2 bytes into the text
ab be.o <<'D'
order be
mid 0
text 4e7112344e75
data 00000002
sym _start 0x05 0
drel 0 4 len=2
D

run_quarn -b ataritos -o be.tos be.o
expect_status "big-endian object into a TOS program" 0
expect_text "big-endian object into a TOS program" err ""
# behind the 28-byte header: the text (padded to 8) and the data word,
# which the program's relocation table names at offset 8
xxd -p -s 28 -l 12 "$TESTTMP/be.tos" >"$TESTTMP/image"
expect_eq "TOS text and data" "4e7112344e75000000000002" "$(tr -d '\n' <"$TESTTMP/image")"

# no byte order anywhere: the host's, with the warning
run_quarn -b aoutnull -r -o host.o be.o
expect_err_has "object without a byte order" \
    "Warning 128: be.o: Unkown endianess defaults to little-endian. Consider using -EB/-EL."
finish "a.out objects take the output's byte order"
