#!/usr/bin/env bash
# A Cortex-M3 firmware linked with the script STM32CubeIDE writes for the
# STM32F100RB (read from ../shared/realworld-scripts, never copied), as it
# is: as ELF, as a raw flash image, as Intel HEX and as S-records. Each runs
# on qemu's STM32VLDISCOVERY board and prints what the firmware should; the
# flash image is GNU ld's + objcopy -O binary's, byte for byte, and the HEX
# and S-records hold exactly that image at 0x08000000; the ELF output has
# GNU ld's merged build attributes.
set -euo pipefail
: "${SRCDIR:?}"
script="${REALWORLD_SCRIPTS:-$SRCDIR/../shared/realworld-scripts}/STM32F100RBTX_FLASH.ld"
if [ ! -f "$script" ]; then
    echo "skipped: $script is absent"
    exit 77
fi
source "$SRCDIR/tests/link/firmware/lib.bash"
need arm-linux-gnueabi-ld arm-linux-gnueabi-objcopy qemu-system-arm srec_cat
build_cortexm
objs=(startup.o main.o semihost.o)

# The script discards the members of libc.a, libm.a and libgcc.a, so GNU ld
# looks for them; empty archives stand in.
for l in c m gcc; do arm-linux-gnueabi-ar rc "lib$l.a"; done
arm-linux-gnueabi-ld -L. -T "$script" -o gnu.elf "${objs[@]}" 2>gnu.err || die "GNU ld: $(cat gnu.err)"
arm-linux-gnueabi-objcopy -O binary gnu.elf gnu.bin
[ "$(stat -c %s gnu.bin)" -lt 4096 ] || die "GNU ld's image is $(stat -c %s gnu.bin) bytes: not the firmware"

quarn_ok fw.elf -b elf32armle -T "$script" "${objs[@]}"
quarn_ok fw.bin -b rawbin1 -T "$script" "${objs[@]}"
quarn_ok fw.hex -b ihex -T "$script" "${objs[@]}"
quarn_ok fw.srec -b srec37 -T "$script" "${objs[@]}"

same_file "the flash image" gnu.bin fw.bin
# the script's .ARM.attributes 0 holds the merged build attributes
arm-linux-gnueabi-readelf -A gnu.elf >gnu.attrs
arm-linux-gnueabi-readelf -A fw.elf >fw.attrs
grep -q 'Tag_CPU_arch: v7' gnu.attrs || die "GNU ld wrote no build attributes"
same_file "the build attributes" gnu.attrs fw.attrs
arm-linux-gnueabi-objcopy -O binary fw.elf elf.bin
same_file "the ELF output's flash image" gnu.bin elf.bin
srec_cat fw.hex -intel -offset -0x08000000 -o hex.bin -binary
same_file "the Intel HEX image" gnu.bin hex.bin
srec_cat fw.srec -motorola -offset -0x08000000 -o srec.bin -binary
same_file "the S-record image" gnu.bin srec.bin

m=stm32vldiscovery
boots "ELF" qemu-system-arm $m -kernel fw.elf
boots "rawbin1" qemu-system-arm $m -device loader,file=fw.bin,addr=0x08000000
# qemu's loader reads Intel HEX itself; it has no reader of S-records, so
# they run as the image srec_cat makes of them.
boots "Intel HEX" qemu-system-arm $m -device loader,file=fw.hex
boots "S-records" qemu-system-arm $m -device loader,file=srec.bin,addr=0x08000000
finish "the STM32 firmware runs and is GNU ld's image"
