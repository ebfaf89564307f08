#!/usr/bin/env bash
# Without a linker script every output section of an ELF executable starts
# at address 0; a program whose sections would lie on top of each other is
# refused (fatal error 98, no file) instead of written unloadable.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
printf '\t.text\n\t.globl _start\n_start:\tret\n\t.data\nv:\t.long 1\n' > two.s
printf '\t.text\n\t.globl _start\n_start:\tret\n' > one.s
i686-linux-gnu-as -o two.o two.s
i686-linux-gnu-as -o one.o one.s
set +e
"$QUARN" -b elf32i386 -o prog two.o 2> err.txt
rc=$?
set -e
want=$'Fatal error 98: Target elf32i386: Section .data is overlapping .text.\nAborting.'
[ $rc = 1 ] && [ "$(cat err.txt)" = "$want" ] && [ ! -e prog ] || { echo "rc=$rc"; cat err.txt; ls; exit 1; }
# One allocated section overlaps nothing: the program is written.
"$QUARN" -b elf32i386 -o prog1 one.o
i686-linux-gnu-readelf -h prog1 | grep 'EXEC' >/dev/null || { echo "no executable"; exit 1; }
echo "all checks passed"
