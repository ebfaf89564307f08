# i386 ELF dynamic linking: programs against a shared object from non-PIC,
# PIE and PIC code, static programs of PIE/PIC code, and a shared object
# made by quarn, used by programs of GNU ld and of quarn.
source "$SRCDIR/tests/link/elfdyn/lib.bash"
setup i686-linux-gnu elf32i386 qemu-i386 /lib/ld-linux.so.2 R_386_

check_programs
# the PLT code of the psABI: entry 0 pushes GOT+4 and jumps through GOT+8
$T-objdump -d -j .plt main-fno-pic >plt.dis
grep -q 'push.*0x' plt.dis && grep -q 'jmp[ l]*\*0x' plt.dis || fail "no linkage code in .plt"
check_static
check_export
check_shared

# a program's own definition of a name the shared object read before it
# defines too takes over (no jump slot, no clash); an archive member that
# defines it is not pulled in for the name
printf 'int foo_add(int a, int b) { return a - b; }\n' >own.c
$T-gcc "${CFLAGS[@]}" -fno-pic -c own.c -o own.o
rm -f libown.a && $T-ar rc libown.a own.o
slots() { $T-readelf -rW "$1" | awk '$3 ~ /JUMP_SLOT$/ && $5 == "foo_add"' | wc -l; }
run_quarn -b elf32i386 -interp /lib/ld-linux.so.2 -T "$PROG/dyn.ld" -o own main-fno-pic.o libfoo.so own.o
expect_status "own foo_add after libfoo.so" 0
[ -f own ] && [ "$(slots own)" = 0 ] || fail "own foo_add: the shared object's definition was used"
run_quarn -b elf32i386 -interp /lib/ld-linux.so.2 -T "$PROG/dyn.ld" -o member main-fno-pic.o libfoo.so libown.a
expect_status "foo_add in an archive after libfoo.so" 0
[ -f member ] && [ "$(slots member)" = 1 ] || fail "an archive member took foo_add from the shared object"

# a linker script that does not name a dynamic table: it is placed as an
# orphan beside the other relocation tables and the program runs
grep -v '\.rel\.plt' "$PROG/dyn.ld" >noplt.ld
run_quarn -b elf32i386 -interp /lib/ld-linux.so.2 -T noplt.ld -o noplt main-fno-pic.o libfoo.so
expect_status "a script without .rel.plt" 0
$T-readelf -SW noplt | grep -q ' \.rel\.plt ' || fail "a script without .rel.plt: the orphan .rel.plt is missing"
[ -f noplt ] && expect_run noplt "$MAIN_OUT"

# a script that discards a dynamic table: an error, no output
sed 's|^  \.rel\.plt : .*|  /DISCARD/ : { *(.rel.plt) }|' "$PROG/dyn.ld" >discardplt.ld
grep -q DISCARD discardplt.ld || die "discardplt.ld was not made"
run_quarn -b elf32i386 -interp /lib/ld-linux.so.2 -T discardplt.ld -o discardplt main-fno-pic.o libfoo.so
expect_status "a script that discards .rel.plt" 1
expect_err_has "a script that discards .rel.plt" \
    "Error 146: Dynamic linking table .rel.plt is not part of the output file discardplt: the linker script places no section named so."
no_file "a script that discards .rel.plt" discardplt

finish "i386 dynamic programs and shared objects run"
