#!/bin/bash
# A relocation type quarn cannot apply is never dropped while the link
# succeeds: in loaded contents it is error 143 and no output is written
# (for an archive member, once the member joins the link); markers that
# patch nothing (NONE, V4BX, VTINHERIT, VTENTRY) say nothing; in sections
# that are not loaded (debugging information) it stays warning 130.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
MANGLE="python3 $SRCDIR/tests/tools/elfmangle.py"
need arm-linux-gnueabi-as arm-linux-gnueabi-gcc qemu-arm

# _start returns 42 through exit; the markers sit on its instructions
cat > start.s <<'ASM'
    .text
    .globl _start
_start:
    mov r0, #42
    .reloc ., R_ARM_V4BX
    mov r7, #1
    .reloc ., R_ARM_NONE, _start
    swi 0
    .vtable_inherit _start, base
    .vtable_entry base, 4
    .globl __tls_get_addr
__tls_get_addr:
    bx lr
    .section .debug_info
    .long _start
ASM
# the GOT offset of a TLS descriptor, which quarn does not make
cat > tls.s <<'ASM'
    .text
    .globl get
get:
    ldr r0, 1f
    bx lr
1:  .word t(tlsdesc)
ASM
arm-linux-gnueabi-as start.s -o start.o
arm-linux-gnueabi-as tls.s -o tls.o
# the word in .debug_info, given a type no machine has
$MANGLE start.o debug.o rel .rel.debug_info 0 info 0x000007ce
rm -f libt.a && arm-linux-gnueabi-ar rc libt.a tls.o
cat > link.ld <<'LD'
ENTRY(_start)
SECTIONS
{
  . = 0x10000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  . = ALIGN(0x1000);
  .data : { *(.data) }
  .bss : { *(.bss) }
  .debug_info 0 : { *(.debug_info) }
  .debug_line 0 : { *(.debug_line) }
  /DISCARD/ : { *(.comment) *(.note.GNU-stack) }
}
LD
types=$(readelf -rW start.o tls.o | awk '/R_ARM_/ {print $3}' | sort -u | tr '\n' ' ')
[ "$types" = "R_ARM_ABS32 R_ARM_GNU_VTENTRY R_ARM_GNU_VTINHERIT R_ARM_NONE R_ARM_TLS_GOTDESC R_ARM_V4BX " ] ||
    die "the objects have other relocations than expected: $types"

gd="Error 143: tls.o (.text+0x8): ELF relocation type 90 is not supported."
# what | inputs and options | exit status | standard error
while IFS='|' read -r what args want msg; do
    [ -n "$what" ] || continue
    rm -f prog
    # shellcheck disable=SC2086
    run_quarn -b elf32armle -T link.ld -o prog $args
    expect_status "$what" "$want"
    [ "$(cat err)" = "$msg" ] || { fail "$what: expected the messages: $msg"; show_err; }
    if [ "$want" = 0 ]; then
        set +e
        qemu-arm ./prog
        rc=$?
        set -e
        [ "$rc" = 42 ] || fail "$what: the program exits with $rc, not 42"
    else
        [ ! -e prog ] || fail "$what: an output file was written"
    fi
done <<CASES
markers say nothing|start.o|0|
an unsupported type in .text|start.o tls.o|1|$gd
an archive member nobody needs says nothing|start.o libt.a|0|
the member once it is needed|-u get start.o libt.a|1|${gd/tls.o/libt.a(tls.o)}
an unsupported type in debugging information|debug.o|0|Warning 130: debug.o (.debug_info+0x0): Unsupported ELF relocation type 206 ignored.
CASES
finish
