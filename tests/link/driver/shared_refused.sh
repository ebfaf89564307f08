#!/usr/bin/env bash
# -shared with a format that cannot write shared objects: one error 129,
# exit status 1, and no output file, whatever the format family.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
printf '\t.text\n\t.globl start\nstart:\trts\n\t.data\n\t.globl val\nval:\t.long start\n' > s.s
m68k-linux-gnu-as -o s.o s.s
source "$SRCDIR/tests/link/lib/common.bash"
for fmt in amigahunk amigaehf ataritos aoutmint nork-be rawbin1 srec37 ihex rawseg elf32powerup; do
    rm -f so.out
    set +e
    "$QUARN" -b $fmt -shared -o so.out s.o 2> err.txt
    rc=$?
    set -e
    want="Error 129: Target file format doesn't support shared objects."
    if [ $rc != 1 ] || [ "$(cat err.txt)" != "$want" ] || [ -e so.out ]; then
        fail "$fmt: rc=$rc, file $( [ -e so.out ] && echo written || echo absent), stderr:"; cat err.txt
    fi
done
finish
