# i386 programs against Debian's glibc and libstdc++, dynamically and
# statically, linked without a linker script; a shared library that glibc
# loads.
source "$SRCDIR/tests/link/glibc/lib.bash"
setup i686-linux-gnu elf32i386 qemu-i386 /lib/ld-linux.so.2

check_c_program
check_cxx_program
check_shared_library
check_static_programs
check_tls_library
check_tls_relocatable R_386_TLS_GD
check_ifunc_dynamic

# a shared object cannot carry i386's indirect-function entries, which jump
# through absolute addresses: one message for each function
run_quarn -b "$FORMAT" -shared -o libifunc.so ifunclib.o
expect_status "indirect functions in an i386 shared object" 1
for f in twice hidden_fn; do
    expect_err_has "indirect function $f in a shared object" \
        "Error 149: libifunc.so: Indirect function $f cannot be linked into a shared object of elf32i386, whose linkage-table entries jump through absolute addresses."
done
[ "$(grep -c 'Error 149' err)" = 2 ] || fail "error 149 is not said once for each function"

finish "i386 programs against glibc and libstdc++ run"
