#!/usr/bin/env bash
# Mergeable sections (SHF_MERGE): equal strings and constants are kept once
# and references follow them, as GNU ld merges them: the same objects and
# script give the same image as GNU ld + objcopy. The fixtures exercise
# duplicates across modules, a string that is the tail of a longer one in a
# later module, references by section and offset, by a local symbol plus
# a distance, by a global symbol in a string section, into the middle of a
# string, and constants of 4 bytes. -r keeps the sections mergeable.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"; cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need arm-linux-gnueabi-as arm-linux-gnueabi-ld i686-linux-gnu-as i686-linux-gnu-ld

cat > s.ld <<'LD'
SECTIONS {
  . = 0x1000;
  .text : { *(.text) }
  .rodata : { *(.rodata*) }
  .data : { *(.data) }
}
LD
cat > a.s <<'S'
        .section .rodata.str1.1,"aMS",%progbits,1
.Lx:    .asciz "tail"
.Ly:    .asciz "il"
        .asciz "zzz"
        .asciz ""
        .section .rodata.cst4,"aM",%progbits,4
.Lc:    .long 0x11223344
        .long 0x55667788
        .text
        .globl _start
_start: .long .Lx, .Ly, .Lc+4, .Ly+1, .Lx+2
S
cat > b.s <<'S'
        .section .rodata.str1.1,"aMS",%progbits,1
.La:    .asciz "zzz"
        .asciz "detail"
        .globl named
named:  .asciz "tail"
        .section .rodata.cst4,"aM",%progbits,4
.Lb:    .long 0x55667788
        .long 0x11223344
        .data
        .long .La, .Lb, named, .La+1, .Lb+4
S
# strings of 4-byte alignment, as gcc writes them for ARM
cat > c.s <<'S'
        .section .rodata.str1.4,"aMS",%progbits,1
        .align 2
.Lp:    .asciz "hello world"
        .align 2
.Lq:    .asciz "world"
        .align 2
        .asciz "abc"
        .data
        .long .Lp, .Lq
S
cat > d.s <<'S'
        .section .rodata.str1.4,"aMS",%progbits,1
        .align 2
.Lr:    .asciz "xbc"
        .align 2
        .asciz "hello world"
        .data
        .long .Lr, .Lr+4
S

for m in arm-linux-gnueabi i686-linux-gnu; do
    objs=()
    for f in a b c d; do $m-as -o $f.$m.o $f.s; objs+=($f.$m.o); done
    $m-ld -T s.ld -o g.$m.elf "${objs[@]}" 2>/dev/null
    $m-objcopy -O binary g.$m.elf g.$m.bin
    run_quarn -b rawbin1 -T s.ld -o q.$m.bin "${objs[@]}"
    [ "$status" -eq 0 ] || { fail "$m: quarn fails"; show_err; continue; }
    cmp -s q.$m.bin g.$m.bin || fail "$m: the image differs from GNU ld's ($(stat -c %s q.$m.bin) bytes, GNU $(stat -c %s g.$m.bin))"
done
# the merge really happened: "tail", "il" and "zzz" once each
[ "$(grep -c zzz <(strings -n3 q.arm-linux-gnueabi.bin))" = 1 ] || fail "zzz is not kept once"
[ "$(grep -ao 'hello world' q.arm-linux-gnueabi.bin | wc -l)" = 1 ] || fail "hello world is not kept once"

# Sections of other names merge when they land in one output section with
# the same kind and entry size (GNU ld's rule): ".rodata.str1.1" and
# ".rodata.foo.str1.1" (in one module and across two), constants of
# ".rodata.cst4" and ".rodata.bar.cst4"; under a script that gives them
# output sections of their own, or with another entry size, they stay apart.
cat > e.s <<'S'
        .section .rodata.foo.str1.1,"aMS",%progbits,1
.Le:    .asciz "detail"
        .asciz "shared"
        .section .rodata.str1.1,"aMS",%progbits,1
.Lf:    .asciz "shared"
        .section .rodata.bar.cst4,"aM",%progbits,4
.Lg:    .long 0x55667788
        .section .rodata.str2.2,"aMS",%progbits,2
.Lh:    .short 0x6873, 0x7261, 0x6465, 0
        .data
        .long .Le, .Lf, .Lg, .Le+2, .Lh
S
cat > f.s <<'S'
        .section .rodata.baz.str1.1,"aMS",%progbits,1
.Li:    .asciz "shared"
        .asciz "tail"
        .data
        .long .Li, .Li+5
S
cat > apart.ld <<'LD'
SECTIONS {
  . = 0x1000;
  .text : { *(.text) }
  .rodata : { *(.rodata.str* .rodata.cst*) }
  .foo : { *(.rodata.foo.*) }
  .rodata2 : { *(.rodata.*) }
  .data : { *(.data) }
}
LD
for m in arm-linux-gnueabi i686-linux-gnu; do
    objs=()
    for f in a b e f; do $m-as -o $f.$m.o $f.s; objs+=($f.$m.o); done
    for script in s apart; do
        $m-ld -T $script.ld -o g.$m.elf "${objs[@]}" 2>/dev/null
        $m-objcopy -O binary g.$m.elf g.$m.bin
        run_quarn -b rawbin1 -T $script.ld -o q.$m.$script.bin "${objs[@]}"
        [ "$status" -eq 0 ] || { fail "$m, names differ, $script.ld: quarn fails"; show_err; continue; }
        cmp -s q.$m.$script.bin g.$m.bin ||
            fail "$m, names differ, $script.ld: the image differs from GNU ld's ($(stat -c %s q.$m.$script.bin) bytes, GNU $(stat -c %s g.$m.bin))"
    done
    # the built-in script: .rodata holds what GNU ld's default layout holds
    $m-ld -o g.$m.exe "${objs[@]}" 2>/dev/null
    run_quarn -b "$([ $m = i686-linux-gnu ] && echo elf32i386 || echo elf32armle)" -o q.$m.exe "${objs[@]}"
    rodata() { $m-objcopy -O binary -j .rodata "$1" /dev/stdout | od -An -tx1; }
    [ "$(rodata q.$m.exe)" = "$(rodata g.$m.exe)" ] || fail "$m, built-in script: .rodata differs from GNU ld's"
done
# "shared" once in 1-byte strings (the 2-byte string spells it too), in
# each of the three output sections under apart.ld
[ "$(grep -ao shared q.i686-linux-gnu.s.bin | wc -l)" = 2 ] || fail "\"shared\" is not kept once across section names"
[ "$(grep -ao shared q.i686-linux-gnu.apart.bin | wc -l)" = 4 ] || fail "\"shared\" is merged across output sections"

# -r: the output section stays mergeable with its entry size, nothing merged
m=arm-linux-gnueabi
run_quarn -r -b elf32armle -o r.o a.$m.o b.$m.o
[ "$status" -eq 0 ] || { fail "-r fails"; show_err; }
$m-readelf -SW r.o | grep -E ' \.rodata\.str1\.1 .* 01 AMS ' >/dev/null || fail "-r: .rodata.str1.1 is not AMS with entry size 1"
$m-readelf -SW r.o | grep -E ' \.rodata\.cst4 .* 04  AM ' >/dev/null || fail "-r: .rodata.cst4 is not AM with entry size 4"
[ "$(grep -ao zzz r.o | wc -l)" = 2 ] || fail "-r merged the strings"
# and the relocatable output merges in a later link as the objects do
$m-ld -T s.ld -o g2.elf r.o c.$m.o d.$m.o 2>/dev/null && $m-objcopy -O binary g2.elf g2.bin
run_quarn -b rawbin1 -T s.ld -o q2.bin r.o c.$m.o d.$m.o
cmp -s q2.bin g2.bin || fail "the -r output linked again differs from GNU ld's"

# a reference by section and offset beyond the section's end is an error
cat > bad.s <<'S'
        .section .rodata.str1.1,"aMS",%progbits,1
        .asciz "ab"
        .data
        .long .rodata.str1.1 + 40
S
arm-linux-gnueabi-as -o bad.o bad.s
run_quarn -b rawbin1 -T s.ld -o bad.bin bad.o
[ "$status" -ne 0 ] || fail "a reference beyond a mergeable section links"
grep -q "Error 172: bad.o (.data+0x0): the reference to the mergeable section .rodata.str1.1 of bad.o at offset 40 lies outside it" "$TESTTMP/err" ||
    { fail "no error 172 for the reference beyond the section"; show_err; }
finish "mergeable sections are merged as GNU ld merges them"
