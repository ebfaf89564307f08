# i386 ELF dynamic linking: programs against a shared object made by GNU ld,
# from non-PIC, PIE and PIC objects, run under qemu-i386 through glibc's
# ld.so; their dynamic tables compared with GNU ld's for the same inputs.
# Static programs of PIE/PIC code get GOT slots filled by the linker.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
PROG="$SRCDIR/tests/link/elfdyn/prog"
SYS="$SRCDIR/tests/link/elfmach/prog"
T=i686-linux-gnu
need $T-gcc $T-ld $T-readelf qemu-i386
rm -rf "$TESTTMP"
mkdir -p "$TESTTMP"
cd "$TESTTMP"
CFLAGS=(-O2 -ffreestanding -fno-builtin -fno-stack-protector -I"$SYS")

$T-gcc -shared -nostdlib -fPIC -O2 -Wl,-soname,libfoo.so -o libfoo.so "$PROG/foo.c"

EXPECTED="add ok
data ok
table ok
addr ok
callback ok
exit status 0"

# run EXE: what it prints and its exit status
run() {
    local rc=0
    LD_LIBRARY_PATH=$TESTTMP qemu-i386 -L /usr/$T "./$1" >"$1.out" 2>&1 || rc=$?
    echo "exit status $rc" >>"$1.out"
}

# dyninfo EXE: the dynamic tags in order, the dynamic relocations as
# "type symbol" and the dynamic symbols as "type bind ndx-kind name", sorted.
# A function with a GOT slot is called through it by GNU ld (.plt.got); quarn
# gives it a lazy jump slot as well, so that jump slot is left out.
dyninfo() {
    $T-readelf -d "$1" | awk '/^ 0x/ {print $2}'
    $T-readelf -rW "$1" | awk '/R_386_/ {print $3, $5}' | sort |
        awk '$1 == "R_386_GLOB_DAT" {got[$2] = 1} !($1 == "R_386_JUMP_SLOT" && got[$2])' 
    $T-readelf --dyn-syms -W "$1" | awk '$1 ~ /^[1-9][0-9]*:$/ {print $4, $5, ($7 == "UND" ? "UND" : "DEF"), $8}' | sort
}

for pic in -fno-pic -fPIE -fPIC; do
    v=main$pic
    $T-gcc "${CFLAGS[@]}" $pic -c "$PROG/main.c" -o $v.o
    run_quarn -b elf32i386 -interp /lib/ld-linux.so.2 -T "$PROG/dyn.ld" -o $v $v.o libfoo.so
    expect_status "link $v" 0
    grep -E '^(Error|Fatal)' err && fail "$v: quarn reported errors"
    [ -f $v ] || continue
    run $v
    printf '%s\n' "$EXPECTED" | diff -u - $v.out || fail "$v does not run as it should"

    $T-ld -m elf_i386 -dynamic-linker /lib/ld-linux.so.2 -e _start -o $v.gnu $v.o libfoo.so
    run $v.gnu
    printf '%s\n' "$EXPECTED" | diff -u - $v.gnu.out || die "$v.gnu (GNU ld) does not run: the test is wrong"
    # GNU ld adds DT_GNU_HASH, which glibc does not need
    dyninfo $v.gnu | grep -v '^(GNU_HASH)$' >$v.gnu.dyn
    dyninfo $v >$v.dyn
    diff -u $v.gnu.dyn $v.dyn || fail "$v: dynamic tables differ from GNU ld's"

    $T-readelf -lW $v >$v.l
    grep -q 'Requesting program interpreter: /lib/ld-linux.so.2' $v.l || fail "$v: no PT_INTERP with the -interp path"
    grep -q '^  DYNAMIC ' $v.l || fail "$v: no PT_DYNAMIC"
    # the first dynamic entry names the library
    $T-readelf -d $v | awk '/^ 0x/ {print; exit}' | grep -q 'NEEDED.*\[libfoo.so\]' ||
        fail "$v: DT_NEEDED is not the first entry"
done

# Two calls of foo_add and one address: one jump slot, and in the non-PIC
# program the import's value is its PLT entry (the function's address).
[ "$($T-readelf -rW main-fno-pic | awk '$3 == "R_386_JUMP_SLOT" && $5 == "foo_add"' | wc -l)" = 1 ] ||
    fail "foo_add has not exactly one jump slot"
plt=$($T-readelf -SW main-fno-pic | sed 's/^ *\[ *[0-9]*\] *//' | awk '$1 == ".plt" {print $3}')
val=$($T-readelf --dyn-syms -W main-fno-pic | awk '$8 == "foo_add" {print $2}')
[ "$(printf '%d' 0x$val)" -gt "$(printf '%d' 0x$plt)" ] ||
    fail "foo_add's dynamic symbol ($val) is not an entry of .plt ($plt)"
# the PLT code of the psABI: entry 0 pushes GOT+4 and jumps through GOT+8
$T-objdump -d -j .plt main-fno-pic >plt.dis
grep -q 'push.*0x[0-9a-f]*' plt.dis && grep -q 'jmp[ l]*\*0x' plt.dis || fail "no linkage code in .plt"

# static programs: GOT slots of PIE and PIC code filled at link time
for pic in -fPIE -fPIC; do
    v=static$pic
    $T-gcc "${CFLAGS[@]}" $pic -c "$PROG/static.c" -o $v.o
    run_quarn -b elf32i386 -T "$PROG/static.ld" -o $v $v.o
    expect_status "link $v" 0
    [ -f $v ] || continue
    run $v
    printf 'static ok\nexit status 0\n' | diff -u - $v.out || fail "$v does not run as it should"
    $T-readelf -SW $v | grep -qE '\.(dynamic|rel\.dyn|interp)' && fail "$v: a static program got dynamic sections"
    $T-readelf -sW $v | grep -q ' \.got@' && fail "$v: slot symbols in .symtab"
done

# A shared library made by quarn from PIC code, used by programs linked by
# GNU ld and by quarn; its dynamic relocations are those GNU ld makes.
$T-gcc "${CFLAGS[@]}" -fPIC -c "$PROG/bar.c" -o bar.o
run_quarn -b elf32i386 -shared -soname libbar.so.1 -rpath /opt/bar -T "$PROG/so.ld" -o libbar.so.1 bar.o libfoo.so
expect_status "link libbar.so.1" 0
$T-ld -m elf_i386 -shared -soname libbar.so.1 -o libbar.gnu.so bar.o libfoo.so
$T-readelf -hd libbar.so.1 >bar.d
grep -q 'Type:.*DYN' bar.d || fail "libbar.so.1 is not ET_DYN"
grep -q 'SONAME.*\[libbar.so.1\]' bar.d || fail "libbar.so.1 has no DT_SONAME"
grep -q 'RUNPATH.*\[/opt/bar\]' bar.d || fail "-rpath gave no DT_RUNPATH"
grep -q 'INIT_ARRAY' bar.d || fail "libbar.so.1 has no DT_INIT_ARRAY for its constructor"
$T-readelf -lW libbar.so.1 | grep -q INTERP && fail "a shared object got PT_INTERP"
relocs() { $T-readelf -rW "$1" | awk '/R_386_/ {print $3, $5}' | sort; }
relocs libbar.gnu.so >bar.gnu.r
relocs libbar.so.1 >bar.r
diff -u bar.gnu.r bar.r || fail "libbar.so.1: dynamic relocations differ from GNU ld's"
# what the library exports, with its addresses in .dynsym
for s in bar_sum bar_data bar_table bar_names; do
    $T-readelf --dyn-syms -W libbar.so.1 | awk -v s=$s '$8 == s && $7 != "UND"' | grep -q . ||
        fail "libbar.so.1 does not export $s"
done
eu-elflint --gnu-ld libbar.so.1 >lint.out 2>&1 || { cat lint.out; fail "eu-elflint finds faults in libbar.so.1"; }

$T-gcc "${CFLAGS[@]}" -fno-pic -c "$PROG/usebar.c" -o usebar.o
$T-ld -m elf_i386 -dynamic-linker /lib/ld-linux.so.2 -e _start -rpath-link . -o usebar.gnu usebar.o libbar.so.1 libfoo.so
run_quarn -b elf32i386 -interp /lib/ld-linux.so.2 -T "$PROG/dyn.ld" -o usebar usebar.o libbar.so.1 libfoo.so
expect_status "link usebar" 0
USEBAR="ctor ok
sum ok
counter ok
data ok
table ok
exit status 0"
for v in usebar.gnu usebar; do
    [ -f $v ] || continue
    run $v
    printf '%s\n' "$USEBAR" | diff -u - $v.out || fail "$v does not run as it should with quarn's libbar.so.1"
done
eu-elflint --gnu-ld usebar >lint.out 2>&1 || { cat lint.out; fail "eu-elflint finds faults in usebar"; }

finish "i386 dynamic programs and shared objects run"
