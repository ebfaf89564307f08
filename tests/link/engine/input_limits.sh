#!/bin/bash
# Input that once reached an internal error gets a numbered message or is
# linked: -minalign beyond 2^24 (174), a load file with overlays (175), and a
# script statement with more than 63 section patterns (linked).
set -euo pipefail
source "$SRCDIR/tests/link/engine/engine.bash"
abort='
Aborting.
'
nork d.o '{"sections": [{"name": ".text", "attr": "acx", "align": 2, "data": "4e75"},
                        {"name": ".data", "attr": "adw", "align": 2, "data": "11223344"}],
           "symbols": [{"name": "_start", "sec": ".text", "bind": "global", "info": "func"}]}'

# -minalign: 24 is linked, larger values are refused before anything is read.
run_quarn -minalign 24 -o m24 d.o
expect_status "-minalign 24" 0
for v in 25 29 31 255; do
    run_quarn -minalign $v -o big d.o
    expect_status "-minalign $v" 1
    expect_err "-minalign $v" "Fatal error 174: -minalign $v: the alignment must be at most 24 (2^24 bytes).$abort"
    no_file "-minalign $v" big
done

# A load file whose code hunk is followed by an overlay table, or a break.
while IFS='|' read -r what raw; do
    printf 'header 1\ncode\nhex 4e75 0000\nend\n%s\n' "$raw" >ov.txt
    python3 "$SRCDIR/tests/tools/hunk.py" ov ov.txt
    run_quarn -o prog ov
    expect_status "$what" 1
    expect_err_has "$what" "Fatal error 175: ov: $what in ov: overlay files are not supported."
    no_file "$what" prog
done <<'END'
HUNK_OVERLAY|raw 1013 1 0 0
HUNK_BREAK|raw 1014
END

# 70 patterns in one input section description; the last one takes .data.
python3 -c "print('SECTIONS { .text : { *(' + ' '.join('.t%d' % i for i in range(69)) + ' .data) *(.text) } }')" >many.ld
run_quarn -b elf32m68k -T many.ld -o many d.o
expect_status "70 patterns" 0
need m68k-linux-gnu-objdump
m68k-linux-gnu-objdump -s -j .text many | grep -q ' 11223344 4e75' || fail "70 patterns: .text is not .data, then .text"

# .text in one PT_LOAD and 69 PT_NOTE segments: every segment holds it.
python3 -c "
print('PHDRS { text PT_LOAD; ' + ' '.join('n%d PT_NOTE;' % i for i in range(69)) + ' }')
print('SECTIONS { .text : { *(.text) *(.data) } :text ' + ' '.join(':n%d' % i for i in range(69)) + ' }')" >segs.ld
run_quarn -b elf32m68k -T segs.ld -o segs d.o
expect_status "70 segments" 0
expect_err "70 segments" ""
need m68k-linux-gnu-readelf
m68k-linux-gnu-readelf -lW segs >segs.txt 2>&1 || fail "70 segments: readelf cannot read the output"
[ "$(grep -c '^ *NOTE ' segs.txt)" = 69 ] || fail "70 segments: not 69 PT_NOTE headers"
[ "$(grep -cE '^ +[0-9]+ +\.text *$' segs.txt)" = 70 ] || fail "70 segments: .text is not in all 70"

# .text placed below .data in the segment that starts with the headers.
printf 'PHDRS { p0 PT_LOAD FILEHDR PHDRS; p1 PT_LOAD; }\nSECTIONS { .data 0x1000 : { *(.data) } .text 0 : { *(.text) } :p0 }\n' >order.ld
echo old >order
run_quarn -b elf32m68k -T order.ld -o order d.o
expect_status "segments out of order" 1
expect_err "segments out of order" "Fatal error 189: ELF segment  data: its sections do not lie in the file where the segment needs them (offset 0x3000, not 0x2ffe); place them in the order of their addresses.$abort"
[ "$(cat order)" = old ] || fail "segments out of order: the existing output file was changed"

finish "numbered messages instead of internal errors"
