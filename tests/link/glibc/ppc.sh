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

# A shared object whose .far code lies 64 MB from its .text: the calls
# between them go through the position-independent long-branch stubs, which
# must work wherever the dynamic linker loads the object.
check_far_calls_in_shared_library() {
    mkdir -p far gnu-far
    printf 'SECTIONS { .far 0x4000000 : { *(.far) } } INSERT AFTER .bss;\n' >far.ld
    $T-gcc -O2 -fPIC -c "$PROG/libfar.c" -o libfar.o
    $T-gcc -O2 -c "$PROG/usefar.c" -o usefar.o
    $T-gcc -shared -Wl,-T,far.ld -o gnu-far/libfar.so libfar.o
    $T-gcc -o usefar.gnu usefar.o gnu-far/libfar.so
    expect_run usefar.gnu "far_entry 42" "$TESTTMP/gnu-far"
    run_quarn -b "$FORMAT" -shared -soname libfar.so -T far.ld -M -o far/libfar.so \
        "$SYSLIB/crti.o" "$GCCLIB/crtbeginS.o" libfar.o -L"$SYSLIB" -lc "$GCCLIB/crtendS.o" "$SYSLIB/crtn.o"
    expect_status "link libfar.so" 0
    [ -f far/libfar.so ] || return 0
    grep -q ' pic long branch to far_add = ' out || fail "libfar.so: no PIC stub to far_add: $(cat out)"
    grep -q ' pic long branch to near_one = ' out || fail "libfar.so: no PIC stub back to near_one: $(cat out)"
    lint far/libfar.so
    run_quarn -b "$FORMAT" -interp "$INTERP" -o usefar "${START[@]}" usefar.o far/libfar.so -L"$SYSLIB" -lc \
        "$GCCLIB/libgcc.a" "${END[@]}"
    expect_status "link usefar" 0
    [ -f usefar ] || return 0
    expect_run usefar "far_entry 42" "$TESTTMP/far"
}
check_far_calls_in_shared_library

finish "PowerPC programs against glibc and libstdc++ run"
