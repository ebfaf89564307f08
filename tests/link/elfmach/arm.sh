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
check_keep_relocs armv7 "$LIBGCC"

build thumb2 -march=armv7-a -mthumb -DNO_DIVISION
check_program thumb2
check_relocatable thumb2

build armv4t -march=armv4t
check_program armv4t "$LIBGCC"
check_relocatable armv4t "$LIBGCC"

build unwind -funwind-tables
check_program unwind "$LIBGCC"
check_relocatable unwind "$LIBGCC"

# 64-bit division from the real libgcc.a
check_longdiv

# an unknown relocation type is reported with file, section, offset and
# type, the link goes on and the field keeps what the assembler put there
arm-linux-gnueabi-as "$PROG/arm_gotbrel.s" -o "$TESTTMP/gotbrel.o"
"$QUARN" -b elf32armle -r -o "$TESTTMP/gotbrel-r.o" "$TESTTMP/gotbrel.o" 2>"$TESTTMP/gotbrel.err" ||
    fail "an unknown relocation type stopped the link"
grep -qxF "Warning 130: $TESTTMP/gotbrel.o (.data+0x4): Unsupported ELF relocation type 26 ignored." "$TESTTMP/gotbrel.err" ||
    fail "no warning 130 for R_ARM_GOT_BREL: $(cat "$TESTTMP/gotbrel.err")"
cmp <(arm-linux-gnueabi-objcopy -O binary -j .data "$TESTTMP/gotbrel.o" /dev/stdout) \
    <(arm-linux-gnueabi-objcopy -O binary -j .data "$TESTTMP/gotbrel-r.o" /dev/stdout) ||
    fail "the dropped relocation's field changed"
