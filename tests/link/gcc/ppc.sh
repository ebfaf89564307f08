# gcc and g++ for powerpc-linux-gnu with quarn as their linker (gcc -B): dynamic, static,
# shared and C++ programs that run; GNU ld's line and quarn's give the same
# output.
BSS_PLT=1
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc powerpc-linux-gnu elf32ppcbe qemu-ppc /lib/ld.so.1

check_gcc_links
check_same_output
check_build_id
check_hash_style
check_wrap
check_relro
check_pie
check_headers

finish "gcc -B links powerpc-linux-gnu programs with quarn"
