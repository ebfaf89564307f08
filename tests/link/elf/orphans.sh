#!/usr/bin/env bash
# Input sections a -T script does not name (orphans) are placed as GNU ld
# places them instead of being left out: into the output section of their
# name, else behind the last output section of their kind (read-only data
# behind code when the script has no read-only data, small data behind
# data), non-allocated sections at address 0. A zero-size .note.GNU-stack
# is no contents and draws no warning.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
PROG="$SRCDIR/tests/link/elfmach/prog"
need i686-linux-gnu-gcc i686-linux-gnu-readelf qemu-i386
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
for f in sys main weakdef strong lib_add lib_mul lib_chain; do
    i686-linux-gnu-gcc -O2 -fno-pic -fcommon -ffreestanding -fno-builtin -fno-stack-protector -c "$PROG/$f.c" -o $f.o
done
objs=(sys.o main.o weakdef.o strong.o lib_add.o lib_mul.o lib_chain.o)
# .text.startup and main.o's .data are orphans of names the script knows
cat >small.ld <<'LD'
ENTRY(_start)
SECTIONS
{
  . = 0x08048000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  . = ALIGN(0x1000) + (. & 0xfff);
  .data : { sys.o(.data) weakdef.o(.data) }
  .bss : { *(.bss) *(COMMON) }
}
LD
"$QUARN" -b elf32i386 -T small.ld -o prog "${objs[@]}" 2>err
[ ! -s err ] || { cat err; die "quarn warned about orphans"; }
rc=0
qemu-i386 ./prog >out || rc=$?
[ $rc = 105 ] && grep -qxF "chain: 105" out || { cat out; die "the program with orphans fails (status $rc)"; }
order=$(i686-linux-gnu-readelf -SW prog | awk '$0 ~ /^ *\[ *[0-9]+\]/ { sub(/^ *\[ *[0-9]+\] */, ""); print $1 }' | tr '\n' ' ')
# every orphan placed beside its kind, in this order
want="NULL .text .text.startup .eh_frame .rodata.str1.1 .rodata .rodata.cst2 .data .bss .comment "
case "$order" in
"$want"*) ;;
*) die "section order: $order (wanted $want...)" ;;
esac
# .comment is not allocated and lies at address 0
i686-linux-gnu-readelf -SW prog | grep -E '\.comment +PROGBITS +00000000 ' >/dev/null || die ".comment not at address 0"
finish
