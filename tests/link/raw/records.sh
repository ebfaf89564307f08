#!/usr/bin/env bash
# S-records, Intel HEX and the oilhex dump through the built-in script: the
# exact lines of small images, records cut at 32 bytes and at 64 KB pages,
# no records for uninitialized data; every file accepted by srec_info and
# converted back by objcopy to the bytes that went in.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"; cd "$TESTTMP"
NORK="python3 $SRCDIR/tests/tools/nork.py"
source "$SRCDIR/tests/link/lib/common.bash"

$NORK -o abc.o "{'sections':[{'name':'.text','attr':'acx','data':'010203'}]}"
$NORK -o five.o "{'sections':[{'name':'.text','attr':'acx','data':'aabbccddee'},{'name':'.bss','attr':'auw','size':64}]}"
big=$(python3 -c 'print(bytes(range(40)).hex())')
$NORK -o page.o "{'sections':[{'name':'.text','attr':'acx','data':'$big'}]}"

# format | object | -Ttext | expected file
cases=(
  "srec19|abc.o|0x1000|S0050000616237 S1061000010203E3 S9030000FC"
  "srec28|abc.o|0x1000|S0050000616237 S207001000010203E2 S804000000FB"
  "srec37|abc.o|0x1000|S0050000616237 S30800001000010203E1 S70500000000FA"
  "ihex|abc.o|0x1000|:03100000010203E7 :00000001FF"
  "oilhex|five.o|0x1000|001000 2 AABBCCDD EE000000|000000 0"
  "srec37|five.o|0x1000|S0050000616237 S30A00001000AABBCCDDEEE9 S70500000000FA"
  "ihex|page.o|0xfff0|:10FFF000000102030405060708090A0B0C0D0E0F89 :020000040001F9 :18000000101112131415161718191A1B1C1D1E1F202122232425262754 :00000001FF"
)
for c in "${cases[@]}"; do
    IFS='|' read -r fmt obj base want <<< "$c"
    "$QUARN" -b $fmt -Ttext $base -o ab $obj
    if [ $fmt = oilhex ]; then
        got=$(paste -sd'|' ab)
        want="$want"
    else
        got=$(paste -sd' ' ab)
    fi
    [ "$got" = "$want" ] || die "$fmt of $obj: got '$got', expected '$want'"
    [ "$(tail -c 1 ab | od -An -tx1 | tr -d ' ')" = 0a ] || die "$fmt: lines end with a line feed"
    case $fmt in
        srec*) srec_info ab > /dev/null || die "srec_info rejects $fmt"; objcopy -I srec -O binary ab back ;;
        ihex) srec_info ab -intel > /dev/null || die "srec_info rejects ihex"; objcopy -I ihex -O binary ab back ;;
        *) continue ;;
    esac
    case $obj in abc.o) want_bytes=010203 ;; five.o) want_bytes=aabbccddee ;; page.o) want_bytes=$big ;; esac
    [ "$(od -An -v -tx1 back | tr -d ' \n')" = "$want_bytes" ] || die "$fmt of $obj does not convert back"
done

# A long image: records of 32 bytes, address counting up; srec_cat reads the
# same data as objcopy.
long=$(python3 -c 'print(bytes((i * 7) & 255 for i in range(1000)).hex())')
$NORK -o long.o "{'sections':[{'name':'.text','attr':'acx','data':'$long'}]}"
for fmt in srec19 srec28 srec37 ihex; do
    "$QUARN" -b $fmt -Ttext 0x7f00 -o long.$fmt long.o
    opt=; [ $fmt = ihex ] && opt=-intel
    srec_cat long.$fmt $opt -offset -0x7f00 -o long.$fmt.bin -binary
    [ "$(od -An -v -tx1 long.$fmt.bin | tr -d ' \n')" = "$long" ] || die "$fmt of 1000 bytes"
    lens=$(grep -v -e '^S0' -e '^S[789]' -e '^:00000001' long.$fmt | awk '{print length($0)}' | sort -u | wc -l)
    [ "$lens" = 2 ] || die "$fmt: expected full records and one shorter last record"
done
echo OK
