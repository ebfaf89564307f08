# ARM ELF dynamic linking: programs against a shared object from non-PIC,
# PIE and PIC code (the EABI PLT), static programs of PIE/PIC code
# (GOT_BREL, GOT_PREL, BASE_PREL, GOTOFF32), and a shared object made by
# quarn, used by programs of GNU ld and of quarn.
source "$SRCDIR/tests/link/elfdyn/lib.bash"
setup arm-linux-gnueabi elf32armle qemu-arm /lib/ld-linux.so.3 R_ARM_

check_programs
check_static
check_export
check_shared

finish "ARM dynamic programs and shared objects run"
