#!/usr/bin/env bash
# The firmware under scripts of its own: the Cortex-M3 one on qemu's
# LM3S6965EVB (flash at 0, RAM at 0x20000000; REGION_ALIAS, ASSERT,
# SORT_BY_INIT_PRIORITY, NOLOAD) and its ColdFire port on the MCF5208EVB
# (the image in SDRAM, .data and .bss in SRAM; output through qemu's m68k
# semihosting, `halt` behind its signature). Each runs as ELF and as a raw
# image, prints what it should, and the raw image is GNU ld's + objcopy's.
set -euo pipefail
source "$SRCDIR/tests/link/firmware/lib.bash"
need arm-linux-gnueabi-ld arm-linux-gnueabi-objcopy m68k-linux-gnu-ld m68k-linux-gnu-objcopy \
    qemu-system-arm qemu-system-m68k

# firmware DIR ARCH FORMAT SCRIPT QEMU MACHINE LOADADDR: links the objects
# of DIR by both linkers, compares the images and boots quarn's; the raw
# image goes to LOADADDR, or is qemu's -kernel when LOADADDR is "kernel"
firmware() {
    local dir=$1 arch=$2 format=$3 script=$4 qemu=$5 machine=$6 addr=$7
    local objs=("$dir"/*.o)
    "$arch-ld" -T "$script" -o "$dir/gnu.elf" "${objs[@]}" 2>/dev/null
    "$arch-objcopy" -O binary "$dir/gnu.elf" "$dir/gnu.bin"
    quarn_ok "$dir/fw.elf" -b "$format" -T "$script" "${objs[@]}"
    quarn_ok "$dir/fw.bin" -b rawbin1 -T "$script" "${objs[@]}"
    same_file "$machine: the raw image" "$dir/gnu.bin" "$dir/fw.bin"
    boots "$machine: ELF" "$qemu" "$machine" -kernel "$dir/fw.elf"
    if [ "$addr" = kernel ]; then
        boots "$machine: rawbin1" "$qemu" "$machine" -kernel "$dir/fw.bin"
    else
        boots "$machine: rawbin1" "$qemu" "$machine" -device loader,file="$dir/fw.bin",addr="$addr"
    fi
}

mkdir cortexm coldfire
(cd cortexm && build_cortexm)
(cd coldfire && build_coldfire)
firmware "$TESTTMP/cortexm" arm-linux-gnueabi elf32armle "$FW/lm3s6965.ld" qemu-system-arm lm3s6965evb 0
# qemu starts a ColdFire image at the entry of its ELF file, or at the first
# byte of a raw image loaded by -kernel into SDRAM.
firmware "$TESTTMP/coldfire" m68k-linux-gnu elf32m68k "$FWPROG/coldfire.ld" qemu-system-m68k mcf5208evb kernel
finish "both firmwares run and are GNU ld's images"
