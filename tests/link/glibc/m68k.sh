# m68k programs against Debian's glibc and libstdc++, dynamically and
# statically, linked without a linker script; a shared library that glibc
# loads.
source "$SRCDIR/tests/link/glibc/lib.bash"
setup m68k-linux-gnu elf32m68k qemu-m68k /lib/ld.so.1

check_c_program
check_cxx_program
check_shared_library
check_tls_program
check_tls_library
check_static_programs

finish "m68k programs against glibc and libstdc++ run"
