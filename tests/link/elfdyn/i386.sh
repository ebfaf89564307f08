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
