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

# a linker script that leaves out a dynamic table: an error, no output
grep -v '\.rel\.plt' "$PROG/dyn.ld" >noplt.ld
run_quarn -b elf32i386 -interp /lib/ld-linux.so.2 -T noplt.ld -o noplt main-fno-pic.o libfoo.so
expect_status "a script without .rel.plt" 1
expect_err_has "a script without .rel.plt" \
    "Error 138: Dynamic linking table .rel.plt is not part of the output file noplt: the linker script places no section named so."
no_file "a script without .rel.plt" noplt

finish "i386 dynamic programs and shared objects run"
