# Helpers of the tests against Debian's cross glibc and libstdc++ (sourced):
# programs and a shared library compiled with the compiler's own defaults,
# linked by quarn without a linker script the way gcc links them, run under
# qemu-user and compared with the same link by GNU ld.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
PROG="$SRCDIR/tests/link/glibc/prog"
rm -rf "$TESTTMP"
mkdir -p "$TESTTMP"
cd "$TESTTMP"

HELLO_OUT="sorted 1 3 5 7 9
stdout ok
environ ok
puts same
dlsym same
atexit ok"
CXX_OUT="global ctor
areas 19
caught too big: 5
global dtor"
USEFOO_OUT="foo says hello (5)
counter 42 ready 1
names one two
ops 10 15
main value 7"

# setup TRIPLE FORMAT QEMU INTERP [SYSLIB]: the tools, start files and
# libraries of one machine; QEMU "native" runs the programs directly, and
# SYSLIB names the C library's directory when it is not the cross one
setup() {
    T=$1 FORMAT=$2 QEMU=$3 INTERP=$4 SYSLIB=${5:-/usr/$1/lib}
    need "$T-gcc" "$T-g++" "$T-ld" "$T-readelf" eu-elflint
    [ "$QEMU" = native ] || need "$QEMU"
    GCCLIB=$(dirname "$($T-gcc -print-libgcc-file-name)")
    [ -f "$SYSLIB/libc.so.6" ] || die "$SYSLIB/libc.so.6 is missing (install libc6-dev for $T, see tests/deps.txt)"
    [ -f "$GCCLIB/crtbegin.o" ] || die "$GCCLIB/crtbegin.o is missing"
    START=("$SYSLIB/crt1.o" "$SYSLIB/crti.o" "$GCCLIB/crtbegin.o")
    END=("$GCCLIB/crtend.o" "$SYSLIB/crtn.o")
}

# run EXE [LIBDIR]: what EXE prints and its exit status, in EXE.out
run() {
    local rc=0
    if [ "$QEMU" = native ]; then
        LD_LIBRARY_PATH="${2:-$TESTTMP}" timeout 60 "./$1" >"$1.out" 2>&1 || rc=$?
    else
        timeout 60 "$QEMU" -L "/usr/$T" -E LD_LIBRARY_PATH="${2:-$TESTTMP}" "./$1" >"$1.out" 2>&1 || rc=$?
    fi
    echo "exit status $rc" >>"$1.out"
}

# expect_run EXE TEXT [LIBDIR]: EXE prints TEXT and exits with 0
expect_run() {
    run "$1" "${3:-}"
    printf '%s\nexit status 0\n' "$2" | diff -u - "$1.out" || fail "$1 does not run as it should"
}

# lint FILE: eu-elflint finds no fault (but for the writable, executable
# and uninitialized .plt of machines whose dynamic linker writes its code,
# and PowerPC's _SDA_BASE_, which points 32 KiB into the small data even
# where that lies behind the last section: BSS_PLT=1); notes of the owner
# "quarn" are the tests' own, which it does not know
lint() {
    eu-elflint --gnu-ld "$1" >lint.out 2>&1 && return
    local known=(-e "unknown object file note type [0-9]* with owner name 'quarn'")
    if [ -n "${BSS_PLT:-}" ]; then
        known+=(-e "'.plt' has unexpected type 8 for an executable section"
            -e "'.plt' is both executable and writable"
            -e "is executable but contains no executable sections" -e "(_SDA_BASE_): st_value out of bounds")
    fi
    grep -v "${known[@]}" -e '^$' lint.out >lint.rest || true
    [ -s lint.rest ] || return 0
    cat lint.out
    fail "eu-elflint finds faults in $1"
}

# check_c_program: hello.c from the compiler's default (PIE) code and from
# -fno-pic code, linked with -lc (Debian's libc.so is a linker script)
# against libc.so.6; runs as GNU ld's link of the same inputs does; the
# program records what it needs of glibc and the versions it was linked
# against.
check_c_program() {
    local v
    for v in default -fno-pic; do
        local flags=() exe=hello-${v#-}
        [ "$v" = default ] || flags=("$v")
        $T-gcc -O2 "${flags[@]}" -c "$PROG/hello.c" -o $exe.o
        local inputs=("${START[@]}" $exe.o -L"$SYSLIB" -lc "$GCCLIB/libgcc.a" "${END[@]}")
        run_quarn -b "$FORMAT" -interp "$INTERP" -o $exe "${inputs[@]}"
        expect_status "link $exe" 0
        [ -f $exe ] || continue
        expect_run $exe "$HELLO_OUT"
        $T-ld -dynamic-linker "$INTERP" -o $exe.gnu "${inputs[@]}"
        expect_run $exe.gnu "$HELLO_OUT"

        $T-readelf -d $exe >$exe.d
        grep -q 'NEEDED.*\[libc.so.6\]' $exe.d || fail "$exe: libc.so.6 is not needed"
        $T-readelf -V $exe >$exe.V
        grep -q 'File: libc.so.6' $exe.V || fail "$exe: no .gnu.version_r entry for libc.so.6"
        grep -q 'Name: GLIBC_2\.' $exe.V || fail "$exe: no GLIBC_2.* version is needed"
        # printf's version as GNU ld records it
        local want got
        want=$($T-readelf --dyn-syms -W $exe.gnu | awk '$8 ~ /^printf@/ {print $8}')
        got=$($T-readelf --dyn-syms -W $exe | awk '$8 ~ /^printf@/ {print $8}')
        [ -n "$want" ] && [ "$want" = "$got" ] || fail "$exe: printf is '${got:-missing}', GNU ld has '${want:-missing}'"

        $T-readelf -lW $exe >$exe.l
        grep -q "Requesting program interpreter: $INTERP" $exe.l || fail "$exe: no PT_INTERP"
        grep -q '^  DYNAMIC ' $exe.l || fail "$exe: no PT_DYNAMIC"
        grep -q '^  GNU_EH_FRAME ' $exe.l || fail "$exe: no PT_GNU_EH_FRAME"
        grep -Eq '^  GNU_STACK .* RW  ' $exe.l || fail "$exe: the stack is not PT_GNU_STACK read+write only"
        lint $exe
    done
}

# check_cxx_program: hello.cc against libstdc++.so.6; the exception
# unwinds through .eh_frame_hdr (or ARM's index tables)
check_cxx_program() {
    $T-g++ -O2 -c "$PROG/hello.cc" -o hello-cxx.o
    local inputs=("${START[@]}" hello-cxx.o -L"$GCCLIB" -L"$SYSLIB" -lstdc++ -lm -lgcc_s -lgcc -lc "${END[@]}")
    run_quarn -b "$FORMAT" -interp "$INTERP" -o hello-cxx "${inputs[@]}"
    expect_status "link hello-cxx" 0
    [ -f hello-cxx ] || return 0
    expect_run hello-cxx "$CXX_OUT"
    $T-readelf -d hello-cxx | grep -q 'NEEDED.*\[libstdc++.so.6\]' || fail "hello-cxx: libstdc++.so.6 is not needed"
    lint hello-cxx
}

# check_shared_library: libfoo.so.1 by quarn from -fPIC code, used by a
# program gcc links with GNU ld and by one quarn links; -rpath and
# -export-dynamic
check_shared_library() {
    mkdir -p lib
    $T-gcc -O2 -fPIC -c "$PROG/libfoo.c" -o libfoo.o
    run_quarn -b "$FORMAT" -shared -soname libfoo.so.1 -o lib/libfoo.so.1 \
        "$SYSLIB/crti.o" "$GCCLIB/crtbeginS.o" libfoo.o -L"$SYSLIB" -lc "$GCCLIB/crtendS.o" "$SYSLIB/crtn.o"
    expect_status "link libfoo.so.1" 0
    [ -f lib/libfoo.so.1 ] || return 0
    $T-readelf -d lib/libfoo.so.1 >so.d
    grep -q 'SONAME.*\[libfoo.so.1\]' so.d || fail "libfoo.so.1: no DT_SONAME"
    grep -q 'NEEDED.*\[libc.so.6\]' so.d || fail "libfoo.so.1: libc.so.6 is not needed"
    grep -q '(INIT_ARRAY)' so.d || fail "libfoo.so.1: no DT_INIT_ARRAY for its constructor"
    $T-readelf -rW lib/libfoo.so.1 | grep -q '_RELATIVE' || fail "libfoo.so.1: no relative relocations"
    # crtendS.o's hidden __TMC_END__ stays inside
    $T-readelf --dyn-syms -W lib/libfoo.so.1 | awk '{print $8}' >so.syms
    grep -qx 'foo_apply' so.syms && grep -qx 'foo_counter' so.syms || fail "libfoo.so.1 does not export its symbols"
    ! grep -qx '__TMC_END__' so.syms || fail "libfoo.so.1 exports the hidden __TMC_END__"
    lint lib/libfoo.so.1

    $T-gcc -O2 -c "$PROG/usefoo.c" -o usefoo.o
    $T-gcc -o usefoo.gnu usefoo.o lib/libfoo.so.1
    expect_run usefoo.gnu "$USEFOO_OUT" "$TESTTMP/lib"

    local inputs=("${START[@]}" usefoo.o lib/libfoo.so.1 -L"$SYSLIB" -lc "$GCCLIB/libgcc.a" "${END[@]}")
    run_quarn -b "$FORMAT" -interp "$INTERP" -rpath /opt/foo/lib -o usefoo "${inputs[@]}"
    expect_status "link usefoo" 0
    [ -f usefoo ] || return 0
    expect_run usefoo "$USEFOO_OUT" "$TESTTMP/lib"
    $T-readelf -d usefoo >use.d
    grep -q 'NEEDED.*\[libfoo.so.1\]' use.d || fail "usefoo: libfoo.so.1 is not needed by its soname"
    grep -Eq '(RUNPATH|RPATH).*\[/opt/foo/lib\]' use.d || fail "usefoo: -rpath gives no DT_RUNPATH"
    # main is exported with -export-dynamic only
    $T-readelf --dyn-syms -W usefoo | awk '{print $8}' | grep -qx main && fail "usefoo exports main without -export-dynamic"
    run_quarn -b "$FORMAT" -interp "$INTERP" -export-dynamic -o usefoo-e "${inputs[@]}"
    expect_status "link usefoo -export-dynamic" 0
    [ -f usefoo-e ] || return 0
    $T-readelf --dyn-syms -W usefoo-e | awk '{print $8}' | grep -qx main || fail "usefoo-e: -export-dynamic does not export main"
    expect_run usefoo-e "$USEFOO_OUT" "$TESTTMP/lib"
}

# static_program NAME "OBJECTS" "LIBRARIES-IN-FRONT" WANT: one program
# linked with -static against libc.a as gcc -static links it, without a
# linker script; it prints WANT, has no loader and no dynamic tables, its
# thread-local template in PT_TLS, and the indirect functions of libc.a
# (string functions chosen at start-up, where libc.a has them) through
# IRELATIVE relocations
static_program() {
    local name=$1 objs=$2 pre=$3 want=$4
    # shellcheck disable=SC2086
    run_quarn -b "$FORMAT" -static -o $name "$SYSLIB/crt1.o" "$SYSLIB/crti.o" "$GCCLIB/crtbeginT.o" $objs \
        -L"$GCCLIB" -L"$SYSLIB" $pre -lgcc -lgcc_eh -lc "$GCCLIB/crtend.o" "$SYSLIB/crtn.o"
    expect_status "link $name" 0
    expect_text "$name: messages" err ""
    [ -f $name ] || return 0
    expect_run $name "$want"
    $T-readelf -lW $name >$name.l
    grep -Eq '^  (INTERP|DYNAMIC) ' $name.l && fail "$name: a static program has a loader or dynamic tables"
    grep -q '^  TLS ' $name.l || fail "$name: no PT_TLS for libc's thread-local data"
    if [ -z "${LIBC_IFUNCS+set}" ]; then
        LIBC_IFUNCS=$($T-readelf -sW "$SYSLIB/libc.a" 2>/dev/null | grep -c ' IFUNC ' || true)
    fi
    if [ "$LIBC_IFUNCS" != 0 ]; then
        $T-readelf -rW $name | grep -q '_IRELATIVE' || fail "$name: no IRELATIVE relocations for libc's indirect functions"
    fi
}

# check_static_programs: hello.c, hello.cc (libstdc++.a) and tls.c as
# static programs print what their dynamic builds print (but a static
# program has no dynamic symbols for dlsym)
check_static_programs() {
    $T-gcc -O2 -c "$PROG/hello.c" -o static-hello.o
    $T-g++ -O2 -c "$PROG/hello.cc" -o static-cxx.o
    $T-gcc -O2 -c "$PROG/tls.c" -o static-tls.o
    $T-gcc -O2 -c "$PROG/tz.c" -o static-tz.o
    static_program static-hello static-hello.o "" "${HELLO_OUT/dlsym same/dlsym differs}"
    static_program static-cxx static-cxx.o "-lstdc++ -lm" "$CXX_OUT"
    static_program static-tls "static-tls.o static-tz.o" "" "main 5 6 36 1 thread 119"
    lint static-hello
}

# check_tls_program: thread-local storage of a dynamic program: local-exec
# (-fno-pic) and initial-exec (PIE code: the other module's data through a
# GOT slot of its thread-pointer offset), with threads
check_tls_program() {
    local v flags
    for v in default -fno-pic; do
        flags=()
        [ "$v" = default ] || flags=("$v")
        $T-gcc -O2 "${flags[@]}" -c "$PROG/tls.c" -o tls-$v.o
        $T-gcc -O2 "${flags[@]}" -c "$PROG/tz.c" -o tz-$v.o
        run_quarn -b "$FORMAT" -interp "$INTERP" -o tls-$v "${START[@]}" tls-$v.o tz-$v.o -L"$SYSLIB" -lc \
            "$GCCLIB/libgcc.a" "${END[@]}"
        expect_status "link tls-$v" 0
        expect_text "tls-$v: messages" err ""
        [ -f tls-$v ] || continue
        expect_run tls-$v "main 5 6 36 1 thread 119"
        $T-readelf -lW tls-$v | grep -q '^  TLS ' || fail "tls-$v: no PT_TLS"
        $T-readelf -SW tls-$v | grep -Eq ' \.tbss +NOBITS .* WAT ' || fail "tls-$v: .tbss is not thread-local bss"
        lint tls-$v
    done
}

TLSLIB_OUT="start 7 0 13 sum 34
bumped 108 2 14 sum 140 local 4 prog 6 seen 6"

# check_tls_library: libtls.so by quarn from -fPIC code with thread-local
# data of every model, and programs from default (PIE), -fPIC and -fno-pic
# code that use that data, linked by quarn, and one by GNU ld: the dynamic
# linker fills the module and offset pairs and the thread-pointer offsets
# the relocations ask for
check_tls_library() {
    mkdir -p tlslib
    $T-gcc -O2 -fPIC -c "$PROG/tlslib.c" -o tlslib.o
    run_quarn -b "$FORMAT" -shared -soname libtls.so -o tlslib/libtls.so "$SYSLIB/crti.o" "$GCCLIB/crtbeginS.o" \
        tlslib.o -L"$SYSLIB" -lc "$GCCLIB/crtendS.o" "$SYSLIB/crtn.o"
    expect_status "link libtls.so" 0
    expect_text "libtls.so: messages" err ""
    [ -f tlslib/libtls.so ] || return 0
    # the pairs of exported data by name, the module words of the hidden
    # and the local-dynamic pair without one, the initial-exec slot
    $T-readelf -rW tlslib/libtls.so >tls.r
    local name
    for name in lib_tls lib_bss; do
        grep -Eq "_DTPMOD(32|64) +[0-9a-f]+ +$name\b" tls.r || fail "libtls.so: no module relocation of $name"
        grep -Eq "_(DTPOFF|DTPREL)(32|64) +[0-9a-f]+ +$name\b" tls.r || fail "libtls.so: no offset relocation of $name"
    done
    grep -Eq "_(TPOFF|TPREL)(32|64)? +[0-9a-f]+ +lib_ie\b" tls.r || fail "libtls.so: no thread-pointer offset of lib_ie"
    grep -Eq "_DTPMOD(32|64) +[0-9a-f]+ +prog_tls\b" tls.r || fail "libtls.so: no module relocation of the program's prog_tls"
    [ "$(awk '$3 ~ /DTPMOD/ && NF <= 4' tls.r | wc -l)" = 2 ] || fail "libtls.so: not two module relocations of its own block"
    $T-readelf -d tlslib/libtls.so | grep -q 'FLAGS.*STATIC_TLS' || fail "libtls.so: initial-exec code without DF_STATIC_TLS"
    $T-readelf --dyn-syms -W tlslib/libtls.so | awk '$4 == "TLS" && $7 != "UND" {print $8}' | sort >tls.dynsyms
    printf '%s\n' lib_bss lib_ie lib_tls | diff -u - tls.dynsyms || fail "libtls.so exports other thread-local symbols"
    lint tlslib/libtls.so

    local v flags
    for v in default -fPIC -fno-pic; do
        flags=()
        [ "$v" = default ] || flags=("$v")
        $T-gcc -O2 "${flags[@]}" -c "$PROG/usetls.c" -o usetls$v.o
        run_quarn -b "$FORMAT" -interp "$INTERP" -o usetls$v "${START[@]}" usetls$v.o tlslib/libtls.so \
            -L"$SYSLIB" -lc "$GCCLIB/libgcc.a" "${END[@]}"
        expect_status "link usetls$v" 0
        expect_text "usetls$v: messages" err ""
        [ -f usetls$v ] || continue
        expect_run usetls$v "$TLSLIB_OUT" "$TESTTMP/tlslib"
        lint usetls$v
    done
    $T-gcc -o usetls.gnu usetlsdefault.o tlslib/libtls.so
    expect_run usetls.gnu "$TLSLIB_OUT" "$TESTTMP/tlslib"
}

# check_tls_relocatable GD-TYPE: a relocatable link of -fPIC code keeps the
# thread-local symbols' type and the general-dynamic references (of type
# GD-TYPE) to global data by name
check_tls_relocatable() {
    printf '%s\n' '__thread int lib_tls = 7, lib_bss;' \
        '__attribute__((visibility("hidden"))) __thread int lib_hidden = 11;' \
        '__attribute__((tls_model("initial-exec"))) __thread int lib_ie = 13;' \
        'int lib_sum(void) { return lib_tls + lib_bss + lib_hidden + lib_ie; }' >tlsglob.c
    $T-gcc -O2 -fPIC -c tlsglob.c -o tlsglob.o
    run_quarn -b "$FORMAT" -r -o tlslib-r.o tlsglob.o
    expect_status "relocatable link of tlslib.o" 0
    [ -f tlslib-r.o ] || return 0
    $T-readelf -sW tlsglob.o | awk '$4 == "TLS" {print $5, $8}' | sort >tls.in
    $T-readelf -sW tlslib-r.o | awk '$4 == "TLS" {print $5, $8}' | sort >tls.out
    [ -s tls.in ] && diff -u tls.in tls.out || fail "tlslib-r.o: the thread-local symbols differ from those of tlsglob.o"
    $T-readelf -rW tlslib-r.o | awk -v t="$1" '$3 == t {print $5}' | sort -u >gd.out
    local name
    for name in lib_bss lib_hidden lib_tls; do
        grep -qx $name gd.out || fail "tlslib-r.o: no $1 names $name"
    done
}

IFUNC_OUT="mine 101 102 lib 20 twice 14 ptr 16"

# check_ifunc_dynamic [shared]: indirect functions of a dynamic program,
# its own and those of ifunclib.c, through IRELATIVE relocations of
# .rel(a).dyn; with "shared", ifunclib.c is a shared library by quarn
# (used by a program by GNU ld too), else part of the program
check_ifunc_dynamic() {
    $T-gcc -O2 -c "$PROG/useifunc.c" -o useifunc.o
    $T-gcc -O2 -fPIC -c "$PROG/ifunclib.c" -o ifunclib.o
    local lib=ifunclib.o
    if [ "${1:-}" = shared ]; then
        mkdir -p ifunclib
        lib=ifunclib/libifunc.so
        run_quarn -b "$FORMAT" -shared -soname libifunc.so -o $lib "$SYSLIB/crti.o" "$GCCLIB/crtbeginS.o" \
            ifunclib.o -L"$SYSLIB" -lc "$GCCLIB/crtendS.o" "$SYSLIB/crtn.o"
        expect_status "link libifunc.so" 0
        [ -f $lib ] || return 0
        [ "$($T-readelf -rW $lib | grep -c '_IRELATIVE')" = 2 ] || fail "libifunc.so: not one IRELATIVE per function"
        $T-readelf --dyn-syms -W $lib | grep -Eq 'IFUNC +GLOBAL +DEFAULT +[0-9]+ twice$' ||
            fail "libifunc.so does not export twice as an indirect function"
        lint $lib
        $T-gcc -o useifunc.gnu useifunc.o $lib
        expect_run useifunc.gnu "$IFUNC_OUT" "$TESTTMP/ifunclib"
    fi
    run_quarn -b "$FORMAT" -interp "$INTERP" -o useifunc "${START[@]}" useifunc.o $lib -L"$SYSLIB" -lc \
        "$GCCLIB/libgcc.a" "${END[@]}"
    expect_status "link useifunc" 0
    [ -f useifunc ] || return 0
    expect_run useifunc "$IFUNC_OUT" "$TESTTMP/ifunclib"
    $T-readelf -rW useifunc | grep -q '_IRELATIVE' || fail "useifunc: no IRELATIVE relocation for its own function"
    $T-readelf -h useifunc | grep -q 'OS/ABI: *UNIX - GNU' || fail "useifunc: indirect functions, but not the GNU OS/ABI"
    lint useifunc
}

# check_far_calls_in_shared_library NAME CFLAGS KIND: a shared object whose
# .far code lies 64 MB from its .text and linkage table, compiled with
# CFLAGS: the calls between them and into the C library through the
# linkage table go through the position-independent stubs (listed in the
# map as KIND), which must work wherever the dynamic linker loads the
# object; a program whose .far code lies far from its .text and linkage
# table (320 MB away on ARM, 64 MB on PowerPC) calls the object and printf
# through stubs. Beside GNU ld's links of the same object and program.
check_far_calls_in_shared_library() {
    local n=$1 cflags=$2 kind=$3
    mkdir -p "$n" "$n-gnu"
    printf 'SECTIONS { .far 0x4000000 : { *(.far) } } INSERT AFTER .bss;\n' >far.ld
    printf 'SECTIONS { .far 0x14000000 : { *(.far) } } INSERT AFTER .bss;\n' >farprog.ld
    # shellcheck disable=SC2086
    $T-gcc -O2 -fPIC $cflags -c "$PROG/libfar.c" -o "$n/libfar.o"
    # shellcheck disable=SC2086
    $T-gcc -O2 $cflags -c "$PROG/usefar.c" -o "$n/usefar.o"
    $T-gcc -shared -Wl,-T,far.ld -o "$n-gnu/libfar.so" "$n/libfar.o"
    $T-gcc -Wl,-T,farprog.ld -o "$n-gnu/usefar" "$n/usefar.o" "$n-gnu/libfar.so"
    expect_run "$n-gnu/usefar" "far_entry 42" "$TESTTMP/$n-gnu"
    run_quarn -b "$FORMAT" -shared -soname libfar.so -T far.ld -M -o "$n/libfar.so" \
        "$SYSLIB/crti.o" "$GCCLIB/crtbeginS.o" "$n/libfar.o" -L"$SYSLIB" -lc "$GCCLIB/crtendS.o" "$SYSLIB/crtn.o"
    expect_status "link $n/libfar.so" 0
    [ -f "$n/libfar.so" ] || return 0
    grep -q " $kind to far_add = " out || fail "$n/libfar.so: no $kind stub to far_add: $(cat out)"
    grep -q " $kind to near_one = " out || fail "$n/libfar.so: no $kind stub back to near_one: $(cat out)"
    grep -Eq " $kind to strtol@@GLIBC_[0-9.]+ = " out || fail "$n/libfar.so: no $kind stub to strtol's PLT entry: $(cat out)"
    lint "$n/libfar.so"
    run_quarn -b "$FORMAT" -interp "$INTERP" -T farprog.ld -M -o "$n/usefar" "${START[@]}" "$n/usefar.o" \
        "$n/libfar.so" -L"$SYSLIB" -lc "$GCCLIB/libgcc.a" "${END[@]}"
    expect_status "link $n/usefar" 0
    [ -f "$n/usefar" ] || return 0
    grep -q " to far_main = " out || fail "$n/usefar: no stub to far_main: $(cat out)"
    grep -q " to far_entry = " out || fail "$n/usefar: no stub to far_entry's PLT entry: $(cat out)"
    grep -Eq " to printf@@GLIBC_[0-9.]+ = " out || fail "$n/usefar: no stub to printf's PLT entry: $(cat out)"
    expect_run "$n/usefar" "far_entry 42" "$TESTTMP/$n"
    # GNU ld's program with quarn's object and the other way round
    expect_run "$n-gnu/usefar" "far_entry 42" "$TESTTMP/$n"
    expect_run "$n/usefar" "far_entry 42" "$TESTTMP/$n-gnu"
}
