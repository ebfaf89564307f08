#!/bin/bash
# Multi-file C programs (data pointers, bss, commons, a weak default handler
# overridden by a strong one, an archive) built by the m68k and i386 cross
# compilers, linked by quarn with a -T script into static executables that
# must print what the GNU ld links print under qemu; -r output of quarn
# must pass eu-elflint, relink with GNU ld and with quarn, and run the same.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"

cat > main.c <<'C'
extern int sys_write(int, const char *, int);
extern int twice(int);
void dispatch(void);
extern void (*const vectors[1])(void);
int counter;                 /* common */
int table[8];                /* bss */
static int lbuf[4];          /* local bss */
int values[4] = {3, 5, 7, 11};
int *vp = &values[2];        /* data pointer to data */
const char *greeting = "hello\n";
static void put(const char *s) { int n = 0; while (s[n]) n++; sys_write(1, s, n); }
static void putnum(int v) { char b[12]; int i = 11; b[i] = 0; do { b[--i] = '0' + v % 10; v /= 10; } while (v); put(b + i); put("\n"); }
int main(void)
{
    put(greeting);
    dispatch();
    vectors[0]();
    for (int i = 0; i < 8; i++) table[i] = twice(i);
    lbuf[1] = *vp;
    counter += table[7] + lbuf[1];
    putnum(counter);
    return counter & 0x7f;
}
C
cat > weak.c <<'C'
extern int sys_write(int, const char *, int);
extern int counter;
/* Start-up code style: a weak default handler that its own module calls
   and lists in a vector table; a strong definition elsewhere must win
   for both. */
__attribute__((weak)) void handler(void) { sys_write(1, "weak handler\n", 13); }
void (*const vectors[1])(void) = {handler};
void dispatch(void) { handler(); }
C
cat > strong.c <<'C'
extern int sys_write(int, const char *, int);
int counter;                 /* common, also in main.c */
void handler(void) { counter = 100; sys_write(1, "strong handler\n", 15); }
C
cat > util.c <<'C'
int twice(int x) { return x * 2; }
C
cat > link.ld <<'LD'
ENTRY(_start)
SECTIONS
{
  . = 0x10000000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .eh_frame : { *(.eh_frame) }
  . = ALIGN(0x2000) + (. & 0x1fff);
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  .comment 0 : { *(.comment) *(.note.GNU*) }
}
LD
cat > m68k.s <<'ASM'
    .text
    .globl _start
_start:
    jsr main
    move.l %d0,%d1
    moveq #1,%d0
    trap #0
    .globl sys_write
sys_write:
    movem.l %d2-%d3,-(%sp)
    move.l 12(%sp),%d1
    move.l 16(%sp),%d2
    move.l 20(%sp),%d3
    moveq #4,%d0
    trap #0
    movem.l (%sp)+,%d2-%d3
    rts
ASM
cat > i386.s <<'ASM'
    .text
    .globl _start
_start:
    call main
    movl %eax, %ebx
    movl $1, %eax
    int $0x80
    .globl sys_write
sys_write:
    pushl %ebx
    movl 8(%esp), %ebx
    movl 12(%esp), %ecx
    movl 16(%esp), %edx
    movl $4, %eax
    int $0x80
    popl %ebx
    ret
ASM

run() { # qemu program -> "output|status"
    set +e
    out=$("$1" "./$2")
    rc=$?
    set -e
    printf '%s|%s' "$out" "$rc"
}
expect() { # what expected actual
    if [ "$2" != "$3" ]; then fail "$1"; echo "  expected: $2"; echo "  got:      $3"; fi
}

for m in m68k i386; do
    case $m in
    m68k) cross=m68k-linux-gnu; fmt=elf32m68k; qemu=qemu-m68k; cflags="-O2" ;;
    i386) cross=i686-linux-gnu; fmt=elf32i386; qemu=qemu-i386; cflags="-O2 -m32 -fno-pie -fcf-protection=none -fno-stack-protector" ;;
    esac
    mkdir -p $m
    $cross-as $m.s -o $m/start.o
    for f in main weak strong util; do
        # shellcheck disable=SC2086
        $cross-gcc $cflags -fno-pic -fcommon -ffreestanding -c $f.c -o $m/$f.o
    done
    rm -f $m/libutil.a
    $cross-ar rcs $m/libutil.a $m/util.o
    objs="$m/start.o $m/main.o $m/weak.o $m/strong.o"

    # shellcheck disable=SC2086
    $cross-ld -T link.ld -o $m/gnu $objs -L$m -lutil 2> /dev/null
    # shellcheck disable=SC2086
    "$QUARN" -b $fmt -T link.ld -o $m/quarn $objs -L$m -lutil
    gnu=$(run $qemu $m/gnu)
    expect "$m: GNU ld reference run" "hello
strong handler
strong handler
121|121" "$gnu"
    expect "$m: quarn executable" "$gnu" "$(run $qemu $m/quarn)"

    # The strong definition wins whatever the order of the objects.
    # shellcheck disable=SC2086
    "$QUARN" -b $fmt -T link.ld -o $m/rev $m/start.o $m/strong.o $m/main.o $m/weak.o -L$m -lutil
    expect "$m: strong handler first on the command line" "$gnu" "$(run $qemu $m/rev)"
    # Without the strong one, the weak default is called.
    # shellcheck disable=SC2086
    "$QUARN" -b $fmt -T link.ld -o $m/weakonly $m/start.o $m/main.o $m/weak.o -L$m -lutil
    expect "$m: weak default handler" "hello
weak handler
weak handler
21|21" "$(run $qemu $m/weakonly)"

    # Segments start at file offsets congruent to their addresses.
    while read -r off va al; do
        if [ $(( (off - va) % al )) -ne 0 ]; then fail "$m: segment at offset $off for address $va (align $al)"; fi
    done < <(readelf -l -W $m/quarn | awk '/LOAD/ { print $2, $3, $NF }')

    # -q keeps the relocations in the executable, at run addresses inside
    # the sections they patch; the program is unchanged.
    # shellcheck disable=SC2086
    "$QUARN" -b $fmt -q -T link.ld -o $m/keep $objs -L$m -lutil
    expect "$m: executable with -q" "$gnu" "$(run $qemu $m/keep)"
    nrel=$(readelf -r -W $m/keep | grep -c ' R_' || true)
    [ "$nrel" -gt 0 ] || fail "$m: -q kept no relocations"
    text=$(readelf -S -W $m/keep | awk '/\] \.text / { sub(/^.*\] /, ""); print $3, $5 }')
    read -r tbase tsize <<< "$text"
    while read -r off; do
        if [ $((0x$off)) -lt $((0x$tbase)) ] || [ $((0x$off)) -ge $((0x$tbase + 0x$tsize)) ]; then
            fail "$m: -q relocation of .text at 0x$off outside 0x$tbase+0x$tsize"
        fi
    done < <(readelf -r -W $m/keep | awk '/^Relocation section .\.rela?\.text/ { t = 1; next } /^Relocation section/ { t = 0 } t && / R_/ { print $1 }')

    # -r: one object that eu-elflint accepts and both linkers relink.
    # shellcheck disable=SC2086
    "$QUARN" -b $fmt -r -o $m/all.o $m/main.o $m/weak.o $m/strong.o $m/util.o
    eu-elflint --gnu-ld $m/all.o > $m/lint.txt 2>&1 || { fail "$m: eu-elflint on -r output"; cat $m/lint.txt; }
    $cross-ld -T link.ld -o $m/gnu-r $m/start.o $m/all.o 2> /dev/null
    expect "$m: GNU ld relinks quarn -r output" "$gnu" "$(run $qemu $m/gnu-r)"
    "$QUARN" -b $fmt -T link.ld -o $m/quarn-r $m/start.o $m/all.o
    expect "$m: quarn relinks quarn -r output" "$gnu" "$(run $qemu $m/quarn-r)"
done
finish
