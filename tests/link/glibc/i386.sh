# i386 programs against Debian's glibc and libstdc++, dynamically and
# statically, linked without a linker script; a shared library that glibc
# loads.
source "$SRCDIR/tests/link/glibc/lib.bash"
setup i686-linux-gnu elf32i386 qemu-i386 /lib/ld-linux.so.2

check_c_program
check_cxx_program
check_shared_library
check_static_programs

finish "i386 programs against glibc and libstdc++ run"
