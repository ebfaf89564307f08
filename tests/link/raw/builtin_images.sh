#!/usr/bin/env bash
# Raw images through the formats' built-in scripts: layout from -Ttext on,
# file splitting at gaps of more than 15 bytes and the names of the extra
# files, the Commodore PRG load address, the AMSDOS header and the banked
# sections of its script, -osec and -osec=, the uninitialized tail, and the
# trace lines. Inputs are nork objects (tests/tools/nork.py).
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"; cd "$TESTTMP"
NORK="python3 $SRCDIR/tests/tools/nork.py"
source "$SRCDIR/tests/link/lib/common.bash"
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
zeros() { printf '%0*d' $(($1 * 2)) 0; }
expect_hex() { # file expected-hex what
    local got; got=$(hex "$1")
    [ "$got" = "$2" ] || die "$3: $1 is $got, expected $2"
}

# .text: 16 bytes at the -Ttext address; .data aligned to 4 KB; .bss 8 bytes.
$NORK -o spread.o "{'order':'be','sections':[
  {'name':'.text','attr':'acx','align':2,'data':'000102030405060708090a0b0c0d0e0f'},
  {'name':'.data','attr':'adw','align':4096,'data':'a1a2a3a4'},
  {'name':'.bss','attr':'auw','align':4,'size':8},
  {'name':'.comment','attr':'','data':'6e6f6e2d616c6c6f63'}],
  'symbols':[{'name':'_start','sec':'.text','value':0,'bind':'global'}]}"
TEXT=000102030405060708090a0b0c0d0e0f

"$QUARN" -b rawbin1 -Ttext 0x1000 -o one.bin spread.o
expect_hex one.bin "$TEXT$(zeros 0xff0)a1a2a3a4$(zeros 8)" "rawbin1 fills the gap and writes bss as zeros, not .comment"

"$QUARN" -b rawbin2 -Ttext 0x1000 -o two.bin spread.o
expect_hex two.bin "$TEXT" "rawbin2 main file"
expect_hex two.bin..data "a1a2a3a4$(zeros 8)" "rawbin2 file behind the gap"
[ "$(ls | grep -c '^two\.bin')" = 2 ] || die "rawbin2 must write exactly two files: $(ls)"

# -osec: one file per written section, named after it; the trace shows
# every section's load address.
mkdir osec && (cd osec && "$QUARN" -b rawbin1 -Ttext 0x1000 -osec -t ../spread.o 2> trace)
expect_hex osec/.text "$TEXT" "-osec .text"
expect_hex osec/.data "a1a2a3a4" "-osec .data"
expect_hex osec/.bss "$(zeros 8)" "-osec .bss"
[ ! -e osec/a.out ] && [ ! -e osec/.comment ] || die "-osec wrote $(ls -a osec)"
grep -qx 'Base address section .text = 0x00001000.' osec/trace || die "-osec trace: $(cat osec/trace)"
grep -qx 'Base address section .data = 0x00002000.' osec/trace || die "-osec trace for .data"
grep -qx 'Creating output files for each section (rawbin1).' osec/trace || die "-osec creation trace"
"$QUARN" -b rawbin1 -Ttext 0x1000 -osec=img spread.o
expect_hex img..text "$TEXT" "-osec=img"
expect_hex img..data "a1a2a3a4" "-osec=img .data"
"$QUARN" -b rawbin1 -Ttext 0x1000 -t -o traced.bin spread.o 2> trace
grep -qx 'Base address = 0x00001000.' trace || die "trace of the base address: $(cat trace)"

# Gaps of 15 and 16 bytes between two sections (alignment 32 puts .data at
# 0x20 behind a .text of 17 or 16 bytes).
for n in 17 16; do
    $NORK -o gap$n.o "{'sections':[{'name':'.text','attr':'acx','data':'$(printf 'ee%.0s' $(seq $n))'},
      {'name':'.data','attr':'adw','align':32,'data':'d1'}]}"
    "$QUARN" -b rawbin2 -o gap$n.bin gap$n.o
done
expect_hex gap17.bin "$(printf 'ee%.0s' $(seq 17))$(zeros 15)d1" "a gap of 15 bytes is filled"
[ ! -e gap17.bin..data ] || die "a gap of 15 bytes must not split"
expect_hex gap16.bin "$(printf 'ee%.0s' $(seq 16))" "a gap of 16 bytes splits"
expect_hex gap16.bin..data "d1" "the file behind a gap of 16"

# Commodore PRG: the load address in front, little-endian; a 16-bit absolute
# reference is resolved into the image.
$NORK -o prg.o "{'order':'le','sections':[{'name':'.text','attr':'acx','data':'ad0000600000',
  'relocs':[{'type':'abs','offset':1,'bsiz':16,'sym':'val'}]},
  {'name':'.data','attr':'adw','data':'99'}],
  'symbols':[{'name':'val','sec':'.data','value':0,'bind':'global'}]}"
"$QUARN" -b cbmprg -Ttext 0x801 -o prg.prg prg.o
expect_hex prg.prg "0108ad0708600000""99" "cbmprg header and relocated operand"

# AMSDOS: the built-in script puts the program into "bin" from -Ttext on and
# loads bank section .c4 behind it, while it runs at 0x4000 in its bank
# (a nork relocation against a symbol of its own module is relative to the
# symbol's section: the addend holds the offset).
$NORK -o cpc.o "{'order':'le','sections':[
  {'name':'.text','attr':'acx','data':'21000000c9','relocs':[{'type':'abs','offset':1,'bsiz':16,'addend':2,'sym':'inbank'}]},
  {'name':'.c4','attr':'adw','data':'0000aabb','relocs':[{'type':'abs','offset':0,'bsiz':16,'addend':2,'sym':'inbank'}]}],
  'symbols':[{'name':'_start','sec':'.text','value':0,'bind':'global'},
             {'name':'inbank','sec':'.c4','value':2,'bind':'global'}]}"
"$QUARN" -b amsdos -Ttext 0x1000 -M -o cpc.bin cpc.o > cpc.map
grep -q '^  00001005 c4  (size 4)' cpc.map || die "c4 must be loaded behind bin: $(cat cpc.map)"
out=$(hex cpc.bin)
[ ${#out} = $(((128 + 9) * 2)) ] || die "amsdos file size: $(stat -c %s cpc.bin)"
[ "${out:256}" = "21024000c9""0240aabb" ] || die "amsdos contents: ${out:256}"
# header: type 2, data length 5 (only "bin"), load 0x1000, entry 0x1000
[ "${out:36:2}" = 02 ] && [ "${out:38:4}" = 0500 ] && [ "${out:42:4}" = 0010 ] && [ "${out:46:2}" = ff ] \
    && [ "${out:48:4}" = 0500 ] && [ "${out:52:4}" = 0010 ] && [ "${out:128:6}" = 050000 ] \
    || die "amsdos header: ${out:0:256}"
[ "${out:2:22}" = "2020202020202020202020" ] || die "amsdos name field"
sum=0; for ((i = 0; i < 67; i++)); do sum=$((sum + 16#${out:$((i * 2)):2})); done
[ "${out:134:4}" = "$(printf '%02x%02x' $((sum & 255)) $(((sum >> 8) & 255)))" ] || die "amsdos checksum"
echo OK
