# gcc and g++ for arm-linux-gnueabi with quarn as their linker (gcc -B): dynamic, static,
# shared and C++ programs that run; GNU ld's line and quarn's give the same
# output.
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc arm-linux-gnueabi elf32armle qemu-arm /lib/ld-linux.so.3

check_all

finish "gcc -B links arm-linux-gnueabi programs with quarn"
