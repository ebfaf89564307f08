# ARM ELF: C programs in ARM and Thumb code for ARMv4T, ARMv5TE and ARMv7-A
# (BL/B, the Thumb BL pair, MOVW/MOVT in both instruction sets, V4BX
# markers, unwind index tables), linked by quarn and by GNU ld with the
# real libgcc, run under qemu-arm; relocatable output relinked by both.
# Calls between ARM and Thumb code (Thumb programs calling libgcc's ARM
# routines, a program of both halves) become BLX; branches that cannot
# switch, and every switch on ARMv4T, go through veneers (stubs.sh);
# Thumb-2 branches reach beyond 4 MB.
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup arm-linux-gnueabi elf32armle qemu-arm
LIBGCC=$(arm-linux-gnueabi-gcc -print-libgcc-file-name)

build arm
check_program arm "$LIBGCC"
check_relocatable arm "$LIBGCC"

build thumb -mthumb
check_program thumb "$LIBGCC"
check_relocatable thumb "$LIBGCC"

build armv7 -march=armv7-a
check_program armv7 "$LIBGCC"
check_relocatable armv7 "$LIBGCC"
check_keep_relocs armv7 "$LIBGCC"

build thumb2 -march=armv7-a -mthumb
check_program thumb2 "$LIBGCC"
check_relocatable thumb2 "$LIBGCC"

build armv4t -march=armv4t
check_program armv4t "$LIBGCC"
check_relocatable armv4t "$LIBGCC"

build unwind -funwind-tables
check_program unwind "$LIBGCC"
check_relocatable unwind "$LIBGCC"

# 64-bit division from the real libgcc.a
check_longdiv

# interwork ARCH [CFLAGS...]: iw_arm.c in ARM and iw_thumb.c in Thumb code
# call each other; linked by quarn and by GNU ld (which makes BLX or
# veneers), and relinked by both from quarn's -r output, they behave the
# same.
interwork() {
    local arch=$1
    shift
    local d="$TESTTMP/iw-$arch$*"
    mkdir -p "$d"
    local cf=("${CFLAGS_COMMON[@]}" -fno-optimize-sibling-calls -march="$arch" "$@")
    arm-linux-gnueabi-gcc "${cf[@]}" -marm -c "$PROG/sys.c" -o "$d/sys.o"
    arm-linux-gnueabi-gcc "${cf[@]}" -marm -c "$PROG/iw_arm.c" -o "$d/arm.o"
    arm-linux-gnueabi-gcc "${cf[@]}" -mthumb -c "$PROG/iw_thumb.c" -o "$d/thumb.o"
    local objs=("$d/sys.o" "$d/arm.o" "$d/thumb.o")
    arm-linux-gnueabi-ld -T "$PROG/link.ld" -o "$d/gnu" "${objs[@]}"
    quarn_link "$d/quarn" -T "$PROG/link.ld" "${objs[@]}"
    same_run "$d/gnu" "$d/quarn"
    expect_line "$d/quarn.out" "thumb_square+1 is its address"
    expect_line "$d/quarn.out" "exit status 42"
    # a -r output resolves calls inside one output section, which on
    # ARMv4T cannot switch without the veneer only a final link makes
    [ "$arch" != armv4t ] || return 0
    quarn_link "$d/part.o" -r "$d/arm.o" "$d/thumb.o"
    arm-linux-gnueabi-ld -T "$PROG/link.ld" -o "$d/gnu-r" "$d/sys.o" "$d/part.o" 2>/dev/null
    quarn_link "$d/quarn-r" -T "$PROG/link.ld" "$d/sys.o" "$d/part.o"
    same_run "$d/gnu" "$d/gnu-r"
    same_run "$d/gnu" "$d/quarn-r"
}
interwork armv5te
interwork armv5te -ffunction-sections
# ARMv4T has no BLX: every call between the halves goes through a veneer
interwork armv4t
interwork armv7-a -ffunction-sections

# Thumb-2 calls 5 MB forward and back, B<cond>.W and B.W: the same code
# as GNU ld's, and the program returns 42.
d="$TESTTMP/far"
mkdir -p "$d"
arm-linux-gnueabi-as "$PROG/arm_farbranch.s" -o "$d/far.o"
[ "$(reloc_types "$d/far.o")" = "$(printf 'R_ARM_THM_CALL\nR_ARM_THM_JUMP19\nR_ARM_THM_JUMP24')" ] ||
    die "arm_farbranch.s has other relocations: $(reloc_types "$d/far.o")"
arm-linux-gnueabi-ld -T "$PROG/link.ld" -o "$d/gnu" "$d/far.o"
quarn_link "$d/quarn" -T "$PROG/link.ld" "$d/far.o"
cmp <(arm-linux-gnueabi-objcopy -O binary -j .text "$d/gnu" /dev/stdout) \
    <(arm-linux-gnueabi-objcopy -O binary -j .text "$d/quarn" /dev/stdout) ||
    die "the far branches differ from GNU ld's"
run "$d/quarn"
expect_line "$d/quarn.out" "exit status 42"

# a relocation type quarn cannot apply in loaded contents is an error with
# file, section, offset and type: the field would keep what the assembler
# put there, so no output is written
arm-linux-gnueabi-as "$PROG/arm_tls.s" -o "$TESTTMP/tls.o"
rm -f "$TESTTMP/tls-r.o"
if "$QUARN" -b elf32armle -r -o "$TESTTMP/tls-r.o" "$TESTTMP/tls.o" 2>"$TESTTMP/tls.err"; then
    die "an unsupported relocation type did not fail the link"
fi
grep -qxF "Error 143: $TESTTMP/tls.o (.data+0x4): ELF relocation type 90 is not supported." "$TESTTMP/tls.err" ||
    die "no error 143 for R_ARM_TLS_GOTDESC: $(cat "$TESTTMP/tls.err")"
[ ! -e "$TESTTMP/tls-r.o" ] || die "an output file was written after error 143"
