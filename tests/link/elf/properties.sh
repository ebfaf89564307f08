#!/bin/bash
# x86 property notes (.note.gnu.property): the objects' notes are merged
# into one as GNU ld merges them (the AND of the feature bits such as IBT
# and SHSTK where every object has them, the OR of the ISA levels needed,
# the OR of the x86 "used" bits where every object has them), and a
# PT_GNU_PROPERTY entry covers it; x86-64 (properties padded to 8) and
# i386 (padded to 4), each link compared with GNU ld's for the same
# objects. A note with a property type outside the merged ranges leaves
# the notes as they are, without PT_GNU_PROPERTY.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need as ld readelf
ln -sf "$QUARN" ld.quarn

# note NAME WORD TYPE=VALUE...: NAME.s, a property note with these
# properties (none: no note)
note() {
    local name=$1 word=$2 p
    shift 2
    {
        if [ $# -gt 0 ]; then
            echo '.section .note.gnu.property,"a",@note'
            echo ".balign $word"
            echo ".long 4, $(($# * (8 + word))), 5"
            echo '.asciz "GNU"'
            for p in "$@"; do
                echo ".long ${p%=*}, 4, ${p#*=}"
                [ "$word" = 8 ] && echo '.long 0'
            done
        fi
        echo '.text'
    } >"$name.s"
}

# properties FILE: what readelf says the notes of FILE hold
properties() { readelf -nW "$1" | sed -n 's/.*Properties: //p'; }

IBT_SHSTK=0xc0000002   # GNU_PROPERTY_X86_FEATURE_1_AND
ISA_NEEDED=0xc0008002  # GNU_PROPERTY_X86_ISA_1_NEEDED
FEATURE2=0xc0010001    # GNU_PROPERTY_X86_FEATURE_2_USED

# name | start's properties | a's | b's
cases=(
    "all-have|$IBT_SHSTK=3 $ISA_NEEDED=1|$IBT_SHSTK=3 $ISA_NEEDED=1|$IBT_SHSTK=1 $ISA_NEEDED=2"
    "start-has-none||$IBT_SHSTK=3 $ISA_NEEDED=1|$IBT_SHSTK=3 $ISA_NEEDED=4"
    "and-to-zero|$IBT_SHSTK=1|$IBT_SHSTK=2|$IBT_SHSTK=3"
    "used-everywhere|$FEATURE2=1|$FEATURE2=2 $ISA_NEEDED=1|$FEATURE2=4"
    "used-once|$ISA_NEEDED=1|$FEATURE2=2|$ISA_NEEDED=2"
)
for machine in x86_64 i386; do
    if [ $machine = x86_64 ]; then
        word=8 emul=elf_x86_64 asflags=--64
        start='_start: mov $60, %eax; xor %edi, %edi; syscall'
    else
        word=4 emul=elf_i386 asflags=--32
        start='_start: mov $1, %eax; xor %ebx, %ebx; int $0x80'
    fi
    for c in "${cases[@]}"; do
        IFS='|' read -r name ps pa pb <<<"$c"
        t=$machine-$name
        # shellcheck disable=SC2086
        note s $word $ps
        printf '.globl _start\n%s\n' "$start" >>s.s
        # shellcheck disable=SC2086
        note a $word $pa
        # shellcheck disable=SC2086
        note b $word $pb
        for f in s a b; do as $asflags $f.s -o $f.o; done
        ld -m $emul -o $t.gnu s.o a.o b.o
        ./ld.quarn -m $emul -o $t s.o a.o b.o 2>$t.err || { fail "$t: does not link"; cat $t.err; continue; }
        [ "$(properties $t)" = "$(properties $t.gnu)" ] ||
            fail "$t: properties '$(properties $t)', GNU ld: '$(properties $t.gnu)'"
        [ "$(readelf -nW $t | grep -c NT_GNU_PROPERTY_TYPE_0)" = "$(readelf -nW $t.gnu | grep -c NT_GNU_PROPERTY_TYPE_0)" ] ||
            fail "$t: not as many property notes as GNU ld writes"
        # the entry covers the note, as GNU ld's does
        want=$(readelf -lW $t.gnu | awk '$1 == "GNU_PROPERTY" { print $5, $6, $NF }')
        got=$(readelf -lW $t | awk '$1 == "GNU_PROPERTY" { print $5, $6, $NF }')
        [ "$got" = "$want" ] || fail "$t: GNU_PROPERTY '$got', GNU ld's '$want'"
        if [ -n "$got" ]; then
            read -r addr _ <<<"$(readelf -lW $t | awk '$1 == "GNU_PROPERTY" { print $3 }')"
            readelf -SW $t | grep -Eq " \.note\.gnu\.property +NOTE +0*${addr#0x} " ||
                fail "$t: GNU_PROPERTY does not start at .note.gnu.property"
        fi
        if [ $machine = x86_64 ] && [ "$(uname -m)" = x86_64 ]; then
            ./$t || fail "$t: the program exits with $?"
        fi
    done
done

# a type outside the merged ranges: the notes stay as they are
note s 8 0x1234=1
printf '.globl _start\n_start: mov $60, %%eax; xor %%edi, %%edi; syscall\n' >>s.s
note a 8 "$ISA_NEEDED=1"
as s.s -o s.o && as a.s -o a.o
./ld.quarn -m elf_x86_64 -o unknown s.o a.o 2>unknown.err || { fail "unknown: does not link"; cat unknown.err; }
[ "$(readelf -nW unknown | grep -c NT_GNU_PROPERTY_TYPE_0)" = 2 ] || fail "unknown: the two notes were not kept"
readelf -lW unknown | grep -q GNU_PROPERTY && fail "unknown: a GNU_PROPERTY entry over notes that were not merged"

finish "x86 property notes merged as GNU ld merges them, with PT_GNU_PROPERTY"
