#!/usr/bin/env bash
# The same C sources (hello.c, say.c) compiled with the m68k cross compiler
# and linked by quarn twice: with linux.c into an ELF program laid out by
# celf.ld and run by qemu-m68k (and compared with GNU ld's link), and with
# amiga_start.s and amiga.c into an AmigaOS load file, shown hunk by hunk
# as the AmigaOS loader places it (tests/tools/hunkload.py). In both the
# system layer's system_name() replaces the weak default of say.c.
set -euo pipefail
QUARN=${QUARN:-$(cd ../.. && pwd)/build/quarn}
root=$(cd ../.. && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
CFLAGS=(-O2 -fno-pic -ffreestanding -fno-builtin -fno-stack-protector -fno-asynchronous-unwind-tables -fno-ident)

echo "--- ELF for Linux: quarn -b elf32m68k -T celf.ld"
for f in hello say linux; do
    m68k-linux-gnu-gcc "${CFLAGS[@]}" -c "$f.c" -o "$out/$f.o"
done
# (celf.ld leaves out the compiler's empty .note.GNU-stack: warning 64 for it is expected)
"$QUARN" -b elf32m68k -T celf.ld -o "$out/hello-linux" "$out/linux.o" "$out/hello.o" "$out/say.o" 2>"$out/quarn.err" ||
    { cat "$out/quarn.err" >&2; exit 1; }
if grep -v "note.GNU-stack" "$out/quarn.err" >&2; then exit 1; fi
m68k-linux-gnu-readelf -lW "$out/hello-linux" | grep -E '^ *(LOAD|Entry)|Entry point'
echo "qemu-m68k hello-linux:"
qemu-m68k "$out/hello-linux" | tee "$out/quarn.out"
m68k-linux-gnu-ld -T celf.ld -o "$out/hello-gnu" "$out/linux.o" "$out/hello.o" "$out/say.o" 2>/dev/null
qemu-m68k "$out/hello-gnu" > "$out/gnu.out"
if cmp -s "$out/quarn.out" "$out/gnu.out"; then
    echo "GNU ld's link of the same objects prints the same."
else
    echo "GNU ld's link prints something else." >&2
    exit 1
fi

echo
echo "--- AmigaOS load file: quarn -b amigahunk (the same C sources, for the 68000)"
for f in hello say amiga; do
    m68k-linux-gnu-gcc "${CFLAGS[@]}" -m68000 -c "$f.c" -o "$out/amiga-$f.o"
done
m68k-linux-gnu-as -m68000 amiga_start.s -o "$out/amiga-start.o"
"$QUARN" -b amigahunk -o "$out/hello-amiga" "$out/amiga-start.o" "$out/amiga-hello.o" "$out/amiga-say.o" \
    "$out/amiga-amiga.o"
echo "hello-amiga: $(stat -c %s "$out/hello-amiga") bytes; loaded at 0x10000 (hunk, type, address, size, symbols):"
python3 "$root/tests/tools/hunkload.py" --base 0x10000 --symbols "$out/hello-amiga" |
    awk '/^hunk/ { print $1, $2, $3, $4, $5 } /^  symbol/ { print "   ", $2, $3 }'
