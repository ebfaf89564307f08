# PowerPC programs against Debian's glibc and libstdc++, linked without a
# linker script; a shared library that glibc loads.
# glibc fills the BSS PLT with code
BSS_PLT=1
source "$SRCDIR/tests/link/glibc/lib.bash"
setup powerpc-linux-gnu elf32ppcbe qemu-ppc /lib/ld.so.1

check_c_program
check_cxx_program
check_shared_library

finish "PowerPC programs against glibc and libstdc++ run"
