#!/bin/bash
# Linker scripts given as input files, as Debian's libc.so and gcc's
# libgcc_s.so are: INPUT and GROUP name objects and archives (members of a
# group that need each other are found, as with GNU ld), -lname inside,
# OUTPUT_FORMAT and comments accepted, -l takes a script named libfoo.so
# before libfoo.a unless -Bstatic; broken scripts stop the link with the
# script's name and line, and no output is written.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-ld qemu-i386

cat > start.s <<'ASM'
    .text
    .globl _start
_start:
    call first
    addl base, %eax
    movl %eax, %ebx
    movl $1, %eax
    int $0x80
ASM
cat > data.s <<'ASM'
    .data
    .globl base
base: .long 100
ASM
# first (liba) -> second (libb) -> third (liba): the archives need each other
cat > a1.s <<'ASM'
    .text
    .globl first
first:
    call second
    addl $10, %eax
    ret
ASM
cat > a2.s <<'ASM'
    .text
    .globl third
third:
    movl $5, %eax
    ret
ASM
cat > b1.s <<'ASM'
    .text
    .globl second
second:
    call third
    addl $20, %eax
    ret
ASM
cat > other.s <<'ASM'
    .text
    .globl first
first:
    movl $7, %eax
    ret
ASM
for f in start data a1 a2 b1 other; do i686-linux-gnu-as --32 $f.s -o $f.o; done
mkdir -p lib
i686-linux-gnu-ar rc lib/liba.a a1.o a2.o
i686-linux-gnu-ar rc lib/libb.a b1.o
i686-linux-gnu-ar rc lib/libfoo.a other.o
cat > link.ld <<'LD'
ENTRY(_start)
SECTIONS
{
  . = 0x08048000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  . = ALIGN(0x1000);
  .data : { *(.data) }
  .bss : { *(.bss) }
}
LD
cp lib/liba.a lib/libb.a .
cat > prog.txt <<'TXT'
/* two objects and a group
   of archives that need each other */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
INPUT ( start.o data.o )
GROUP ( liba.a , libb.a )
TXT
# libfoo.so is a script; libfoo.a beside it is another library
printf 'GROUP ( liba.a -lb )\n' > lib/libfoo.so

# status PROGRAM: its exit status under qemu
status_of() {
    set +e
    qemu-i386 "./$1"
    local rc=$?
    set -e
    echo $rc
}

# what | quarn and GNU ld arguments | exit status of the program
while IFS='|' read -r what args want; do
    [ -n "$what" ] || continue
    rm -f q gnu
    # shellcheck disable=SC2086
    run_quarn -b elf32i386 -T link.ld -o q $args
    expect_status "$what: quarn" 0
    # shellcheck disable=SC2086
    i686-linux-gnu-ld -T link.ld -o gnu $args || fail "$what: GNU ld refused it"
    [ -f q ] && [ "$(status_of q)" = "$want" ] || fail "$what: quarn's program does not exit with $want"
    [ -f gnu ] && [ "$(status_of gnu)" = "$want" ] || fail "$what: GNU ld's program does not exit with $want"
done <<'CASES'
a script with INPUT and GROUP|prog.txt|135
-l takes the script libfoo.so before libfoo.a|start.o data.o -Llib -lfoo|135
-Bstatic takes libfoo.a|start.o data.o -Llib -Bstatic -lfoo|107
CASES

# Debian's libc.so and gcc's libgcc_s.so: every file they name is loaded
# (nothing of them is needed here, so the program stays static).
gccdir=$(dirname "$(i686-linux-gnu-gcc -print-file-name=libgcc_s.so)")
run_quarn -b elf32i386 -T link.ld -t -o q prog.txt -L"$gccdir" -L/usr/i686-linux-gnu/lib -lc -lgcc_s
expect_status "Debian's libc.so and libgcc_s.so" 0
for loaded in "/usr/i686-linux-gnu/lib/libc.so (linker script)" \
    "/usr/i686-linux-gnu/lib/libc.so.6 (elf32i386 shared object)" \
    "/usr/i686-linux-gnu/lib/libc_nonshared.a (elf32i386 library)" \
    "/usr/i686-linux-gnu/lib/ld-linux.so.2 (elf32i386 shared object)" \
    "$gccdir/libgcc_s.so (linker script)" \
    "/usr/i686-linux-gnu/lib/libgcc_s.so.1 (elf32i386 shared object)" \
    "$gccdir/libgcc.a (elf32i386 library)"; do
    grep -qxF "$loaded" err || { fail "not loaded: $loaded"; show_err; }
done
[ -f q ] && [ "$(status_of q)" = 135 ] || fail "the program linked with -lc -lgcc_s does not exit with 135"

# Broken scripts. name | contents (printf format) | message
printf '\177ELF\0\0junk' > junk.so
while IFS='|' read -r name text want; do
    [ -n "$name" ] || continue
    # shellcheck disable=SC2059
    printf "$text" > "$name"
    rm -f q
    run_quarn -b elf32i386 -T link.ld -o q start.o data.o "$name"
    expect_status "$name" 1
    [ ! -e q ] || fail "$name: an output file was written"
    grep -qxF "$want" err || { fail "$name: expected: $want"; show_err; }
done <<'CASES'
open.txt|INPUT ( liba.a\n  GROUP ( libb.a )\n|Fatal error 140: open.txt line 2: Syntax error in linker script given as input file: file name expected.
unclosed.txt|/* one\n two */ GROUP ( liba.a libb.a|Fatal error 140: unclosed.txt line 2: Syntax error in linker script given as input file: ')' expected.
sections.txt|INPUT ( liba.a )\nSECTIONS { }\n|Fatal error 140: sections.txt line 2: Syntax error in linker script given as input file: command SECTIONS is not supported here.
format.txt|OUTPUT_FORMAT(elf32-i386\n|Fatal error 140: format.txt line 2: Syntax error in linker script given as input file: ')' expected to end OUTPUT_FORMAT.
nested.txt|GROUP ( AS_NEEDED ( AS_NEEDED ( x.so ) ) )|Fatal error 140: nested.txt line 1: Syntax error in linker script given as input file: AS_NEEDED inside AS_NEEDED.
nolib.txt|INPUT ( -l )|Fatal error 140: nolib.txt line 1: Syntax error in linker script given as input file: library name expected behind -l.
stray.txt|INPUT ( liba.a ) = 5|Fatal error 140: stray.txt line 1: Syntax error in linker script given as input file: unexpected character '='.
missing.txt|\n\nINPUT ( liba.a\n   missing.o )|Fatal error 141: missing.txt line 4: Cannot open "missing.o": No such file or directory.
missinglib.txt|INPUT ( -lnothere )|Fatal error 141: missinglib.txt line 1: Cannot open "-lnothere": No such file or directory.
self.txt|INPUT ( self.txt )|Fatal error 142: self.txt: Linker scripts given as input files nest more than 16 levels deep.
junk.so||Fatal error 11: junk.so: File format not recognized.
prose.txt|Hello,\nINPUT ( liba.a )|Fatal error 11: prose.txt: File format not recognized.
CASES
finish
