#!/usr/bin/env bash
# A call to a symbol that a script defines at a fixed address reaches that
# address, as with GNU ld; through -r the reference stays by name.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
printf '\t.text\n\t.globl _start\n_start:\n\tcall fixed\n\tret\n' > ab.s
i686-linux-gnu-as -o ab.o ab.s
printf 'SECTIONS {\n  . = 0x08048000;\n  .text : { *(.text) }\n  fixed = 0x08049000;\n}\n' > ab.ld
"$QUARN" -w -b elf32i386 -T ab.ld -o q ab.o
i686-linux-gnu-ld -T ab.ld -o g ab.o
qt=$(i686-linux-gnu-objdump -d q | awk '/call/ && !n++')
gt=$(i686-linux-gnu-objdump -d g | awk '/call/ && !n++')
[ "$qt" = "$gt" ] || { echo "quarn: $qt"; echo "GNU:   $gt"; exit 1; }
"$QUARN" -w -b elf32i386 -r -o part.o ab.o
i686-linux-gnu-readelf -r part.o | grep 'R_386_PC32 .* fixed' >/dev/null || { echo "-r lost the reference"; i686-linux-gnu-readelf -r part.o; exit 1; }
"$QUARN" -w -b elf32i386 -T ab.ld -o q2 part.o
q2t=$(i686-linux-gnu-objdump -d q2 | awk '/call/ && !n++')
[ "$q2t" = "$gt" ] || { echo "after -r: $q2t"; exit 1; }
echo "all checks passed"
