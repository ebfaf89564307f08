#!/usr/bin/env bash
# What the raw, hex and segment formats refuse, with the exact message, exit
# status 1 and no output file left behind; and file names made from section
# names, which must never lead out of the output directory.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"; cd "$TESTTMP"
NORK="python3 $SRCDIR/tests/tools/nork.py"
source "$SRCDIR/tests/link/lib/common.bash"

$NORK -o in.o "{'sections':[{'name':'.text','attr':'acx','data':'4e75'},{'name':'.data','attr':'adw','data':'1122'}]}"
# Sections named like paths; a -T script without SECTIONS leaves the output
# sections named after the input sections.
cat > names.s <<'S'
        .section "../../evil","a"
        .long 0x11111111
        .section "a\\b/c","a"
        .long 0x22222222
S
m68k-linux-gnu-as -o names.o names.s
printf '        .section "..","a"\n        .long 0\n' > dots.s
m68k-linux-gnu-as -o dots.o dots.s
echo 'ENTRY(_start)' > noplace.ld
cat > overlap.ld <<'LD'
SECTIONS {
  .text 0x1000 : { *(.text) }
  .data 0x1001 : { *(.data) }
}
LD
cat > high.ld <<'LD'
SECTIONS {
  .text 0xfffe : { *(.text) }
  .data : { *(.data) }
}
LD

# name | expected stderr | quarn arguments (run in an empty directory holding the inputs)
cases=(
  "relocatable rawbin1|Error 62: Target file format doesn't support relocatable objects.|-b rawbin1 -r -o out in.o"
  "relocatable ihex|Error 62: Target file format doesn't support relocatable objects.|-b ihex -r -o out in.o"
  "relocatable rawseg|Error 62: Target file format doesn't support relocatable objects.|-b rawseg -r -o out in.o"
  "shared cbmprg|Error 129: Target file format doesn't support shared objects.|-b cbmprg -shared -o out in.o"
  "shared srec19|Error 129: Target file format doesn't support shared objects.|-b srec19 -shared -o out in.o"
  "shared rawseg|Error 129: Target file format doesn't support shared objects.|-b rawseg -shared -o out in.o"
  "-osec into a missing directory|Error 29: Can't create output file nodir/img..text.|-b rawbin2 -osec=nodir/img in.o"
  "-osec with a record format|Error 29: Can't create output file with sections.|-b srec37 -osec in.o"
  "overlapping sections|Fatal error 98: Target rawbin1: Section .data is overlapping .text.
Aborting.|-b rawbin1 -T overlap.ld -o out in.o"
  "overlapping records|Fatal error 98: Target ihex: Section .data is overlapping .text.
Aborting.|-b ihex -T overlap.ld -o out in.o"
  "S1 records above 64 KB|Fatal error 63: Predefined limits of destination memory region srec19 for section .data were exceeded (0x10002).
Aborting.|-b srec19 -T high.ld -o out in.o"
  "a section named ..|Error 133: Output file name \"..\" made from a section or segment name is not allowed.|-b rawbin1 -osec -T noplace.ld dots.o"
)
for c in "${cases[@]}"; do
    name=${c%%|*}; rest=${c#*|}; want=${rest%|*}; args=${rest##*|}
    rm -rf run; mkdir run; cp in.o names.o dots.o *.ld run/; cd run
    set +e; "$QUARN" $args > stdout 2> stderr; rc=$?; set -e
    [ $rc = 1 ] || die "$name: exit status $rc"
    [ "$(cat stderr)" = "$want" ] || die "$name: stderr is
$(cat stderr)
expected
$want"
    left=$(ls -A | grep -v -x -e in.o -e names.o -e dots.o -e stdout -e stderr -e '.*\.ld' || true)
    [ -z "$left" ] || die "$name: left behind: $left"
    cd ..
done

# Path separators in section names become '_': every file stays in the
# directory the link runs in.
mkdir -p deep/run && cp names.o noplace.ld deep/run/ && cd deep/run
"$QUARN" -b rawbin1 -osec -T noplace.ld names.o
[ "$(ls -A ..)" = run ] || die "a file was written above the output directory: $(ls -A ..)"
[ "$(od -An -tx1 .._.._evil | tr -d ' \n')" = 11111111 ] || die "../../evil: $(ls -A)"
[ "$(od -An -tx1 a_b_c | tr -d ' \n')" = 22222222 ] || die "a\\b/c: $(ls -A)"
# With rawbin2 the name behind a gap is cleaned the same way.
"$QUARN" -b rawbin2 -osec=img -T noplace.ld names.o
[ -f img..._.._evil ] && [ -f img.a_b_c ] || die "-osec=img names: $(ls -A)"
cd ../..
echo OK
