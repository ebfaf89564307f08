# x86-64 ELF dynamic linking, run natively: programs against a shared
# object from non-PIC, PIE and PIC code (the psABI's lazy PLT, GOTPCREL
# and its relaxable forms), static programs of PIE/PIC code, and a shared
# object made by quarn, used by programs of GNU ld and of quarn.
source "$SRCDIR/tests/link/elfdyn/lib.bash"
setup x86_64-linux-gnu elf64x86 native /lib64/ld-linux-x86-64.so.2 R_X86_64_

check_programs
# the PLT code of the psABI: entry 0 pushes GOT+8 and jumps through
# GOT+16, both relative to %rip
$T-objdump -d -j .plt main-fno-pic >plt.dis
grep -q 'push.*(%rip)' plt.dis && grep -q 'jmp.*\*.*(%rip)' plt.dis || fail "no linkage code in .plt"
check_static
check_export
check_shared

finish "x86-64 dynamic programs and shared objects run"
