# ARM ELF: C programs in ARM and Thumb code for ARMv4T, ARMv5TE and ARMv7-A
# (BL/B, the Thumb BL pair, MOVW/MOVT in both instruction sets, V4BX
# markers, unwind index tables), linked by quarn and by GNU ld with the
# real libgcc, run under qemu-arm; relocatable output relinked by both.
# Thumb programs avoid libgcc, whose ARM routines would need BL-to-BLX
# conversion.
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup arm-linux-gnueabi elf32armle qemu-arm
LIBGCC=$(arm-linux-gnueabi-gcc -print-libgcc-file-name)

build arm
check_program arm "$LIBGCC"
check_relocatable arm "$LIBGCC"

build thumb -mthumb -DNO_DIVISION
check_program thumb
check_relocatable thumb

build armv7 -march=armv7-a
check_program armv7 "$LIBGCC"
check_relocatable armv7 "$LIBGCC"

build thumb2 -march=armv7-a -mthumb -DNO_DIVISION
check_program thumb2
check_relocatable thumb2

build armv4t -march=armv4t
check_program armv4t "$LIBGCC"
check_relocatable armv4t "$LIBGCC"

build unwind -funwind-tables
check_program unwind "$LIBGCC"
check_relocatable unwind "$LIBGCC"
