# Helpers of the dynamic-linking tests (sourced): the same programs and
# libraries for every machine, linked by quarn and by GNU ld for the same
# inputs, run under qemu-user through glibc's ld.so.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
PROG="$SRCDIR/tests/link/elfdyn/prog"
SYS="$SRCDIR/tests/link/elfmach/prog"
rm -rf "$TESTTMP"
mkdir -p "$TESTTMP"
cd "$TESTTMP"

# setup TRIPLE FORMAT QEMU INTERP RELOC-PREFIX: the tools of one machine
# (QEMU "native": the programs run directly)
# and libfoo.so, made by GNU ld; DYNLD and SOLD may name other scripts for
# programs and shared objects
setup() {
    T=$1 FORMAT=$2 QEMU=$3 INTERP=$4 RPFX=$5
    DYNLD=${DYNLD:-$PROG/dyn.ld} SOLD=${SOLD:-$PROG/so.ld}
    need "$T-gcc" "$T-ld" "$T-readelf" "$T-objdump" eu-elflint
    [ "$QEMU" = native ] || need "$QEMU"
    CFLAGS=(-O2 -ffreestanding -fno-builtin -fno-stack-protector -fno-unwind-tables -fno-asynchronous-unwind-tables
        -I"$SYS")
    $T-gcc "${CFLAGS[@]}" -shared -nostdlib -fPIC -Wl,-soname,libfoo.so -o libfoo.so "$PROG/foo.c"
}

# run EXE: what it prints and its exit status, in EXE.out
run() {
    local rc=0
    if [ "$QEMU" = native ]; then
        LD_LIBRARY_PATH=$TESTTMP timeout 60 "./$1" >"$1.out" 2>&1 || rc=$?
    else
        LD_LIBRARY_PATH=$TESTTMP timeout 60 "$QEMU" -L "/usr/$T" "./$1" >"$1.out" 2>&1 || rc=$?
    fi
    echo "exit status $rc" >>"$1.out"
}

# expect_run EXE TEXT: EXE prints TEXT and exits with 0
expect_run() {
    run "$1"
    printf '%s\nexit status 0\n' "$2" | diff -u - "$1.out" || fail "$1 does not run as it should"
}

# relocs FILE: the dynamic relocations as "type symbol", sorted
relocs() { $T-readelf -rW "$1" | awk -v p="$RPFX" 'index($3, p) == 1 {print $3, $5}' | sort; }

# dyninfo EXE: the dynamic tags in order, the dynamic relocations and the
# dynamic symbols as "type bind defined-or-not name", sorted. A function
# with a GOT slot is called through that slot by GNU ld (.plt.got); quarn
# gives it a lazy jump slot as well, so that jump slot is left out.
dyninfo() {
    $T-readelf -d "$1" | awk '/^ 0x/ {print $2}' | grep -v '^(GNU_HASH)$'
    relocs "$1" | awk '$1 ~ /GLOB_DAT$/ {got[$2] = 1} !($1 ~ /JUMP_SLOT$|JMP_SLOT$/ && got[$2])'
    $T-readelf --dyn-syms -W "$1" |
        awk '$1 ~ /^[1-9][0-9]*:$/ {print $4, $5, ($7 == "UND" ? "UND" : "DEF"), $8}' | sort
}

# lint FILE: eu-elflint finds no fault (but for an uninitialized, writable
# and executable .plt where that is the machine's model: BSS_PLT=1)
lint() {
    eu-elflint --gnu-ld "$1" >lint.out 2>&1 && return
    if [ -n "${BSS_PLT:-}" ]; then
        grep -v -e "'.plt' has unexpected type 8 for an executable section" \
            -e "'.plt' is both executable and writable" -e '^$' lint.out >lint.rest || true
        [ -s lint.rest ] || return 0
    fi
    cat lint.out
    fail "eu-elflint finds faults in $1"
}

MAIN_OUT="add ok
data ok
table ok
addr ok
callback ok"

# check_programs: main.c against libfoo.so from non-PIC, PIE and PIC code;
# the dynamic tables agree with GNU ld's, the one PLT slot of foo_add is
# its address in the non-PIC program.
check_programs() {
    local pic v
    for pic in -fno-pic -fPIE -fPIC; do
        v=main$pic
        $T-gcc "${CFLAGS[@]}" $pic -c "$PROG/main.c" -o $v.o
        run_quarn -b "$FORMAT" -interp "$INTERP" -T "$DYNLD" -o $v $v.o libfoo.so
        expect_status "link $v" 0
        [ -f $v ] || continue
        expect_run $v "$MAIN_OUT"

        $T-ld -dynamic-linker "$INTERP" -e _start -o $v.gnu $v.o libfoo.so
        run $v.gnu
        printf '%s\nexit status 0\n' "$MAIN_OUT" | diff -u - $v.gnu.out || die "$v.gnu (GNU ld) fails: the test is wrong"
        dyninfo $v.gnu >$v.gnu.dyn
        dyninfo $v >$v.dyn
        if [ -z "${OTHER_PLT_MODEL:-}" ]; then
            diff -u $v.gnu.dyn $v.dyn || fail "$v: dynamic tables differ from GNU ld's"
        fi

        $T-readelf -lW $v >$v.l
        grep -q "Requesting program interpreter: $INTERP" $v.l || fail "$v: no PT_INTERP with the -interp path"
        grep -q '^  DYNAMIC ' $v.l || fail "$v: no PT_DYNAMIC"
        $T-readelf -d $v | awk '/^ 0x/ {print; exit}' | grep -q 'NEEDED.*\[libfoo.so\]' ||
            fail "$v: DT_NEEDED is not the first entry"
        lint $v
    done

    # two calls and an address of foo_add: one jump slot; in the non-PIC
    # program the import's value is its PLT entry
    [ "$($T-readelf -rW main-fno-pic | awk '$3 ~ /JUMP_SLOT$|JMP_SLOT$/ && $5 == "foo_add"' | wc -l)" = 1 ] ||
        fail "foo_add has not exactly one jump slot"
    local plt val
    plt=$($T-readelf -SW main-fno-pic | sed 's/^ *\[ *[0-9]*\] *//' | awk '$1 == ".plt" {print $3}')
    val=$($T-readelf --dyn-syms -W main-fno-pic | awk '$8 == "foo_add" {print $2}')
    [ -n "$plt" ] && [ -n "$val" ] && [ "$(printf '%d' 0x$val)" -gt "$(printf '%d' 0x$plt)" ] ||
        fail "foo_add's dynamic symbol (${val:-none}) is not an entry of .plt (${plt:-none})"
}

# check_static: static.c as PIE and PIC code in a static link: GOT slots
# filled by the linker, no dynamic sections, no slot symbols in .symtab
check_static() {
    local pic v
    for pic in -fPIE -fPIC; do
        v=static$pic
        $T-gcc "${CFLAGS[@]}" $pic -c "$PROG/static.c" -o $v.o
        run_quarn -b "$FORMAT" -T "$PROG/static.ld" -o $v $v.o
        expect_status "link $v" 0
        [ -f $v ] || continue
        expect_run $v "static ok"
        if $T-readelf -SW $v | grep -qE '\.(dynamic|rel\.dyn|rela\.dyn|interp)'; then
            fail "$v: a static program got dynamic sections"
        fi
        if $T-readelf -sW $v | grep -q ' \.got@'; then
            fail "$v: slot symbols in .symtab"
        fi
    done
}

# check_export: -export-dynamic puts the program's symbols into .dynsym,
# where the shared object finds them
check_export() {
    $T-gcc "${CFLAGS[@]}" -fno-pic -c "$PROG/export.c" -o export.o
    # what a shared object refers to is exported anyway, as GNU ld does
    $T-ld -dynamic-linker "$INTERP" -e _start -o export.gnu export.o libfoo.so
    expect_run export.gnu "exported"
    run_quarn -b "$FORMAT" -interp "$INTERP" -T "$DYNLD" -o export export.o libfoo.so
    expect_status "link export" 0
    [ -f export ] && expect_run export "exported"
    $T-readelf --dyn-syms -W export | awk '$8 == "main"' | grep -q . && fail "main is exported without -export-dynamic"
    # -export-dynamic: every definition of the program
    run_quarn -b "$FORMAT" -interp "$INTERP" -T "$DYNLD" -export-dynamic -o export-E export.o libfoo.so
    expect_status "link export-E" 0
    [ -f export-E ] || return 0
    expect_run export-E "exported"
    $T-readelf --dyn-syms -W export-E | awk '$8 == "main" && $7 != "UND"' | grep -q . ||
        fail "-export-dynamic did not export main"
}

USEBAR_OUT="ctor ok
sum ok
counter ok
data ok
table ok"

# check_shared: libbar.so.1 made by quarn from PIC code; its dynamic
# relocations are those GNU ld makes; programs linked by GNU ld and by
# quarn use it
check_shared() {
    $T-gcc "${CFLAGS[@]}" -fPIC -c "$PROG/bar.c" -o bar.o
    run_quarn -b "$FORMAT" -shared -soname libbar.so.1 -rpath /opt/bar -T "$SOLD" -o libbar.so.1 bar.o libfoo.so
    expect_status "link libbar.so.1" 0
    [ -f libbar.so.1 ] || return 0
    $T-ld -shared -soname libbar.so.1 -o libbar.gnu.so bar.o libfoo.so
    $T-readelf -hd libbar.so.1 >bar.d
    grep -q 'Type:.*DYN' bar.d || fail "libbar.so.1 is not ET_DYN"
    grep -q 'SONAME.*\[libbar.so.1\]' bar.d || fail "libbar.so.1 has no DT_SONAME"
    grep -q 'RUNPATH.*\[/opt/bar\]' bar.d || fail "-rpath gave no DT_RUNPATH"
    grep -q 'INIT_ARRAY' bar.d || fail "libbar.so.1 has no DT_INIT_ARRAY for its constructor"
    if $T-readelf -lW libbar.so.1 | grep -q INTERP; then
        fail "a shared object got PT_INTERP"
    fi
    relocs libbar.gnu.so >bar.gnu.r
    relocs libbar.so.1 >bar.r
    if [ -z "${OTHER_PLT_MODEL:-}" ]; then
        diff -u bar.gnu.r bar.r || fail "libbar.so.1: dynamic relocations differ from GNU ld's"
    fi
    local s
    for s in bar_sum bar_data bar_table bar_names; do
        $T-readelf --dyn-syms -W libbar.so.1 | awk -v s=$s '$8 == s && $7 != "UND"' | grep -q . ||
            fail "libbar.so.1 does not export $s"
    done
    lint libbar.so.1

    $T-gcc "${CFLAGS[@]}" -fno-pic -c "$PROG/usebar.c" -o usebar.o
    $T-ld -dynamic-linker "$INTERP" -e _start -rpath-link . -o usebar.gnu usebar.o libbar.so.1 libfoo.so
    run_quarn -b "$FORMAT" -interp "$INTERP" -T "$DYNLD" -o usebar usebar.o libbar.so.1 libfoo.so
    expect_status "link usebar" 0
    expect_run usebar.gnu "$USEBAR_OUT"
    if [ -f usebar ]; then
        expect_run usebar "$USEBAR_OUT"
    fi
    lint usebar
}
