# ARM programs against Debian's glibc and libstdc++, dynamically and
# statically, linked without a linker script; a shared library that glibc
# loads.
source "$SRCDIR/tests/link/glibc/lib.bash"
setup arm-linux-gnueabi elf32armle qemu-arm /lib/ld-linux.so.3

check_c_program
check_cxx_program
check_shared_library
check_tls_program
check_tls_library
check_static_programs
# (ARM, ARMv5TE Thumb: bx pc into ARM code, Thumb-2)
check_far_calls_in_shared_library far-arm -marm "arm pic"
check_far_calls_in_shared_library far-thumb -mthumb "thumb bx pc pic"
check_far_calls_in_shared_library far-thumb2 "-march=armv7-a -mthumb" "thumb pic"

# the unwinding index is an ARM_EXIDX section in the order of the code it
# describes (its pieces come in another order from the objects)
$T-readelf -SW hello-cxx | grep -q ' \.ARM\.exidx *ARM_EXIDX .* AL ' || fail "hello-cxx: .ARM.exidx is not ARM_EXIDX with SHF_LINK_ORDER"
$T-readelf -u hello-cxx | awk '/^0x/ {print $1}' | while read -r a; do printf '%d\n' "$a"; done >exidx.addr
[ "$(wc -l <exidx.addr)" -gt 5 ] || fail "hello-cxx: readelf -u lists no unwinding entries"
sort -n -c exidx.addr 2>/dev/null || fail "hello-cxx: the unwinding index is not sorted by address"

# ARM output has no indirect functions: a numbered message, no output
$T-gcc -O2 -fPIC -c "$PROG/ifunclib.c" -o ifunclib.o
run_quarn -b "$FORMAT" -shared -o libifunc.so ifunclib.o
expect_status "indirect functions for ARM" 1
expect_err_has "indirect functions for ARM" "Error 54: ifunclib.o: Illegal symbol type 10 for twice in ifunclib.o."
no_file "indirect functions for ARM" libifunc.so

finish "ARM programs against glibc and libstdc++ run"
