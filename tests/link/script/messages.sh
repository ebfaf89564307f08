#!/usr/bin/env bash
# Deliberately broken scripts through the built binary: every message text,
# its order over both passes, the exit status, and no output file after an
# error.
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

command -v m68k-linux-gnu-as >/dev/null || { echo "FAIL: m68k-linux-gnu-as is missing (binutils-m68k-linux-gnu)"; exit 1; }
cat >a.s <<'ASM'
	.text
	.globl _start
_start:	move.l #buf,%d0
	rts
	.data
	.long 1
	.bss
buf:	.space 16
ASM
m68k-linux-gnu-as -o a.o a.s

source "$SRCDIR/tests/link/lib/common.bash"
# check <name> <status> [quarn options...]: links a.o with $name.ld and
# compares standard error with $name.expected.
check() {
    local name=$1 want=$2
    shift 2
    rm -f "$name.out"
    set +e
    "$QUARN" -b rawbin1 -T "$name.ld" -o "$name.out" "$@" a.o >"$name.stdout" 2>"$name.stderr"
    local status=$?
    set -e
    if [ "$status" -ne "$want" ]; then
        fail "$name: exit status $status, expected $want"
    fi
    if ! diff -u "$name.expected" "$name.stderr" >"$name.diff"; then
        fail "$name: messages differ (- expected, + actual):"; tail -n +3 "$name.diff"
    fi
    if [ "$want" -ne 0 ] && [ -e "$name.out" ]; then
        fail "$name: an output file was written after an error"
    fi
}

# The first pass reports what it reads; the second pass repeats the
# trailer errors and the unknown word inside an output section. The values
# outside SECTIONS are taken once the inputs are placed, so their messages
# come last.
cat >reader.ld <<'LD'
OUTPUT_FORMAT("elf32-m68k")
MEMORY {
  rom : ORIGIN = 0x1000, LENGTH = 0x1000
  ram : org = 0x8000 l = 0x800
}
PHDRS { first PT_LOAD; text PT_LOAD FILEHDR; hdr PT_PHDR; data LOAD; }
x = 1 / 0;
y = . + 1;
z = SIZEOF(.text);
. = 5;
ENTRY()
SECTIONS {
  .text : { *(.text) } > nowhere
  .data : { *(.data) } :nophdr
  .bss : { *(.bss) } AT ram
  q = 5;
  q = 6;
  PROVIDE(. = 4);
}
MEMORY { a : o = 0, l = 1 }
LD
cat >reader.expected <<'TXT'
Warning 69: reader.ld line 1: GNU command <OUTPUT_FORMAT> ignored.
Error 66: reader.ld line 4: ',' expected.
Error 66: reader.ld line 4: ':' expected.
Error 66: reader.ld line 4: '}' expected.
Error 170: reader.ld line 6: PHDRS and FILEHDR are not supported when prior PT_LOAD headers lack them.
Error 99: reader.ld line 6: Illegal PHDR type: <LOAD>.
Error 78: reader.ld line 11: Missing argument.
Error 70: reader.ld line 13: Unknown memory region <nowhere>.
Error 111: reader.ld line 14: Unknown PHDR: <nophdr>.
Error 66: reader.ld line 15: '>' expected.
Error 70: reader.ld line 15: Unknown memory region <ram>.
Error 100: reader.ld line 20: <MEMORY> behind SECTIONS ignored.
Error 70: reader.ld line 13: Unknown memory region <nowhere>.
Error 111: reader.ld line 14: Unknown PHDR: <nophdr>.
Error 66: reader.ld line 15: '>' expected.
Error 70: reader.ld line 15: Unknown memory region <ram>.
Error 108: reader.ld line 18: Address symbol '.' cannot be provided.
Error 103: reader.ld line 7: Division by zero.
Error 101: reader.ld line 8: Address symbol '.' invalid outside SECTIONS block.
TXT
check reader 1

# Warnings alone: the link succeeds; -w silences them.
cat >warn.ld <<'LD'
OUTPUT_ARCH(m68k)
SECTIONS { .text : { *(.text) } .data : { *(.data) *(.bss) } }
LD
printf 'Warning 69: warn.ld line 1: GNU command <OUTPUT_ARCH> ignored.\n' >warn.expected
check warn 0
: >warn.expected
check warn 0 -w

# A section the script leaves out, and a reference into it. (Not naming it
# would not leave it out: .bss would join .data.)
cat >left.ld <<'LD'
SECTIONS { .text : { *(.text) } .data : { *(.data) } /DISCARD/ : { *(.bss) } }
LD
cat >left.expected <<'TXT'
a.o: In "_start":
Error 112: a.o (.text+0x2): Cannot resolve reference to .bss, because section .bss was not recognized by the linker script.
TXT
check left 1

# Segments: closed, two PT_LOADs, a conflict.
cat >segs.ld <<'LD'
PHDRS { a PT_LOAD; b PT_LOAD; c PT_LOAD AT(0x100); }
SECTIONS {
  .text : { *(.text) } :a
  .data : { *(.data) } :b :c
  .bss : { *(.bss) } :a
}
LD
cat >segs.expected <<'TXT'
Error 80: segs.ld line 4: Section .data was assigned to more than one PT_LOAD segment.
Error 75: segs.ld line 5: Segment a is closed and can't be reused.
TXT
check segs 1
cat >conflict.ld <<'LD'
PHDRS { a PT_LOAD; }
SECTIONS {
  .text 0x100 : { *(.text) } :a
  .data 0x80 : { *(.data) *(.bss) }
}
LD
printf 'Error 83: Section <.data> (0x80-0x94) conflicts with ELF segment <a> (currently: 0x100-0x108).\n' >conflict.expected
check conflict 1

# Fatal errors end the link at once.
cat >full.ld <<'LD'
MEMORY { rom : ORIGIN = 0x1000, LENGTH = 0x6 }
SECTIONS { .text : { *(.text) } > rom .data : { *(.data) *(.bss) } > rom }
LD
printf 'Fatal error 63: Predefined limits of destination memory region rom for section .text were exceeded (0x1008).\nAborting.\n' >full.expected
check full 1
cat >assert.ld <<'LD'
SECTIONS {
  .text 0x400 : { *(.text) }
  .data : { *(.data) *(.bss) }
  ASSERT(. <= 0x410, "program too large for the boot block")
}
LD
printf 'Fatal error 73: assert.ld line 4: Assertion failed: program too large for the boot block.\nAborting.\n' >assert.expected
check assert 1

# Constructor types.
cat >ctors.ld <<'LD'
SECTIONS { .text : { CONSTRUCTORS *(.text) } .data : { *(.data) *(.bss) } }
TOSK_CONSTRUCTORS
LD
printf 'Error 71: ctors.ld line 2: Multiple constructor types in output file.\n' >ctors.expected
check ctors 1

# A relocatable link reads no script at all.
cat >ignored.ld <<'LD'
this is not a script
LD
status=0
"$QUARN" -b elf32m68k -r -T ignored.ld -o ignored.out a.o >/dev/null 2>ignored.stderr || status=$?
if grep -q 'ignored.ld' ignored.stderr; then
    fail "-r read the -T script:"; cat ignored.stderr
fi
if [ "$status" -ne 0 ] || ! m68k-linux-gnu-readelf -h ignored.out | grep -E 'Type: +REL ' >/dev/null; then
    fail "-r with an ignored script: exit status $status, no relocatable object written"; cat ignored.stderr
fi

finish "all messages as expected"
