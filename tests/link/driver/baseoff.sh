#!/usr/bin/env bash
# -baseoff changes the base offset of the output format selected when it is
# read: it moves _SDA_BASE_ only when -b came first. Checked on an m68k ELF
# executable with readelf.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/driver/check.bash"
# ELF executables are laid out by a script.
printf 'SECTIONS {\n  . = 0x10000;\n  .text : { *(.text) }\n  .data : { *(.data) }\n  .sdata : { *(.sdata) }\n  .bss : { *(.bss) }\n}\n' >"$TESTTMP/in.link.ld"

as=m68k-linux-gnu-as
command -v "$as" >/dev/null || { echo "FAIL: $as is missing (Debian package binutils-m68k-linux-gnu)"; exit 1; }

cat >"$TESTTMP/in.sd.s" <<'ASM'
    .globl _start
_start:
    lea _SDA_BASE_,%a4
    rts
    .section .sdata,"aw"
small: .long 1
ASM
"$as" -o "$TESTTMP/in.sd.o" "$TESTTMP/in.sd.s"

# args | offset of _SDA_BASE_ from the start of .sdata
cases=(
    "-b elf32m68k|0x8000"
    "-b elf32m68k -baseoff 0x100|0x100"
    "-baseoff 0x100 -b elf32m68k|0x8000"
    "-b elf32m68k -baseoff 0x100 -baseoff 0x7ff0|0x7ff0"
    "-b elf32m68k -baseoff 0|0"
    "-b amigahunk -baseoff 0x10 -b elf32m68k -baseoff 040|0x20"
)
for c in "${cases[@]}"; do
    args=${c%%|*}
    want=$((${c#*|}))
    # shellcheck disable=SC2086
    run_quarn -T in.link.ld $args -o prog in.sd.o
    expect_status "quarn $args" 0
    expect_text "quarn $args" err ""
    if [ ! -f "$TESTTMP/prog" ]; then
        fail "quarn $args: no output"
        continue
    fi
    sdata=$(readelf -SW "$TESTTMP/prog" | awk '$2 == ".sdata" { print $4 } $3 == ".sdata" { print $5 }' | sed -n 1p)
    base=$(readelf -sW "$TESTTMP/prog" | awk '$8 == "_SDA_BASE_" { print $2 }')
    if [ -z "$sdata" ] || [ -z "$base" ]; then
        fail "quarn $args: no .sdata section or no _SDA_BASE_ symbol"
    elif [ $((0x$base - 0x$sdata)) -ne "$want" ]; then
        fail "quarn $args: _SDA_BASE_ is 0x$base, .sdata starts at 0x$sdata, expected offset $(printf 0x%x "$want")"
    fi
    rm -f "$TESTTMP/prog"
done

finish
