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
# <triple>-ld) and on quarn's own gives the same bytes (quarn's own line
# has no -z: the GNU line says -z norelro, after gcc's -z relro)
check_same_output() {
    ln -sf "$QUARN" bin/$T-ld
    $T-gcc -O2 -c "$PROG/hello.c" -o same.o
    local inputs=("${START[@]}" same.o -L"$SYSLIB" -lc "$GCCLIB/libgcc.a" "${END[@]}")
    set +e
    bin/$T-ld --sysroot=/ --eh-frame-hdr -z relro -z norelro --as-needed -dynamic-linker "$INTERP" --push-state \
        --as-needed --pop-state -o same.gnu "${inputs[@]}" >same.err 2>&1
    local rc=$?
    set -e
    [ $rc = 0 ] || { fail "the GNU line does not link (status $rc)"; cat same.err; }
    run_quarn -b "$FORMAT" -interp "$INTERP" -o same.quarn "${inputs[@]}"
    expect_status "quarn's line" 0
    cmp -s same.gnu same.quarn || fail "GNU ld's line and quarn's line give different outputs"
}

# build_id FILE [ALGO]: FILE's build-id and the digest of FILE with it zeroed
build_id() { python3 "$SRCDIR/tests/link/gcc/tools/build_id.py" "$@"; }

# note_sections FILE: the names of FILE's SHT_NOTE sections, in order
note_sections() { $T-readelf -SW "$1" | awk '$3 == "NOTE" {print $2} $4 == "NOTE" {print $3}' | tr '\n' ' '; }

# check_build_id: gcc asks for --build-id (SHA-1): the note holds the SHA-1
# of the whole file with the note's descriptor zeroed, in dynamic and static
# programs and shared objects, which still run; the notes lie where GNU ld
# puts them, each alignment in a PT_NOTE of its own; md5, uuid, 0xHEX and
# none; the same link twice gives the same bytes
check_build_id() {
    local f got
    $T-gcc -B"$TESTTMP/bin" -v -o bid "$PROG/hello.c" >bid.v 2>&1 || fail "bid: does not link"
    grep -q -- '--build-id' bid.v || fail "gcc does not pass --build-id on $T"
    gcc_link bid-static -static -o bid-static "$PROG/hello.c"
    for f in bid bid-static lib/libfoo.so.1; do
        [ -f "$f" ] || continue
        read -r id sum <<<"$(build_id $f)"
        [ ${#id} = 40 ] && [ "$id" = "$sum" ] || fail "$f: build-id $id is not the SHA-1 $sum of the file"
        $T-readelf -n "$f" | grep -q "Build ID: $id" || fail "$f: readelf does not read the build-id"
        $T-readelf -n "$f" | grep -q 'NT_GNU_ABI_TAG' || [ "$f" = lib/libfoo.so.1 ] ||
            fail "$f: readelf cannot read the ABI tag behind the build-id"
        # every PT_NOTE holds notes of its own alignment only
        $T-readelf -lW "$f" | awk '$1 == "NOTE" {print $NF}' | sort | uniq -d | grep -q . &&
            fail "$f: two PT_NOTE entries of the same alignment"
        lint "$f"
    done
    expect_run bid "$HELLO_OUT"
    expect_run bid-static "${HELLO_OUT/dlsym same/dlsym differs}"
    # GNU ld's order of the notes, in front of everything but .interp
    $T-gcc -static -o bid-static.gnu "$PROG/hello.c"
    [ "$(note_sections bid-static)" = "$(note_sections bid-static.gnu)" ] ||
        fail "bid-static: notes '$(note_sections bid-static)', GNU ld: '$(note_sections bid-static.gnu)'"
    $T-readelf -SW bid-static | awk '$1 == "[" && $2 == "1]" || $1 == "[1]"' | grep -q NOTE ||
        fail "bid-static: the first section is not a note"

    gcc_link bid-again -o bid-again "$PROG/hello.c"
    cmp -s bid bid-again || fail "two links of the same program differ"
    gcc_link bid-md5 -Wl,--build-id=md5 -o bid-md5 "$PROG/hello.c"
    read -r id sum <<<"$(build_id bid-md5 md5)"
    [ ${#id} = 32 ] && [ "$id" = "$sum" ] || fail "bid-md5: build-id $id is not the MD5 $sum of the file"
    gcc_link bid-hex -Wl,--build-id=0x01:23-45abcdef -o bid-hex "$PROG/hello.c"
    got=$(build_id bid-hex)
    [ "${got%% *}" = 012345abcdef ] || fail "bid-hex: build-id ${got%% *}, not the bytes given"
    expect_run bid-hex "$HELLO_OUT"
    gcc_link bid-uuid1 -Wl,--build-id=uuid -o bid-uuid1 "$PROG/hello.c"
    gcc_link bid-uuid2 -Wl,--build-id=uuid -o bid-uuid2 "$PROG/hello.c"
    got=$(build_id bid-uuid1)
    [ ${#got} -ge 32 ] && [ "${got%% *}" != "$(build_id bid-uuid2 | cut -d' ' -f1)" ] ||
        fail "bid-uuid: not 16 random bytes ($got)"
    gcc_link bid-none -Wl,--build-id=none -o bid-none "$PROG/hello.c"
    [ "$(build_id bid-none)" = none ] || fail "bid-none: has a build-id"
    expect_run bid-none "$HELLO_OUT"
}

# check_hash_style: a shared object of 300 functions and the program that
# looks each one up by dlsym, both linked with --hash-style=gnu (only
# .gnu.hash), both (the two tables) and sysv (only .hash); the dynamic
# linker finds every name through the table it reads (the GNU one where
# there is one), and none that is not there; tools/gnu_hash.py checks the
# buckets, chains and Bloom filter entry by entry
check_hash_style() {
    local style n=300 i
    {
        for ((i = 0; i < n; i++)); do echo "int f$i(void) { return $i; }"; done
    } >many.c
    cat >usemany.c <<C
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
int f7(void);
int main(void)
{
    char name[16];
    long sum = 0;
    int found = 0;
    for (int i = 0; i < $n; i++) {
        snprintf(name, sizeof name, "f%d", i);
        int (*f)(void) = (int (*)(void))dlsym(RTLD_DEFAULT, name);
        if (f && f() == i)
            found++, sum += f();
    }
    printf("%d found, sum %ld, f7 %d, missing %s\n", found, sum, f7(),
           dlsym(RTLD_DEFAULT, "f$n") ? "found" : "absent");
    return 0;
}
C
    for style in gnu both sysv; do
        mkdir -p hs-$style
        gcc_link many-$style -fPIC -shared -Wl,--hash-style=$style -o hs-$style/libmany.so many.c || continue
        gcc_link usemany-$style -Wl,--hash-style=$style -o usemany-$style usemany.c hs-$style/libmany.so -ldl ||
            continue
        expect_run usemany-$style "$n found, sum $((n * (n - 1) / 2)), f7 7, missing absent" "$TESTTMP/hs-$style"
        for f in hs-$style/libmany.so usemany-$style; do
            local tables
            tables=$($T-readelf -SW $f | grep -Eo ' \.(gnu\.)?hash ' | tr -d ' ' | tr '\n' ' ')
            case $style in
            gnu) [ "$tables" = ".gnu.hash " ] ;;
            both) [ "$tables" = ".hash .gnu.hash " ] ;;
            sysv) [ "$tables" = ".hash " ] ;;
            esac || fail "$f: --hash-style=$style gives the tables '$tables'"
            $T-readelf -d $f | grep -q '(GNU_HASH)' && [ $style = sysv ] && fail "$f: DT_GNU_HASH with sysv"
            $T-readelf -d $f | grep -q '(HASH)' && [ $style = gnu ] && fail "$f: DT_HASH with gnu"
            if [ $style != sysv ]; then
                python3 "$SRCDIR/tests/link/gcc/tools/gnu_hash.py" $f >gh.out 2>&1 || fail "$f: .gnu.hash: $(cat gh.out)"
            fi
            lint $f
        done
    done
}

# check_wrap: --wrap=malloc (a libc function: from libc.so, and from libc.a
# in a static program) and --wrap=counted (a function of the program): the
# calls reach __wrap_*, __real_* the function itself, and a call inside the
# file that defines the function is left alone; as GNU ld links the same
# objects
check_wrap() {
    local want="malloc calls 1, counted 102, self 6" s
    $T-gcc -O0 -c "$SRCDIR/tests/link/gcc/prog/wrap.c" -o wrap.o
    $T-gcc -O0 -c "$SRCDIR/tests/link/gcc/prog/wrapped.c" -o wrapped.o
    gcc_link wrap -o wrap wrap.o wrapped.o -Wl,--wrap=malloc,--wrap,counted && expect_run wrap "$want"
    # libc.a calls malloc itself, and those calls are wrapped too: as many
    # as in GNU ld's link
    $T-gcc -static -o wrap-static.gnu wrap.o wrapped.o -Wl,--wrap=malloc,--wrap,counted
    run wrap-static.gnu
    grep -Eq '^malloc calls ([2-9]|[1-9][0-9]+), counted 102, self 6$' wrap-static.gnu.out ||
        fail "GNU ld's static link prints $(head -1 wrap-static.gnu.out)"
    gcc_link wrap-static -static -o wrap-static wrap.o wrapped.o -Wl,--wrap=malloc,--wrap,counted &&
        expect_run wrap-static "$(head -1 wrap-static.gnu.out)"
    # without --wrap, __real_malloc is undefined
    if $T-gcc -B"$TESTTMP/bin" -o nowrap wrap.o wrapped.o >nowrap.out 2>&1; then
        fail "the link without --wrap succeeds"
    else
        grep -q "Error 21: .*__real_malloc" nowrap.out || fail "without --wrap: $(head -2 nowrap.out)"
    fi
}

# relro_of FILE: the GNU_RELRO entry's start, end and the page size (the
# alignment of the PT_LOAD segments), or nothing
relro_of() {
    local start size page
    read -r start size page <<<"$($T-readelf -lW "$1" | awk '
        $1 == "LOAD" { page = $NF }
        $1 == "GNU_RELRO" { start = $3; size = $6 }
        END { if (start != "") print start, size, page }')"
    [ -n "${page:-}" ] && echo $((start)) $((start + size)) $((page))
}

# relro_sections FILE: the sections readelf finds in FILE's GNU_RELRO
relro_sections() {
    $T-readelf -lW "$1" | awk '
        /^Program Headers/ { ph = 1; next }
        ph && $1 == "GNU_RELRO" { want = sprintf("%02d", n) }
        ph && /^  [A-Z]/ && $1 != "Type" { n++ }
        /Section to Segment/ { ph = 0 }
        want != "" && $1 == want { $1 = ""; print; exit }' | xargs
}

# check_relro: -z relro, GNU ld's default and so gcc's: PT_GNU_RELRO, read
# only, over .init_array to .got (.got.plt too with -z now, where there is
# one: PowerPC's linkage table is in .plt) in programs and
# shared objects, ending on a page boundary (the data segment starts that
# much later), and a write to the relro data faults at run time; -z norelro
# writes no entry and the write succeeds
check_relro() {
    local f want
    for f in relro relro-now relro-no relro-static relro-static-no; do
        local opt=()
        case $f in
        relro-now) opt=(-Wl,-z,now) ;;
        relro-no) opt=(-Wl,-z,norelro) ;;
        relro-static) opt=(-static) ;;
        relro-static-no) opt=(-static -Wl,-z,norelro) ;;
        esac
        gcc_link $f -O0 -fPIC "${opt[@]}" -o $f "$SRCDIR/tests/link/gcc/prog/relro.c" || continue
        want="relro protected"
        case $f in *-no) want="relro written" ;; esac
        expect_run $f "one two init 1
$want"
        lint $f
    done
    [ -z "$(relro_of relro-no)" ] || fail "relro-no: -z norelro writes a GNU_RELRO entry"
    [ -z "$(relro_of relro-static-no)" ] || fail "relro-static-no: -z norelro writes a GNU_RELRO entry"
    # static glibc protects the part itself, from PT_GNU_RELRO, which has no
    # .dynamic to hold there
    for f in relro relro-now lib/libfoo.so.1 relro-static; do
        [ -f $f ] || continue
        read -r start end page <<<"$(relro_of $f)"
        [ -n "${page:-}" ] || { fail "$f: no GNU_RELRO entry"; continue; }
        [ $((end % page)) = 0 ] || fail "$f: GNU_RELRO ends at $end, not on a page of $page"
        $T-readelf -lW $f | grep -Eq '^  GNU_RELRO .* R   0x1$' || fail "$f: GNU_RELRO is not read-only"
        # the data segment starts late enough: no page of padding behind
        # the relro part (a little where the sections' alignments leave it)
        local last=0 name type addr off size
        while read -r name type addr off size _; do
            [ "$type" != NOBITS ] && [ $((16#$addr)) -lt $end ] && [ $((16#$addr + 16#$size)) -gt $last ] &&
                last=$((16#$addr + 16#$size))
        done < <($T-readelf -SW $f | sed -n 's/^ *\[ *[0-9]*\] *\(\.[^ ]*\) /\1 /p')
        [ $((end - last)) -lt 64 ] || fail "$f: $((end - last)) bytes of padding behind the relro part"
        local secs
        secs=$(relro_sections $f)
        case " $secs " in *" .dynamic "*) ;; *) [ $f = relro-static ] || fail "$f: .dynamic is not in GNU_RELRO ($secs)" ;; esac
        case " $secs " in *" .got.plt "*) [ $f = relro-now ] || fail "$f: .got.plt in GNU_RELRO without -z now" ;;
        *) [ $f != relro-now ] || ! $T-readelf -SW $f | grep -q ' \.got\.plt ' ||
            fail "$f: .got.plt is not in GNU_RELRO with -z now ($secs)" ;; esac
        for s in $secs; do
            case $s in .tdata | .init_array | .fini_array | .ctors | .dtors | .jcr | .data.rel.ro | .dynamic | .got | .got.plt) ;;
            *) fail "$f: $s in GNU_RELRO" ;; esac
        done
    done
    case " $(relro_sections relro) " in *" .data.rel.ro "*) ;; *) fail "relro: .data.rel.ro is not in GNU_RELRO" ;; esac
}

# check_pie: -pie (gcc's default on most of these machines) makes a
# position-independent program: ET_DYN with PT_INTERP, PT_PHDR and
# DF_1_PIE, linked at 0, that runs where the loader puts it (main is not at
# its link address), also with thread-local data, and exports nothing it
# does not have to; its undefined references are errors as in a program;
# -no-pie makes ET_EXEC
check_pie() {
    local f
    gcc_link pie -O2 -fPIE -pie -o pie "$SRCDIR/tests/link/gcc/prog/pie.c" || return 0
    run pie
    head -1 pie.out | grep -qx 'pie runs' || fail "pie does not run: $(head -3 pie.out)"
    tail -1 pie.out | grep -qx 'exit status 0' || fail "pie: $(tail -1 pie.out)"
    local at link
    at=$(sed -n 's/^main at //p' pie.out)
    link=$($T-nm pie | awk '$3 == "main" {print "0x" $1}')
    [ -n "$at" ] && [ -n "$link" ] && [ $((at)) != $((link)) ] ||
        fail "pie: main runs at '$at', its link address '$link': not moved"
    $T-readelf -hW pie | grep -q 'Type: *DYN' || fail "pie is not ET_DYN"
    $T-readelf -d pie | grep -q 'FLAGS_1.*PIE' || fail "pie has no DF_1_PIE"
    $T-readelf -lW pie >pie.l
    grep -q "Requesting program interpreter: $INTERP" pie.l || fail "pie: no PT_INTERP"
    grep -q '^  PHDR ' pie.l || fail "pie: no PT_PHDR"
    $T-readelf --dyn-syms -W pie | awk '$7 != "UND" && $8 == "main"' | grep -q . && fail "pie exports main"
    lint pie

    gcc_link pie-tls -O2 -fPIE -pie -o pie-tls "$SRCDIR/tests/link/gcc/prog/pie_tls.c" && expect_run pie-tls "6 3 7"

    gcc_link no-pie -O2 -no-pie -o no-pie "$SRCDIR/tests/link/gcc/prog/pie.c" &&
        $T-readelf -hW no-pie | grep -q 'Type: *EXEC' || fail "-no-pie is not ET_EXEC"
    # an undefined reference is an error, as in any program
    echo 'int nowhere(void); int main(void) { return nowhere(); }' >undef.c
    if $T-gcc -B"$TESTTMP/bin" -fPIE -pie -o undef undef.c >undef.out 2>&1; then
        fail "a -pie program with an undefined reference links"
    else
        grep -q 'Error 21: .*nowhere' undef.out || fail "-pie undefined: $(head -2 undef.out)"
    fi
}

# headers_mapped FILE: the first PT_LOAD starts at offset 0 and holds the
# whole program header table (as AT_PHDR needs it in a static program)
headers_mapped() {
    local phoff phnum phsize off filesz
    read -r phoff phnum phsize <<<"$($T-readelf -hW "$1" | awk -F: '
        /Start of program headers/ { split($2, a, " "); off = a[1] }
        /Number of program headers/ { n = $2 + 0 }
        /Size of program headers/ { split($2, a, " "); s = a[1] }
        END { print off, n, s }')"
    read -r off filesz <<<"$($T-readelf -lW "$1" | awk '$1 == "LOAD" { print $2, $5; exit }')"
    [ -n "${filesz:-}" ] && [ $((off)) = 0 ] && [ $((phoff + phnum * phsize)) -le $((filesz)) ]
}

# check_headers: segments the layout only starts while it places the
# sections (a PT_LOAD of its own for a constant aligned to 64 KB behind a
# gap of more than a page, where the page is smaller) do not push the
# first section over the end of the program headers: the layout is made
# again with room for them, the first PT_LOAD maps them, and the program
# finds them through AT_PHDR, statically and dynamically linked; with
# thread-local data and bss and notes aligned to 4 and 8 besides
check_headers() {
    local f loads page
    for f in headers headers-static; do
        local opt=()
        [ $f = headers-static ] && opt=(-static)
        gcc_link $f -O2 "${opt[@]}" -o $f "$SRCDIR/tests/link/gcc/prog/headers.c" || continue
        headers_mapped $f || { fail "$f: the first PT_LOAD does not map the program headers"; $T-readelf -lW $f; }
        loads=$($T-readelf -lW $f | grep -c '^  LOAD ')
        page=$($T-readelf -lW $f | awk '$1 == "LOAD" { print $NF; exit }')
        # the constant's own segment, where the page is smaller than 64 KB
        if [ $((page)) -lt 65536 ]; then
            $T-readelf -lW $f | grep -Eq '^  LOAD .* R   0x10000$' || fail "$f: no PT_LOAD of its own for the aligned constant"
        fi
        expect_run $f "aligned 5 6, $($T-readelf -hW $f | awk '/Number of program headers/ {print $NF}') headers: $loads PT_LOAD, 1 PT_TLS, 2 PT_NOTE, big aligned"
        lint $f
        # the property notes of the C library's and the program's objects
        # merged as GNU ld merges them (x86), with PT_GNU_PROPERTY where it
        # writes one
        $T-gcc -O2 "${opt[@]}" -o $f.gnu "$SRCDIR/tests/link/gcc/prog/headers.c"
        local props gprops
        props=$($T-readelf -nW $f | sed -n 's/.*Properties: //p')
        gprops=$($T-readelf -nW $f.gnu | sed -n 's/.*Properties: //p')
        [ "$props" = "$gprops" ] || fail "$f: properties '$props', GNU ld's '$gprops'"
        [ "$($T-readelf -lW $f | grep -c '^  GNU_PROPERTY ')" = "$($T-readelf -lW $f.gnu | grep -c '^  GNU_PROPERTY ')" ] ||
            fail "$f: GNU_PROPERTY entries differ from GNU ld's"
    done
}

# check_all: every check of this file, for the machine setup_gcc chose.
check_all() {
    check_gcc_links
    check_same_output
    check_build_id
    check_hash_style
    check_wrap
    check_relro
    check_pie
    check_headers
}
