#!/usr/bin/env bash
# A ROM for a small 68000 board, laid out by a script with MEMORY regions:
# code and the initial values of .data in ROM, .data running in RAM (AT>),
# .bss in RAM without room in the image. Written as a raw EPROM image and as
# Intel HEX, and checked against GNU ld linking the same objects.
set -euo pipefail
QUARN=${QUARN:-$(cd ../.. && pwd)/build/quarn}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

m68k-linux-gnu-as -o "$out/boot.o" boot.s
m68k-linux-gnu-as -o "$out/main.o" main.s

"$QUARN" -b rawbin1 -T rom.ld -M -o "$out/rom.bin" "$out/boot.o" "$out/main.o" > "$out/rom.map"
"$QUARN" -b ihex -T rom.ld -o "$out/rom.hex" "$out/boot.o" "$out/main.o"

echo "Output sections (load address, name, size):"
grep -E '^  [0-9a-f]{8} ' "$out/rom.map"
echo
echo "rom.bin: $(stat -c %s "$out/rom.bin") bytes; reset vectors (stack, start):"
od -An -tx1 -N8 "$out/rom.bin"
echo "rom.hex:"
srec_info "$out/rom.hex" -intel
echo

# The same objects and script through GNU ld and objcopy.
m68k-linux-gnu-ld -T rom.ld -o "$out/gnu.elf" "$out/boot.o" "$out/main.o"
m68k-linux-gnu-objcopy -O binary "$out/gnu.elf" "$out/gnu.bin"
m68k-linux-gnu-objcopy -O ihex "$out/gnu.elf" "$out/gnu.hex"
srec_cat "$out/gnu.hex" -intel -execution-start-address=0 -o "$out/gnu0.hex" -intel
if cmp -s "$out/rom.bin" "$out/gnu.bin" && srec_cmp "$out/rom.hex" -intel "$out/gnu0.hex" -intel; then
    echo "GNU ld makes the same image and the same HEX data."
else
    echo "The image differs from GNU ld's." >&2
    exit 1
fi
