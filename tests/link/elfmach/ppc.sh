# PowerPC ELF: C programs without and with small data (r13-relative,
# SDAREL16) and as position-independent code (REL16 halves, .got2,
# PLTREL24 calls), linked by quarn and by GNU ld, run under qemu-ppc;
# relocatable output relinked by both.
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup powerpc-linux-gnu elf32ppcbe qemu-ppc
# a PLTREL24 call to a function of the same relocatable output is direct
RELOC_RESOLVED_AS=R_PPC_REL24

build plain
check_program plain
check_relocatable plain

build sdata -msdata=sysv -G 8 -DSET_SDA_BASE
check_program sdata
check_relocatable sdata

build pic -fPIC
check_program pic
check_relocatable pic

check_plt plt_ppc.S
