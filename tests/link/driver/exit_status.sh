#!/usr/bin/env bash
# Exit status and output file after warnings and errors of a real link:
# warnings (also from the command line) change nothing and leave status 0;
# -w silences them; one error runs the link to its end, writes nothing and
# gives status 1.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP"
source "$SRCDIR/tests/link/driver/check.bash"
# ELF executables are laid out by a script.
printf 'SECTIONS {\n  . = 0x10000;\n  .text : { *(.text) }\n  .data : { *(.data) }\n  .sdata : { *(.sdata) }\n  .bss : { *(.bss) }\n}\n' >"$TESTTMP/in.link.ld"

as=m68k-linux-gnu-as
command -v "$as" >/dev/null || { echo "FAIL: $as is missing (Debian package binutils-m68k-linux-gnu)"; exit 1; }

cat >"$TESTTMP/in.ok.s" <<'ASM'
    .globl _start
_start:
    moveq #0,%d0
    rts
    .data
ptr: .long _start
ASM
cat >"$TESTTMP/in.undef.s" <<'ASM'
    .globl _start
_start:
    jsr foo
    rts
ASM
"$as" -o "$TESTTMP/in.ok.o" "$TESTTMP/in.ok.s"
"$as" -o "$TESTTMP/in.undef.o" "$TESTTMP/in.undef.s"

w122="Warning 122: Relocation table format not supported by selected output format - reverting to elf32m68k's standard."$'\n'

# expect_output <what> <file>: the link wrote an m68k ELF executable.
expect_output() {
    if [ ! -f "$TESTTMP/$2" ]; then
        fail "$1: no output file $2"
    elif ! readelf -h "$TESTTMP/$2" | grep 'Type: *EXEC' >/dev/null; then
        fail "$1: $2 is no ELF executable"
    fi
    rm -f "$TESTTMP/$2"
}

run_quarn -T in.link.ld -b elf32m68k -o prog in.ok.o
expect_status "plain link" 0
expect_text "plain link" err ""
expect_output "plain link" prog

run_quarn -T in.link.ld -b elf32m68k -Rshort -o prog in.ok.o
expect_status "warning 122" 0
expect_text "warning 122" err "$w122"
expect_output "warning 122" prog

run_quarn -T in.link.ld -w -b elf32m68k -Rshort -o prog in.ok.o
expect_status "-w with warning 122" 0
expect_text "-w with warning 122" err ""
expect_output "-w with warning 122" prog

run_quarn -T in.link.ld -b elf32m68k -Rshort -zap -o prog in.ok.o -w
expect_status "-w given last" 0
expect_text "-w given last" err "Warning 2: Unrecognized option '-zap'."$'\n'
expect_output "-w given last" prog

run_quarn -T in.link.ld -b elf32m68k -o prog in.undef.o
expect_status "undefined symbol" 1
expect_text "undefined symbol" err $'in.undef.o: In "_start":\nError 21: in.undef.o (.text+0x2): Reference to undefined symbol foo.\n'
expect_no_output_files "undefined symbol"

# -w silences warnings only.
run_quarn -T in.link.ld -w -b elf32m68k -Rshort -o prog in.undef.o
expect_status "-w with an error" 1
expect_text "-w with an error" err $'in.undef.o: In "_start":\nError 21: in.undef.o (.text+0x2): Reference to undefined symbol foo.\n'
expect_no_output_files "-w with an error"

finish
