# gcc and g++ for i686-linux-gnu with quarn as their linker (gcc -B): dynamic, static,
# shared and C++ programs that run; GNU ld's line and quarn's give the same
# output.
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc i686-linux-gnu elf32i386 qemu-i386 /lib/ld-linux.so.2

check_all

finish "gcc -B links i686-linux-gnu programs with quarn"
