# Helpers of the tests of quarn as the compiler's linker (sourced): gcc and
# g++ with -B naming a directory whose ld is quarn, so that they call quarn
# with GNU ld's command line; the programs run under qemu-user (natively on
# x86-64).
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
source "$SRCDIR/tests/link/glibc/lib.bash"

# setup_gcc TRIPLE FORMAT QEMU INTERP [SYSLIB]: the machine, and bin/ld, a
# link to quarn
setup_gcc() {
    setup "$@"
    mkdir -p bin
    ln -sf "$QUARN" bin/ld
}

# gcc_link WHAT ARGS...: $T-gcc (or $T-g++ when WHAT ends in ++) with quarn
# as the linker; fails the check unless it links
gcc_link() {
    local what=$1 cc=$T-gcc
    shift
    case $what in *++) cc=$T-g++ ;; esac
    if ! $cc -B"$TESTTMP/bin" "$@" >link.out 2>&1; then
        fail "$what: $cc -B bin $* does not link"
        sed 's/^/    /' link.out
        return 1
    fi
}

# check_gcc_links: gcc -B names quarn as the linker and links what it
# compiles, dynamically, statically, as a shared object and C++
check_gcc_links() {
    # the driver says which linker it runs, and that one says it is quarn
    $T-gcc -B"$TESTTMP/bin" -Wl,--version -o /dev/null "$PROG/hello.c" >version.out 2>&1 || true
    grep -q '^quarn V' version.out || fail "gcc -Wl,--version does not name quarn: $(head -3 version.out)"
    $T-gcc -B"$TESTTMP/bin" -v -Wl,-v -O2 -o hello "$PROG/hello.c" >v.out 2>&1 || fail "gcc -v hello.c does not link"
    grep -Eq "^$TESTTMP/bin/ld .* -o hello " v.out || fail "gcc -v does not show $TESTTMP/bin/ld as the linker"
    grep -q '^quarn V' v.out || fail "the linker gcc -v -Wl,-v runs does not say it is quarn"

    # the default code (position-independent on most of these machines)
    expect_run hello "$HELLO_OUT"
    $T-readelf -lW hello | grep -q "Requesting program interpreter: $INTERP" || fail "hello: no PT_INTERP $INTERP"
    lint hello

    gcc_link static -O2 -static -o hello-static "$PROG/hello.c" &&
        expect_run hello-static "${HELLO_OUT/dlsym same/dlsym differs}"
    $T-readelf -lW hello-static | grep -Eq '^  (INTERP|DYNAMIC) ' && fail "hello-static has a loader or dynamic tables"

    mkdir -p lib
    gcc_link shared -O2 -fPIC -shared -Wl,-soname,libfoo.so.1 -o lib/libfoo.so.1 "$PROG/libfoo.c" &&
        gcc_link usefoo -O2 -o usefoo "$PROG/usefoo.c" lib/libfoo.so.1 -Wl,-rpath,/opt/foo &&
        expect_run usefoo "$USEFOO_OUT" "$TESTTMP/lib"
    $T-readelf -d lib/libfoo.so.1 | grep -q 'SONAME.*\[libfoo.so.1\]' || fail "libfoo.so.1: no DT_SONAME by -Wl,-soname"
    $T-readelf -d usefoo | grep -Eq '(RUNPATH|RPATH).*\[/opt/foo\]' || fail "usefoo: -Wl,-rpath gives no run-time path"
    lint lib/libfoo.so.1

    gcc_link g++ -O2 -o hello-cxx "$PROG/hello.cc" && expect_run hello-cxx "$CXX_OUT"
    $T-readelf -d hello-cxx | grep -q 'NEEDED.*\[libstdc++.so.6\]' || fail "hello-cxx: libstdc++.so.6 is not needed"
}

# check_same_output: one link said on GNU ld's line (by a program called
# <triple>-ld) and on quarn's own gives the same bytes
check_same_output() {
    ln -sf "$QUARN" bin/$T-ld
    $T-gcc -O2 -c "$PROG/hello.c" -o same.o
    local inputs=("${START[@]}" same.o -L"$SYSLIB" -lc "$GCCLIB/libgcc.a" "${END[@]}")
    set +e
    bin/$T-ld --sysroot=/ --eh-frame-hdr -z relro --as-needed -dynamic-linker "$INTERP" --push-state \
        --as-needed --pop-state -o same.gnu "${inputs[@]}" >same.err 2>&1
    local rc=$?
    set -e
    [ $rc = 0 ] || { fail "the GNU line does not link (status $rc)"; cat same.err; }
    run_quarn -b "$FORMAT" -interp "$INTERP" -o same.quarn "${inputs[@]}"
    expect_status "quarn's line" 0
    cmp -s same.gnu same.quarn || fail "GNU ld's line and quarn's line give different outputs"
}
