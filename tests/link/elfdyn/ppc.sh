# PowerPC ELF dynamic linking (the BSS PLT model, which glibc's ld.so fills
# with code): programs against a shared object from non-PIC, PIE and PIC
# code, static programs of PIE/PIC code, and a shared object made by quarn,
# used by programs of GNU ld and of quarn.
DYNLD=$SRCDIR/tests/link/elfdyn/prog/dyn_bssplt.ld
SOLD=$SRCDIR/tests/link/elfdyn/prog/so_bssplt.ld
# GNU ld makes the secure PLT for these objects: its tables differ in kind
OTHER_PLT_MODEL=1 BSS_PLT=1
source "$SRCDIR/tests/link/elfdyn/lib.bash"
setup powerpc-linux-gnu elf32ppcbe qemu-ppc /lib/ld.so.1 R_PPC_

check_programs
check_static
check_export
check_shared

finish "PowerPC dynamic programs and shared objects run"
