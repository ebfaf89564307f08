#!/usr/bin/env bash
# An uninitialized section takes no memory: 3.75 GB of .bss link with a
# peak resident size under 300 MB into every kind of output that records
# bss as a size (ELF, Amiga hunks, a.out, TOS, S-records), and the output
# says the size. (The peak is measured rather than limited with ulimit -v,
# which the sanitizer build's address space reservations cannot live with.)
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need m68k-linux-gnu-as m68k-linux-gnu-readelf
printf '\t.text\n\t.globl _start\n_start: rts\n\t.bss\n\t.zero 0xf0000000\n' >"$TESTTMP/big.s"
m68k-linux-gnu-as "$TESTTMP/big.s" -o "$TESTTMP/big.o"
# ELF's own layout starts at 0x80000000, where 3.75 GB do not fit.
printf 'SECTIONS { .text 0x1000 : { *(.text) } .bss : { *(.bss) } }\n' >"$TESTTMP/low.ld"

# format | options | largest output in bytes
while IFS='|' read -r format opts most; do
    set +e
    peak=$(cd "$TESTTMP" && peak_rss -b "$format" $opts -o "big-$format" big.o)
    status=$?
    set -e
    expect_status "$format: 3.75 GB of bss under 300 MB" 0
    [ "${peak:-0}" -lt 300000 ] || fail "$format: peak resident size ${peak} KB"
    expect_text "$format: 3.75 GB of bss under 300 MB: messages" err ""
    size=$(stat -c %s "$TESTTMP/big-$format" 2>/dev/null || echo missing)
    [ "$size" != missing ] && [ "$size" -le "$most" ] || fail "$format: output of $size bytes"
done <<'CASES'
elf32m68k|-T low.ld|8192
amigahunk||256
aoutbsd68k||16384
ataritos||256
srec37||256
CASES
m68k-linux-gnu-readelf -SW "$TESTTMP/big-elf32m68k" | grep -Eq ' \.bss +NOBITS +[0-9a-f]+ [0-9a-f]+ f0000000 ' ||
    fail "the ELF output does not give .bss its size"
finish "uninitialized sections take no memory"
