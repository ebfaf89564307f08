#!/usr/bin/env bash
# An Atari TOS program built from m68k sources: hello.c with the GEMDOS
# layer (gemdos.s) is the program an Atari ST runs; its header, symbols and
# relocation table are shown as tests/tools/atariload.py loads it. The same
# C code with a Linux layer (linux.s) is loaded the same way, relocated to
# 0x20000, and run by qemu-m68k; GNU ld's ELF link of those objects prints
# the same.
set -euo pipefail
QUARN=${QUARN:-$(cd ../.. && pwd)/build/quarn}
LOAD="python3 ../../tests/tools/atariload.py"
for tool in qemu-m68k m68k-linux-gnu-as m68k-linux-gnu-ld; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see tests/deps.txt)" >&2; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
CFLAGS=(-m68000 -O2 -fno-pic -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables -fno-ident)

m68k-linux-gnu-gcc "${CFLAGS[@]}" -c hello.c -o "$out/hello.o"
m68k-linux-gnu-as -m68000 gemdos.s -o "$out/gemdos.o"
m68k-linux-gnu-as -m68000 linux.s -o "$out/linux.o"

echo "--- hello.tos: quarn -b ataritos -tos-fastload gemdos.o hello.o"
# (the compiler's empty .note.GNU-stack is not in the TOS script: warning 64 for it is expected)
"$QUARN" -b ataritos -tos-fastload -o "$out/hello.tos" "$out/gemdos.o" "$out/hello.o" 2>"$out/quarn.err" ||
    { cat "$out/quarn.err" >&2; exit 1; }
if grep -v "note.GNU-stack" "$out/quarn.err" >&2; then exit 1; fi
echo "header: $(od -An -tx1 -N 28 "$out/hello.tos")"
$LOAD "$out/hello.tos" --info

echo
echo "--- the same program with the Linux layer, loaded at 0x20000 and run by qemu-m68k"
"$QUARN" -b ataritos -o "$out/hello-linux.tos" "$out/linux.o" "$out/hello.o" 2>/dev/null
$LOAD "$out/hello-linux.tos" --base 0x20000 --elf "$out/hello-linux.elf"
set +e
qemu-m68k "$out/hello-linux.elf" | tee "$out/quarn.out"
echo "exit status ${PIPESTATUS[0]}"
m68k-linux-gnu-ld -o "$out/hello-gnu" "$out/linux.o" "$out/hello.o" 2>/dev/null
qemu-m68k "$out/hello-gnu" >"$out/gnu.out"
set -e
if cmp -s "$out/quarn.out" "$out/gnu.out"; then
    echo "GNU ld's ELF link of the same objects prints the same."
else
    echo "GNU ld's link prints something else." >&2
    exit 1
fi
