#!/usr/bin/env bash
# Sections that keep the order of the sections they are linked to (ELF's
# SHF_LINK_ORDER: ARM's unwinding index, __patchable_function_entries) are
# sorted as GNU ld sorts them: within the sections one input description
# takes, those without a link first in their own order, then the linked ones
# by the address of their partner; separate descriptions keep their order.
# Each script is linked by quarn and by GNU ld and the contents compared;
# then an ARM C++ program whose code a script places in the reverse order of
# its objects unwinds an exception through both objects under qemu-arm.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
need i686-linux-gnu-as i686-linux-gnu-ld i686-linux-gnu-readelf

# .ro.* are bytes, .lw.* words (aligned, as the unwinding index is), each
# linked to a code section or not; the objects give them in another order
# than the code's
cat >lo.s <<'ASM'
	.text
	.globl _start
_start:	.long 0x33333333
	.section .text.bar,"ax",%progbits
	.long 0x22222222
	.section .text.foo,"ax",%progbits
	.long 0x11111111
	.section .ro.a,"ao",%progbits,.text.foo
	.byte 1
	.section .ro.b,"a",%progbits
	.byte 2
	.section .ro.c,"ao",%progbits,.text.bar
	.byte 3
	.section .ro.d,"a",%progbits
	.byte 4
	.section .ro.e,"ao",%progbits,.text
	.byte 5
	.section .lw.a,"ao",%progbits,.text.foo
	.p2align 2
	.long 0xa1, 0xa2
	.section .lw.c,"ao",%progbits,.text.bar
	.p2align 2
	.long 0xc1, 0xc2
	.section .lw.e,"ao",%progbits,.text
	.p2align 2
	.long 0xe1, 0xe2
ASM
cat >other.s <<'ASM'
	.section .text.baz,"ax",%progbits
	.long 0x44444444
	.section .lw.z,"ao",%progbits,.text.baz
	.p2align 2
	.long 0xf1, 0xf2
	.section .ro.z,"ao",%progbits,.text.baz
	.byte 6
ASM
i686-linux-gnu-as -o lo.o lo.s
i686-linux-gnu-as -o other.o other.s

# name | SECTIONS body
while IFS='|' read -r name body; do
    [ -n "$name" ] || continue
    printf 'SECTIONS {\n%s\n}\n' "$body" >"$name.ld"
    i686-linux-gnu-ld -e _start -T "$name.ld" -o "$name.gnu" lo.o other.o
    run_quarn -b elf32i386 -e _start -T "$name.ld" -o "$name.q" lo.o other.o
    expect_status "$name: link" 0
    [ -f "$name.q" ] || continue
    for f in gnu q; do
        i686-linux-gnu-readelf -x .rodata -x .lw -x .text "$name.$f" >"$name.$f.x" 2>&1
    done
    diff -u "$name.gnu.x" "$name.q.x" >"$name.diff" || { fail "$name: contents differ from GNU ld's (- GNU ld, + quarn)"; cat "$name.diff"; }
done <<'CASES'
one-description|.text : { *(.text.bar) *(.text.foo) *(.text) *(.text.baz) } .rodata : { BYTE(0) *(.ro.*) BYTE(9) } .lw : { *(.lw.*) }
code-behind|.rodata : { BYTE(0) *(.ro.*) BYTE(9) } .lw : { *(.lw.*) } .text : { *(.text.baz) *(.text) *(.text.foo) *(.text.bar) }
descriptions-apart|.text : { *(.text.bar) *(.text.foo) *(.text) *(.text.baz) } .rodata : { *(.ro.a) *(.ro.b .ro.c) *(.ro.d .ro.e .ro.z) } .lw : { *(.lw.a) *(.lw.c .lw.e) *(.lw.z) }
data-between|.text : { *(.text.bar) *(.text.foo) *(.text) *(.text.baz) } .rodata : { *(.ro.a .ro.b) LONG(0x77777777) *(.ro.c .ro.d .ro.e .ro.z) } .lw : { *(.lw.a .lw.c) . = ALIGN(8); *(.lw.e .lw.z) }
CASES

# gcc's patchable function entries (one piece for each object, linked to
# one of its functions) in a description of their own and as orphans, the
# functions in the reverse order
need i686-linux-gnu-gcc
printf 'int f1(int x) { return x + 1; }\nint f2(int x) { return x + 2; }\n' >p1.c
printf 'int f3(int x) { return x + 3; }\nint _start(void) { return 0; }\n' >p2.c
for f in p1 p2; do
    i686-linux-gnu-gcc -O2 -ffunction-sections -fpatchable-function-entry=1 -c $f.c -o $f.o
done
printf 'SECTIONS {\n  .text : { *(.text._start) *(.text.f3) *(.text.f2) *(.text.f1) }\n' >patch-orphan.ld
cp patch-orphan.ld patch-described.ld
echo '  __patchable_function_entries : { *(__patchable_function_entries) }' >>patch-described.ld
echo '}' | tee -a patch-orphan.ld >>patch-described.ld
for name in patch-described patch-orphan; do
    i686-linux-gnu-ld -T $name.ld -o $name.gnu p1.o p2.o 2>/dev/null
    run_quarn -b elf32i386 -T $name.ld -o $name.q p1.o p2.o
    expect_status "$name: link" 0
    [ -f $name.q ] || continue
    for f in gnu q; do
        i686-linux-gnu-readelf -x __patchable_function_entries "$name.$f" | sed -n 's/^ *0x[0-9a-f]* //p' >"$name.$f.x"
    done
    [ -s $name.gnu.x ] || fail "$name: GNU ld's output has no entries"
    diff -u $name.gnu.x $name.q.x || fail "$name: the entries are not in GNU ld's order (- GNU ld, + quarn)"
done

# ARM: C++ code in two objects, each function in its own section, placed
# by GNU ld's default script in front of everything else in the reverse
# order of the objects; the unwinding index must follow the code, or the
# exception is not caught (std::terminate)
T=arm-linux-gnueabi
need $T-g++ $T-ld $T-readelf qemu-arm
cat >a.cc <<'CXX'
#include <cstdio>
#include <stdexcept>
struct Note { const char* s; ~Note() { std::printf("unwound %s\n", s); } };
int fb(int d);
__attribute__((noinline, section(".text.qa"))) int fa(int d)
{
    Note n{"fa"};
    if (d == 0)
        throw std::runtime_error("bottom");
    return fb(d - 1) + 1;
}
int main()
{
    try {
        fa(2);
    } catch (const std::exception& e) {
        std::printf("caught %s\n", e.what());
        return 0;
    }
    return 1;
}
CXX
cat >b.cc <<'CXX'
#include <cstdio>
struct Note { const char* s; ~Note() { std::printf("unwound %s\n", s); } };
int fa(int d);
__attribute__((noinline, section(".text.qb"))) int fb(int d)
{
    Note n{"fb"};
    return fa(d) + 1;
}
CXX
$T-g++ -O2 -c a.cc -o a.o
$T-g++ -O2 -c b.cc -o b.o
$T-ld --verbose | awk '/^==========/ { inside = !inside; next } inside' >default.ld
sed 's/^\( *\)\*(\.text\.unlikely /\1*(.text.qb) *(.text.qa)\n&/' default.ld >reversed.ld
grep -q '(.text.qb) \*(.text.qa)' reversed.ld || die "GNU ld's default script has no .text.unlikely line to put the code in front of"
GCCLIB=$(dirname "$($T-gcc -print-libgcc-file-name)")
SYSLIB=/usr/$T/lib
inputs=("$SYSLIB/crt1.o" "$SYSLIB/crti.o" "$GCCLIB/crtbegin.o" a.o b.o -L"$GCCLIB" -L"$SYSLIB"
    -lstdc++ -lm -lgcc_s -lgcc -lc "$GCCLIB/crtend.o" "$SYSLIB/crtn.o")
$T-ld -dynamic-linker /lib/ld-linux.so.3 -T reversed.ld -o throw.gnu "${inputs[@]}"
run_quarn -b elf32armle -interp /lib/ld-linux.so.3 -T "$TESTTMP/reversed.ld" -o throw.q "${inputs[@]}"
expect_status "ARM: link with the code reversed" 0
if [ -f throw.q ]; then
    $T-readelf -sW throw.q | awk '$8 == "_Z2fai" || $8 == "_Z2fbi" { print $2, $8 }' | sort >code.addr
    [ "$(sed -n '1s/.* //p' code.addr)" = _Z2fbi ] || fail "ARM: fb is not in front of fa: $(cat code.addr)"
    printf 'unwound fa\nunwound fb\nunwound fa\nunwound fb\nunwound fa\ncaught bottom\nexit status 0\n' >throw.expected
    { qemu-arm -L "/usr/$T" ./throw.q && echo "exit status 0" || echo "exit status $?"; } >throw.out 2>&1
    diff -u throw.expected throw.out || fail "ARM: the exception is not unwound through both objects"
    # the index lists the functions in GNU ld's order, by address
    for f in gnu q; do
        $T-readelf -u "throw.$f" | sed -n 's/^0x[0-9a-f]* <\([^>+]*\).*/\1/p' >"index.$f"
    done
    [ "$(wc -l <index.q)" -gt 3 ] || fail "ARM: readelf -u lists no unwinding entries"
    diff -u index.gnu index.q || fail "ARM: the unwinding index is not in GNU ld's order"
    $T-readelf -u throw.q | awk '/^0x/ { print $1 }' | while read -r a; do printf '%d\n' "$a"; done >index.addr
    sort -n -c index.addr || fail "ARM: the unwinding index is not sorted by address"
fi

finish "sections linked to others are in GNU ld's order"
