# m68k ELF: C programs for 68020 and ColdFire and a call through the
# linkage table, linked by quarn and by GNU ld, run under qemu-m68k;
# relocatable output relinked by both.
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup m68k-linux-gnu elf32m68k qemu-m68k

build m68020
check_program m68020
check_relocatable m68020
check_keep_relocs m68020

build coldfire -mcpu=5475
check_program coldfire
check_relocatable coldfire

check_plt plt_m68k.S

# 64-bit division from the real libgcc.a
check_longdiv
