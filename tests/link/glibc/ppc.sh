# PowerPC programs against Debian's glibc and libstdc++, dynamically and
# statically, linked without a linker script; a shared library that glibc
# loads.
# glibc fills the BSS PLT with code
BSS_PLT=1
source "$SRCDIR/tests/link/glibc/lib.bash"
setup powerpc-linux-gnu elf32ppcbe qemu-ppc /lib/ld.so.1

check_c_program
check_cxx_program
check_shared_library
check_tls_program
check_tls_library
check_static_programs

check_far_calls_in_shared_library far "" "pic long branch"

finish "PowerPC programs against glibc and libstdc++ run"
