# gcc and g++ for m68k-linux-gnu with quarn as their linker (gcc -B): dynamic, static,
# shared and C++ programs that run; GNU ld's line and quarn's give the same
# output.
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc m68k-linux-gnu elf32m68k qemu-m68k /lib/ld.so.1

check_all

finish "gcc -B links m68k-linux-gnu programs with quarn"
