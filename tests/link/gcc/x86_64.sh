# gcc and g++ for x86_64-linux-gnu with quarn as their linker (gcc -B): dynamic, static,
# shared and C++ programs that run; GNU ld's line and quarn's give the same
# output.
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc x86_64-linux-gnu elf64x86 native /lib64/ld-linux-x86-64.so.2 /usr/lib/x86_64-linux-gnu

check_all

finish "gcc -B links x86_64-linux-gnu programs with quarn"
