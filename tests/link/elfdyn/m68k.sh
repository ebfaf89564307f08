# m68k ELF dynamic linking: programs against a shared object from non-PIC,
# PIE and PIC code (the 68020 PLT, RELA tables), static programs of PIE/PIC
# code, and a shared object made by quarn, used by programs of GNU ld and
# of quarn.
source "$SRCDIR/tests/link/elfdyn/lib.bash"
setup m68k-linux-gnu elf32m68k qemu-m68k /lib/ld.so.1 R_68K_

check_programs
check_static
check_export
check_shared

finish "m68k dynamic programs and shared objects run"
