# i386 ELF: C programs at -O2 and -Os, a call through the linkage table and
# 64-bit division from the real libgcc.a (whose unused members need what
# quarn does not support),
# linked by quarn and by GNU ld, run under qemu-i386; relocatable output
# relinked by both.
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup i686-linux-gnu elf32i386 qemu-i386

build o2
check_program o2
check_relocatable o2
check_keep_relocs o2

build os -Os
check_program os
check_relocatable os

check_plt plt_i386.S

# 64-bit division from the real libgcc.a
check_longdiv
