# Helpers of the ELF machine tests (sourced): build the program in prog/
# with a cross compiler, link it with quarn and with GNU ld under
# prog/link.ld, run both under qemu-user and compare what they print and
# return; check relocatable output with eu-elflint and by relinking it.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
PROG="$SRCDIR/tests/link/elfmach/prog"
rm -rf "$TESTTMP"
mkdir -p "$TESTTMP"

# setup TRIPLE FORMAT QEMU
setup() {
    TRIPLE=$1 FORMAT=$2 QEMU=$3
    need "$TRIPLE-gcc" "$TRIPLE-as" "$TRIPLE-ld" "$TRIPLE-ar" "$TRIPLE-readelf" "$QEMU" eu-elflint
}

CFLAGS_COMMON=(-O2 -fno-pic -fcommon -ffreestanding -fno-builtin -fno-stack-protector)

# build VARIANT CFLAGS...: the objects and libutil.a in $TESTTMP/VARIANT
build() {
    local v=$1 f
    shift
    local d="$TESTTMP/$v"
    mkdir -p "$d"
    for f in sys main weakdef strong lib_add lib_mul lib_chain lib_unused; do
        "$TRIPLE-gcc" "${CFLAGS_COMMON[@]}" "$@" -c "$PROG/$f.c" -o "$d/$f.o"
    done
    "$TRIPLE-ar" rcs "$d/libutil.a" "$d/lib_add.o" "$d/lib_mul.o" "$d/lib_chain.o" "$d/lib_unused.o"
}

# quarn_link OUT ARGS...: links with quarn; any error, an unsupported
# relocation in our own objects or a bss conversion fails the test.
quarn_link() {
    local out=$1
    shift
    if ! "$QUARN" -b "$FORMAT" -o "$out" "$@" 2>"$out.err"; then
        cat "$out.err" >&2
        die "quarn failed: -b $FORMAT -o $out $*"
    fi
    if grep -E "^(Error|Fatal)|Warning (82|130)" "$out.err" >&2; then
        die "quarn reported problems linking $out"
    fi
}

# run EXE: the program's output followed by its exit status, in EXE.out
run() {
    local rc=0
    timeout 60 "$QEMU" "$1" >"$1.out" 2>&1 || rc=$?
    echo "exit status $rc" >>"$1.out"
}

# same_run REF EXE: both programs print and return the same
same_run() {
    run "$1"
    run "$2"
    diff -u "$1.out" "$2.out" >&2 || die "$2 behaves differently from $1"
}

# expect_line FILE TEXT: FILE has a line that is exactly TEXT
expect_line() {
    grep -qxF "$2" "$1" || die "$1 lacks the line '$2'"
}

# reloc_types FILE...: the relocation type names in the files, one a line
reloc_types() {
    "$TRIPLE-readelf" -rW "$@" | awk '/^[0-9a-f]+ +[0-9a-f]+ +R_/ { print $3 }' | sort -u
}

# check_program VARIANT [more link inputs]: the program linked by quarn
# behaves as the one GNU ld links, and as the program is written to.
check_program() {
    local d="$TESTTMP/$1"
    shift
    local objs=("$d/sys.o" "$d/main.o" "$d/weakdef.o" "$d/strong.o" "$d/libutil.a" "$@")
    "$TRIPLE-ld" -T "$PROG/link.ld" -o "$d/gnu" "${objs[@]}"
    quarn_link "$d/quarn" -T "$PROG/link.ld" "${objs[@]}"
    same_run "$d/gnu" "$d/quarn"
    # the facts the program's sources fix, whoever linked it
    expect_line "$d/quarn.out" "strong handler"
    expect_line "$d/quarn.out" "hook: absent"
    expect_line "$d/quarn.out" "tunable: 7"
    expect_line "$d/quarn.out" "chain: 105"
    expect_line "$d/quarn.out" "exit status 105"
    # lib_unused.o must have stayed in the archive
    "$TRIPLE-readelf" -sW "$d/quarn" | grep " lib_unused$" >/dev/null && die "$d/quarn pulled in lib_unused.o"
    true
}

# elflint_clean OBJ INPUT: eu-elflint finds nothing in OBJ that it does not
# also find in INPUT, an object the compiler wrote (its e_flags of newer
# cores are unknown to it, for instance).
elflint_clean() {
    local found
    found=$(comm -23 <(eu-elflint --gnu-ld "$1" | grep -v "^No errors" | sort -u) \
        <(eu-elflint --gnu-ld "$2" | grep -v "^No errors" | sort -u))
    [ -z "$found" ] || die "eu-elflint: $1: $found"
}

# check_relocatable VARIANT [more link inputs]: quarn -r of three objects
# is valid ELF, keeps the relocation types it read (or one of
# $RELOC_RESOLVED_AS, the types a call takes once its target is in the same
# output), and relinks with GNU ld and with quarn into the same program.
check_relocatable() {
    local d="$TESTTMP/$1"
    shift
    quarn_link "$d/part.o" -r "$d/main.o" "$d/weakdef.o" "$d/strong.o"
    elflint_clean "$d/part.o" "$d/main.o"
    local extra
    extra=$(comm -23 <(reloc_types "$d/part.o") \
        <( (reloc_types "$d/main.o" "$d/weakdef.o" "$d/strong.o"; printf '%s\n' ${RELOC_RESOLVED_AS:-}) | sort -u))
    [ -z "$extra" ] || die "$d/part.o has relocation types its inputs lack: $extra"
    [ -n "$(reloc_types "$d/part.o")" ] || die "$d/part.o has no relocations"
    local objs=("$d/sys.o" "$d/part.o" "$d/libutil.a" "$@")
    "$TRIPLE-ld" -T "$PROG/link.ld" -o "$d/gnu-r" "${objs[@]}"
    quarn_link "$d/quarn-r" -T "$PROG/link.ld" "${objs[@]}"
    same_run "$d/gnu" "$d/gnu-r"
    same_run "$d/gnu" "$d/quarn-r"
}

# check_keep_relocs VARIANT [more link inputs]: with -q the executable
# still behaves the same and carries relocations of the input types.
check_keep_relocs() {
    local d="$TESTTMP/$1"
    shift
    local objs=("$d/sys.o" "$d/main.o" "$d/weakdef.o" "$d/strong.o" "$d/libutil.a" "$@")
    quarn_link "$d/quarn-q" -q -T "$PROG/link.ld" "${objs[@]}"
    same_run "$d/gnu" "$d/quarn-q"
    [ -n "$(reloc_types "$d/quarn-q")" ] || die "-q kept no relocations"
    local extra
    extra=$(comm -23 <(reloc_types "$d/quarn-q") \
        <( (reloc_types "$d"/*.o; printf '%s\n' ${RELOC_RESOLVED_AS:-}) | sort -u))
    [ -z "$extra" ] || die "-q output has relocation types its inputs lack: $extra"
}

# check_longdiv [CFLAGS...]: 64-bit division taken from the compiler's own
# libgcc.a, linked by quarn and by GNU ld, prints and returns the same; the
# quarn link says nothing about the archive members it leaves out (they use
# thread-local storage and relocation types quarn does not support).
check_longdiv() {
    local d="$TESTTMP/longdiv"
    mkdir -p "$d"
    local libgcc
    libgcc=$("$TRIPLE-gcc" "$@" -print-libgcc-file-name)
    "$TRIPLE-gcc" "${CFLAGS_COMMON[@]}" "$@" -c "$PROG/longdiv.c" -o "$d/longdiv.o"
    "$TRIPLE-gcc" "${CFLAGS_COMMON[@]}" "$@" -c "$PROG/sys.c" -o "$d/sys.o"
    local objs=("$d/sys.o" "$d/longdiv.o" "$libgcc")
    "$TRIPLE-ld" -T "$PROG/link.ld" -o "$d/gnu" "${objs[@]}"
    quarn_link "$d/quarn" -T "$PROG/link.ld" "${objs[@]}"
    if grep -F "libgcc.a(" "$d/quarn.err" | grep -v "^Warning 64: " >&2; then
        die "quarn reported problems of libgcc members"
    fi
    same_run "$d/gnu" "$d/quarn"
    expect_line "$d/quarn.out" "0x0000100005b00205"
    expect_line "$d/quarn.out" "exit status 42"
}

# check_plt ASMFILE: a call through the linkage table to a function of the
# program itself (the archive's lib_add) is a direct call; a relocatable
# output keeps the ELF type, and both links return 42.
check_plt() {
    local d="$TESTTMP/plt" type
    mkdir -p "$d"
    build plt
    "$TRIPLE-as" "$PROG/$1" -o "$d/call.o"
    type=$(reloc_types "$d/call.o")
    [ -n "$type" ] || die "$1 assembled without relocations"
    quarn_link "$d/call-r.o" -r "$d/call.o"
    [ "$(reloc_types "$d/call-r.o")" = "$type" ] || die "quarn -r turned $type into $(reloc_types "$d/call-r.o")"
    "$TRIPLE-ld" -T "$PROG/link.ld" -o "$d/gnu" "$d/call.o" "$d/libutil.a"
    quarn_link "$d/quarn" -T "$PROG/link.ld" "$d/call.o" "$d/libutil.a"
    quarn_link "$d/quarn-r" -T "$PROG/link.ld" "$d/call-r.o" "$d/libutil.a"
    same_run "$d/gnu" "$d/quarn"
    same_run "$d/gnu" "$d/quarn-r"
    expect_line "$d/quarn.out" "exit status 42"
}
