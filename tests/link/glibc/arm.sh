# ARM programs against Debian's glibc and libstdc++, linked without a
# linker script; a shared library that glibc loads.
source "$SRCDIR/tests/link/glibc/lib.bash"
setup arm-linux-gnueabi elf32armle qemu-arm /lib/ld-linux.so.3

check_c_program
check_cxx_program
check_shared_library

finish "ARM programs against glibc and libstdc++ run"
