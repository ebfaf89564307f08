#!/usr/bin/env bash
# Unwinding tables: .eh_frame stays read-only data in an output section of
# its own (no warning 58 for its references into the code), and without -T
# quarn makes .eh_frame_hdr with a PT_GNU_EH_FRAME entry: version 1, the
# address of .eh_frame, and one entry per frame description sorted by
# initial location (checked against readelf's reading of .eh_frame, and
# against GNU ld --eh-frame-hdr for the same inputs). A damaged .eh_frame
# is warning 145 and no table, never a crash.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
PROG="$SRCDIR/tests/link/elfmach/prog"
need python3
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

check() { # triple format qemu
    local triple=$1 format=$2 qemu=$3 d=$TESTTMP/$2 f
    need "$triple-gcc" "$triple-ld" "$triple-readelf" "$qemu"
    mkdir -p "$d"
    for f in sys main weakdef strong lib_add lib_mul lib_chain; do
        "$triple-gcc" -O2 -fno-pic -fcommon -ffreestanding -fno-builtin -fno-stack-protector \
            -fasynchronous-unwind-tables -c "$PROG/$f.c" -o "$d/$f.o"
    done
    local objs=("$d/sys.o" "$d/main.o" "$d/weakdef.o" "$d/strong.o" "$d/lib_add.o" "$d/lib_mul.o" "$d/lib_chain.o")
    "$QUARN" -b "$format" -o "$d/quarn" "${objs[@]}" 2>"$d/err" || { cat "$d/err"; die "$format: link failed"; }
    [ ! -s "$d/err" ] || { cat "$d/err"; die "$format: quarn warned"; }
    "$triple-ld" -z noseparate-code --eh-frame-hdr -o "$d/gnu" "${objs[@]}"
    local n ng
    "$triple-readelf" --debug-dump=frames "$d/quarn" >"$d/frames"
    n=$(python3 "$SRCDIR/tests/tools/ehhdr.py" "$d/quarn" "$d/frames") || die "$format: .eh_frame_hdr: $n"
    "$triple-readelf" --debug-dump=frames "$d/gnu" >"$d/gframes"
    ng=$(python3 "$SRCDIR/tests/tools/ehhdr.py" "$d/gnu" "$d/gframes") || die "$format: GNU ld's .eh_frame_hdr: $ng"
    [ "$n" = "$ng" ] && [ "$n" -gt 5 ] || die "$format: $n entries, GNU ld has $ng"
    # PT_GNU_EH_FRAME holds exactly .eh_frame_hdr; .eh_frame is read-only data of its own
    "$triple-readelf" -lW "$d/quarn" >"$d/ph"
    local idx
    idx=$(awk '/^  [A-Z]/ && $1 != "Type" { print i++, $1 }' "$d/ph" | awk '$2 == "GNU_EH_FRAME" { print $1 }')
    [ -n "$idx" ] || die "$format: no PT_GNU_EH_FRAME"
    grep -qE "^   0*$idx +\.eh_frame_hdr *$" "$d/ph" || die "$format: PT_GNU_EH_FRAME does not hold .eh_frame_hdr alone"
    "$triple-readelf" -SW "$d/quarn" | grep -qE '\] \.eh_frame +PROGBITS .* A +0 ' || die "$format: .eh_frame is not read-only data"
    rc=0
    "$qemu" "$d/quarn" >/dev/null || rc=$?
    [ $rc = 105 ] || die "$format: program returned $rc"
}
check i686-linux-gnu elf32i386 qemu-i386
check powerpc-linux-gnu elf32ppcbe qemu-ppc

# Damaged tables: a record longer than its section, an FDE whose CIE
# pointer leads outside the section, a CIE of an unknown version (the
# offset is that of the FDE that uses it).
damaged=(
    '.long 0x40|record longer than the section|0x0'
    '.long 8; .long 0x100; .long 0|FDE points in front of the section|0x0'
    '.long 12; .long 0; .byte 9, 0, 1, 1; .long 0; .long 12; .long 20; .long 0; .long 0|unknown CIE version|0x10'
)
printf '\t.text\n\t.globl _start\n_start:\tret\n' >start.s
i686-linux-gnu-as -o start.o start.s
for c in "${damaged[@]}"; do
    IFS='|' read -r body why off <<<"$c"
    printf '\t.section .eh_frame,"a",@progbits\n\t%s\n' "$body" >bad.s
    i686-linux-gnu-as -o bad.o bad.s
    "$QUARN" -b elf32i386 -o bad start.o bad.o 2>err || { cat err; die "damaged .eh_frame ($why) failed the link"; }
    want="Warning 145: bad.o: Damaged .eh_frame at offset $off ($why): no .eh_frame_hdr lookup table is made."
    [ "$(cat err)" = "$want" ] || { cat err; die "wanted: $want"; }
    i686-linux-gnu-readelf -lW bad | grep -q GNU_EH_FRAME && die "$why: a PT_GNU_EH_FRAME without a table"
    i686-linux-gnu-readelf -SW bad | grep -q '\.eh_frame_hdr' && die "$why: an .eh_frame_hdr was made"
done
finish
