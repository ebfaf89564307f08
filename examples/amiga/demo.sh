#!/usr/bin/env bash
# An AmigaOS program: startup code, main and a two-unit library, assembled
# with the m68k cross assembler, turned into hunk objects by quarn -r, the
# library made a hunk .lib of concatenated units, and all linked into a load
# file by the default link (quarn -o hello start.o main.o -Llib -lc).
# hunkload.py then loads it the way the AmigaOS loader does (hunks placed,
# HUNK_RELOC32 applied, bss cleared) and shows the relocated hunks; the
# loaded image runs under qemu-m68k, where the code's system calls are Linux'.
set -euo pipefail
QUARN=${QUARN:-$(cd ../.. && pwd)/build/quarn}
TOOLS=../../tests/tools
for tool in qemu-m68k m68k-linux-gnu-as m68k-linux-gnu-ld; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see tests/deps.txt)" >&2; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for f in start main puts strlen; do
    m68k-linux-gnu-as -o "$out/$f.elf" $f.s
    (cd "$out" && "$QUARN" -r -o $f.o $f.elf)
done
mkdir -p "$out/lib"
cat "$out/puts.o" "$out/strlen.o" >"$out/lib/c.lib"
echo "Hunk objects: start.o main.o, library lib/c.lib ($(stat -c %s "$out/lib/c.lib") bytes, units puts and strlen)"

(cd "$out" && "$QUARN" -M -o hello start.o main.o -Llib -lc) | grep "needed due to"
echo "Load file hello: $(stat -c %s "$out/hello") bytes"
echo "Loaded at 0x80000 (hunk, type, address, size, relocated contents):"
python3 $TOOLS/hunkload.py --base 0x7fff8 --symbols --image "$out/hello.img" "$out/hello" |
    sed -E 's/^(hunk [0-9]+ [A-Z]+ [0-9a-f]+ [0-9]+ .{48}).+/\1.../'

# Wrap the loaded image in an ELF executable at the same address and run it.
m68k-linux-gnu-objcopy -I binary -O elf32-m68k -B m68k \
    --rename-section .data=.text,alloc,load,code,contents "$out/hello.img" "$out/img.o"
printf 'PHDRS { image PT_LOAD FLAGS(7); }\nSECTIONS { . = 0x80000; .text : { *(.text) } :image }\n' >"$out/wrap.ld"
m68k-linux-gnu-ld --no-warn-rwx-segments -T "$out/wrap.ld" -e 0x80000 -o "$out/hello.elf" "$out/img.o"
echo "Running it under qemu-m68k:"
set +e
qemu-m68k "$out/hello.elf"
status=$?
set -e
echo "exit status $status (lines printed, counted in bss)"
