#!/bin/bash
# What the output phase writes and refuses, and what the relocation phase
# makes of references, checked in load files through the independent hunk
# loader: PC-relative references inside a hunk are computed, absolute ones
# are left to the loader; references between hunks are refused (24, 27);
# a 16-bit displacement of 0x8000 is out of range (28), 0x7ffe is not.
set -euo pipefail
source "$SRCDIR/tests/link/engine/engine.bash"
source "$SRCDIR/tests/link/output/objects.bash"
make_objects
load() { python3 "$SRCDIR/tests/tools/hunkload.py" --base 0 "$1"; }

# ---------------------------------------------------------------- writing

run_quarn -o prog a.o b.o c.o -L. -ll
expect_status "executable" 0
[ "$(stat -c %a prog)" = 755 ] || fail "executable: mode $(stat -c %a prog), expected 755"
# Code hunk at 8: sub is 0x10 behind the field at +2; a.o's .text+8 holds
# the address of a.o's .data (0x28), +12 that of helper (code+0x10), and
# c.o's .data (data+8) that of main (code+0).
load prog >image
expect_lines "relocated image" image \
    "hunk 0 CODE 00000008 24 4e7100104e714e7100000028000000184e754e754e750000" \
    "hunk 1 DATA 00000028 12 000000000000000000000008"

run_quarn -r -o obj.o a.o b.o
expect_status "relocatable object" 0
[ -f obj.o ] || fail "relocatable object: not written"
[ ! -x obj.o ] || fail "relocatable object: made executable"

run_quarn -osec -o prog a.o b.o c.o -L. -ll
expect_status "-osec refused" 1
expect_text "-osec refused" err 'Error 29: Can'"'"'t create output file with sections.
'

run_quarn -o nodir/prog a.o b.o c.o -L. -ll
expect_status "output cannot be created" 1
expect_text "output cannot be created" err 'Error 29: Can'"'"'t create output file nodir/prog.
'

# A writer that refuses its output leaves the old file as it was.
echo stale >refused.o
run_quarn -b nork-be -r -o refused.o a.o b.o
expect_status "refused by the writer" 1
expect_text "refused by the writer" err 'Error 62: Target file format doesn'"'"'t support relocatable objects.
'
[ "$(cat refused.o)" = stale ] || fail "refused by the writer: the old refused.o was changed"

# After an error no output is written.
run_quarn -o broken a.o b.o
expect_status "undefined symbol" 1
expect_lines "undefined symbol" err "Error 21: a.o (.text+0xc): Reference to undefined symbol helper."
[ ! -e broken ] || fail "undefined symbol: output written"

# A write error is fatal and leaves no half-written file (the pipe keeps
# the size limit away from the captured messages).
bash -c 'ulimit -f 0; trap "" XFSZ; "$0" -o big a.o b.o c.o -L. -ll; echo "status $?"' "$QUARN" 2>&1 | cat >limited
expect_text "write error" limited 'Fatal error 31: Error while writing to big.
Aborting.
status 1
'
[ ! -e big ] || fail "write error: big left behind"

# Outputs that are devices are written to, but never removed or made
# executable. Private nodes in the scratch directory stand for /dev/null and
# /dev/full (symbolic links where device nodes cannot be made).
mknod devnull c 1 3 2>/dev/null || ln -s /dev/null devnull
mknod devfull c 1 7 2>/dev/null || ln -s /dev/full devfull
mode_before=$(stat -L -c %a devnull)
run_quarn -o devnull a.o b.o c.o -L. -ll
expect_status "output to a null device" 0
[ -c devnull ] || fail "output to a null device: the device was replaced or removed"
[ "$(stat -L -c %a devnull)" = "$mode_before" ] || fail "output to a null device: mode changed to $(stat -L -c %a devnull)"
run_quarn -b nork-be -r -o devnull a.o b.o
expect_status "refused output to a null device" 1
[ -c devnull ] || fail "refused output to a null device: the device was removed"
run_quarn -o devfull a.o b.o c.o -L. -ll
expect_status "output to a full device" 1
expect_text "output to a full device" err 'Fatal error 31: Error while writing to devfull.
Aborting.
'
[ -c devfull ] || fail "output to a full device: the device was removed"

# ---------------------------------------------------------------- relocation rules

python3 - "$SRCDIR" <<'PY'
import sys
sys.path.insert(0, sys.argv[1] + '/tests/tools')
import nork
def obj(name, desc):
    open(name, 'wb').write(nork.build(desc))
# PC-relative references from .text to sections that cannot join it (not
# allocated): once section-relative (to a symbol of the same module, whose
# value nork does not add) and once through an external name.
obj('cross.o', {'sections': [
        {'name': '.text', 'attr': 'acx', 'align': 2, 'data': '4e714e714e714e71',
         'relocs': [{'type': 'pc', 'offset': 2, 'bsiz': 16, 'addend': 4, 'sym': 'local'},
                    {'type': 'pc', 'offset': 6, 'bsiz': 16, 'sym': 'other'}]},
        {'name': '.info', 'attr': 'dw', 'align': 2, 'data': '0000'}],
    'symbols': [{'name': 'local', 'sec': '.info', 'value': 0}]})
obj('other.o', {'sections': [{'name': '.note', 'attr': 'dw', 'align': 2, 'data': '0000'}],
    'symbols': [{'name': 'other', 'sec': '.note', 'bind': 'global', 'info': 'object'}]})
# 16-bit displacements from offset 0 of a 0x8000-byte .text to label, which
# the next module's .text defines at 0x8000; and a section-relative one.
for name, addend in (('far.o', 0), ('near.o', -2)):
    obj(name, {'sections': [
        {'name': '.text', 'attr': 'acx', 'align': 2, 'data': '4e71', 'size': 0x8000,
         'relocs': [{'type': 'pc', 'offset': 0, 'bsiz': 16, 'addend': addend, 'sym': 'label'}]}]})
obj('label.o', {'sections': [{'name': '.text', 'attr': 'acx', 'align': 2, 'data': '4e75'}],
    'symbols': [{'name': 'label', 'sec': '.text', 'bind': 'global'}]})
obj('self.o', {'sections': [
        {'name': '.text', 'attr': 'acx', 'align': 2, 'data': '4e71', 'size': 0x8002,
         'relocs': [{'type': 'pc', 'offset': 0, 'bsiz': 16, 'addend': 0x8000, 'sym': 'start'}]}],
    'symbols': [{'name': 'start', 'sec': '.text', 'value': 0}]})
PY

run_quarn -o cross cross.o other.o
expect_status "between hunks" 1
expect_text "between hunks" err 'Error 24: cross.o (.text+0x2): Illegal relative reference to .info+0x4.
Error 27: cross.o (.text+0x6): Illegal relative reference to symbol other.
'
[ ! -e cross ] || fail "between hunks: output written"

run_quarn -o far far.o label.o
expect_status "0x8000 forward" 1
expect_text "0x8000 forward" err 'Error 28: far.o (.text+0x0): Relative reference to relocatable symbol label=0x8000 + 0x0 (value to write: 0x8000) doesn'"'"'t fit into 16 bits.
'

run_quarn -o self self.o
expect_status "0x8000 forward in the section" 1
expect_text "0x8000 forward in the section" err 'self.o: In "start":
Error 25: self.o (.text+0x0): 16bit R_PC reference to .text+0x8000 (value to write: 0x8000) out of range.
'

run_quarn -o near near.o label.o
expect_status "0x7ffe forward" 0
load near | cut -c1-35 >image
expect_lines "0x7ffe forward" image "hunk 0 CODE 00000008 32772 7ffe0000"

finish
