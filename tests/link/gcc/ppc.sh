# gcc and g++ for powerpc-linux-gnu with quarn as their linker (gcc -B): dynamic, static,
# shared and C++ programs that run; GNU ld's line and quarn's give the same
# output.
BSS_PLT=1
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc powerpc-linux-gnu elf32ppcbe qemu-ppc /lib/ld.so.1

check_all

finish "gcc -B links powerpc-linux-gnu programs with quarn"
