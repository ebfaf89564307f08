#!/usr/bin/env bash
# A Cortex-M3 firmware for the Stellaris LM3S6965 evaluation board: a
# start-up file with the vector table and a reset handler that copies .data
# from flash and clears .bss, constructors of two priorities and C code that
# prints through ARM semihosting. Linked by quarn under lm3s6965.ld as ELF
# and as a raw flash image, run on qemu's model of the board, and compared
# with GNU ld + objcopy's image of the same objects.
set -euo pipefail
QUARN=${QUARN:-$(cd ../.. && pwd)/build/quarn}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
CFLAGS=(-mcpu=cortex-m3 -mthumb -ffreestanding -nostdlib -O2 -fno-pic)

arm-linux-gnueabi-as -mcpu=cortex-m3 -o "$out/startup.o" startup.s
arm-linux-gnueabi-gcc "${CFLAGS[@]}" -c main.c -o "$out/main.o"
arm-linux-gnueabi-gcc "${CFLAGS[@]}" -c semihost.c -o "$out/semihost.o"
objs=("$out/startup.o" "$out/main.o" "$out/semihost.o")

"$QUARN" -b elf32armle -T lm3s6965.ld -M -o "$out/fw.elf" "${objs[@]}" >"$out/fw.map"
"$QUARN" -b rawbin1 -T lm3s6965.ld -o "$out/fw.bin" "${objs[@]}"
echo "Output sections (load address, name, size):"
grep -E '^  [0-9a-f]{8} ' "$out/fw.map"
echo
echo "fw.bin: $(stat -c %s "$out/fw.bin") bytes of flash; initial stack pointer and reset vector:"
od -An -tx4 -N8 "$out/fw.bin"

echo
echo "qemu-system-arm -M lm3s6965evb, the raw image in flash:"
timeout 60 qemu-system-arm -M lm3s6965evb -nographic -monitor none -serial null \
    -semihosting-config enable=on,target=native \
    -device loader,file="$out/fw.bin",addr=0 2>&1 | grep -v '^Timer with period zero'

arm-linux-gnueabi-ld -T lm3s6965.ld -o "$out/gnu.elf" "${objs[@]}" 2>/dev/null
arm-linux-gnueabi-objcopy -O binary "$out/gnu.elf" "$out/gnu.bin"
echo
if cmp -s "$out/fw.bin" "$out/gnu.bin"; then
    echo "GNU ld + objcopy -O binary make the same flash image."
else
    echo "The image differs from GNU ld's." >&2
    exit 1
fi
