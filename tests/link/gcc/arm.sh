# gcc and g++ for arm-linux-gnueabi with quarn as their linker (gcc -B): dynamic, static,
# shared and C++ programs that run; GNU ld's line and quarn's give the same
# output.
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc arm-linux-gnueabi elf32armle qemu-arm /lib/ld-linux.so.3

check_gcc_links
check_same_output
check_build_id
check_hash_style
check_wrap
check_relro
check_pie
check_headers

finish "gcc -B links arm-linux-gnueabi programs with quarn"
