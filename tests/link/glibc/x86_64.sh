# x86-64 programs against this machine's glibc and libstdc++, linked
# without a linker script and run natively; a shared library that glibc
# loads.
source "$SRCDIR/tests/link/glibc/lib.bash"
setup x86_64-linux-gnu elf64x86 native /lib64/ld-linux-x86-64.so.2 /usr/lib/x86_64-linux-gnu

check_c_program
check_cxx_program
check_shared_library

finish "x86-64 programs against glibc and libstdc++ run"
