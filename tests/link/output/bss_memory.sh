#!/usr/bin/env bash
# An uninitialized section takes no memory: 3.75 GB of .bss link under a
# 300 MB memory limit into every kind of output that records bss as a size
# (ELF, Amiga hunks, a.out, TOS, S-records), and the output says the size.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need m68k-linux-gnu-as m68k-linux-gnu-readelf
printf '\t.text\n\t.globl _start\n_start: rts\n\t.bss\n\t.zero 0xf0000000\n' >"$TESTTMP/big.s"
m68k-linux-gnu-as "$TESTTMP/big.s" -o "$TESTTMP/big.o"

# format | largest output in bytes
while IFS='|' read -r format most; do
    set +e
    (cd "$TESTTMP" && ulimit -v 300000 && "$QUARN" -b "$format" -o "big-$format" big.o) >"$TESTTMP/err" 2>&1
    status=$?
    set -e
    expect_status "$format: 3.75 GB of bss under 300 MB" 0
    expect_text "$format: 3.75 GB of bss under 300 MB: messages" err ""
    size=$(stat -c %s "$TESTTMP/big-$format" 2>/dev/null || echo missing)
    [ "$size" != missing ] && [ "$size" -le "$most" ] || fail "$format: output of $size bytes"
done <<'CASES'
elf32m68k|4096
amigahunk|256
aoutbsd68k|16384
ataritos|256
srec37|256
CASES
m68k-linux-gnu-readelf -SW "$TESTTMP/big-elf32m68k" | grep -Eq ' \.bss +NOBITS +[0-9a-f]+ [0-9a-f]+ f0000000 ' ||
    fail "the ELF output does not give .bss its size"
finish "uninitialized sections take no memory"
