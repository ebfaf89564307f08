#!/usr/bin/env bash
# A Commodore 64 program file: two little-endian objects (a BASIC start line
# with its machine code, and the message) linked as cbmprg from 0x0801, the
# start of BASIC memory. The file begins with its load address; the linker
# fills in the BASIC line link and the message address. run_prg.py then
# starts it the way RUN would and shows what it prints.
set -euo pipefail
QUARN=${QUARN:-$(cd ../.. && pwd)/build/quarn}
NORK="python3 ../../tests/tools/nork.py"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

$NORK -o "$out/hello.o" @hello.nork
$NORK -o "$out/message.o" @message.nork
"$QUARN" -b cbmprg -Ttext 0x801 -o "$out/hello.prg" "$out/hello.o" "$out/message.o"

echo "hello.prg ($(stat -c %s "$out/hello.prg") bytes):"
od -An -tx1 "$out/hello.prg"
echo "Running it:"
python3 run_prg.py "$out/hello.prg"
