#!/usr/bin/env bash
# Without -T an ELF program gets the built-in Linux layout of its machine:
# the usual base address, the headers mapped in the first segment, code
# and read-only data in one read+execute segment, data and bss on a new
# page in a read+write segment, a stack that is not executable, the index
# of the unwinding tables (PT_GNU_EH_FRAME, ARM's PT_ARM_EXIDX), and every
# section placed. The freestanding C program runs under qemu-user on all
# four machines, as the one GNU ld lays out with its own built-in script
# (without separate code pages).
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
PROG="$SRCDIR/tests/link/elfmach/prog"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

# machine: triple format qemu base page
machines=(
    "i686-linux-gnu elf32i386 qemu-i386 0x08048000 0x1000"
    "powerpc-linux-gnu elf32ppcbe qemu-ppc 0x10000000 0x10000"
    "m68k-linux-gnu elf32m68k qemu-m68k 0x80000000 0x2000"
    "arm-linux-gnueabi elf32armle qemu-arm 0x00010000 0x1000"
)
for m in "${machines[@]}"; do
    read -r triple format qemu base page <<<"$m"
    need "$triple-gcc" "$triple-ld" "$triple-readelf" "$qemu" eu-elflint
    d=$TESTTMP/$format
    mkdir -p "$d"
    for f in sys main weakdef strong lib_add lib_mul lib_chain; do
        "$triple-gcc" -O2 -fno-pic -fcommon -ffreestanding -fno-builtin -fno-stack-protector -funwind-tables \
            -c "$PROG/$f.c" -o "$d/$f.o"
    done
    libgcc=$("$triple-gcc" -print-libgcc-file-name)
    objs=("$d/sys.o" "$d/main.o" "$d/weakdef.o" "$d/strong.o" "$d/lib_add.o" "$d/lib_mul.o" "$d/lib_chain.o" "$libgcc")
    # (GNU ld puts code on pages of its own on i386; quarn's layout is the
    # classic one with code and read-only data in one segment)
    "$triple-ld" -z noseparate-code --eh-frame-hdr -o "$d/gnu" "${objs[@]}"
    "$QUARN" -b "$format" -o "$d/quarn" "${objs[@]}" 2>"$d/err" || { cat "$d/err"; die "$format: quarn failed"; }
    # no section left out, no .note.GNU-stack warned about
    if grep -v "libgcc.a(" "$d/err" | grep . >&2; then die "$format: quarn reported problems"; fi
    for exe in gnu quarn; do
        rc=0
        "$qemu" "$d/$exe" >"$d/$exe.out" 2>&1 || rc=$?
        echo "exit status $rc" >>"$d/$exe.out"
    done
    diff -u "$d/gnu.out" "$d/quarn.out" >&2 || die "$format: the program behaves differently"
    grep -qxF "exit status 105" "$d/quarn.out" || die "$format: wrong exit status"

    lint=$(eu-elflint --gnu-ld "$d/quarn" 2>&1) || die "$format: eu-elflint: $lint"
    ph() { "$triple-readelf" -lW "$1" | awk '$1 ~ /^(LOAD|GNU_STACK|GNU_EH_FRAME|EXIDX|PHDR|INTERP|DYNAMIC)$/'; }
    # the permission pattern of the PT_LOAD segments (in order) and the other
    # entries (the stack, the unwinding table index) are GNU ld's
    pattern() { ph "$1" | awk '$1 == "LOAD" { print $1, $(NF-1) }'; ph "$1" | awk '$1 != "LOAD" { print $1, $(NF-1) }' | sort; }
    [ "$(pattern "$d/quarn")" = "$(pattern "$d/gnu")" ] ||
        { ph "$d/gnu"; ph "$d/quarn"; die "$format: segments differ from GNU ld's"; }
    # first segment: offset 0 at the base address (headers mapped)
    first=$(ph "$d/quarn" | awk '$1 == "LOAD" { print $2, $3; exit }')
    [ "$first" = "0x000000 $(printf '0x%08x' "$base")" ] || die "$format: first segment at $first"
    # every segment's offset is congruent to its address modulo the page size
    while read -r off addr; do
        [ $((off % page)) = $((addr % page)) ] || die "$format: segment at $addr has offset $off"
    done < <(ph "$d/quarn" | awk '$1 == "LOAD" { print $2, $3 }')
    # every allocated section lies in a PT_LOAD
    "$triple-readelf" -lW "$d/quarn" | awk '/Section to Segment/ { on = 1; next } on && NF > 1 { for (i = 2; i <= NF; i++) print $i }' |
        sort >"$d/mapped"
    "$triple-readelf" -SW "$d/quarn" | awk '$0 ~ /^ *\[/ { sub(/^ *\[ *[0-9]+\] */, ""); if ($0 ~ / [WAX]*A[WAXMS]* /) print $1 }' |
        sort >"$d/alloc"
    missing=$(comm -13 "$d/mapped" "$d/alloc")
    [ -z "$missing" ] || die "$format: allocated sections outside the segments: $missing"
    # the entry point is _start
    entry=$("$triple-readelf" -hW "$d/quarn" | awk '/Entry point/ { print $4 }')
    start=$("$triple-readelf" -sW "$d/quarn" | awk '$8 == "_start" { print $2 }')
    [ "$(printf '%x' "$entry")" = "$(printf '%x' "0x$start")" ] || die "$format: entry $entry is not _start ($start)"
    # _end lies behind the bss
    "$triple-readelf" -sW "$d/quarn" | awk '$8 == "_end" || $8 == "__bss_start" || $8 == "_edata" { n++ } END { exit n != 3 }' ||
        die "$format: _edata/__bss_start/_end missing"
done

# A program with an interpreter gets PT_PHDR and PT_INTERP in front of its
# segments, .interp first in the file, and its notes behind it in a
# PT_NOTE; the unwinding table index gets PT_GNU_EH_FRAME; the stack comes last.
d=$TESTTMP/elf32i386
printf '\t.section .interp,"a",@progbits\n\t.asciz "/lib/ld-linux.so.2"\n\t.section .note.ABI-tag,"a",@note\n\t.p2align 2\n\t.long 4,16,1\n\t.asciz "GNU"\n\t.long 0,3,2,0\n' >interp.s
i686-linux-gnu-as -o interp.o interp.s
"$QUARN" -b elf32i386 -o interp interp.o "$d/sys.o" "$d/main.o" "$d/weakdef.o" "$d/strong.o" "$d/lib_add.o" "$d/lib_mul.o" "$d/lib_chain.o"
types=$(i686-linux-gnu-readelf -lW interp | awk '/^  [A-Z]/ && $1 != "Type" && $1 != "Segment" { print $1 }' | tr '\n' ' ')
[ "$types" = "PHDR INTERP LOAD LOAD NOTE GNU_EH_FRAME GNU_STACK " ] || die "program headers of a program with an interpreter: $types"
secname() { i686-linux-gnu-readelf -SW interp | awk -v n="$1" '$0 ~ "^ *\\[ *" n "\\]" { sub(/^ *\[ *[0-9]+\] */, ""); print $1 }'; }
first=$(secname 1)
[ "$first" = .interp ] || die "first section is $first"
i686-linux-gnu-readelf -lW interp | grep -q 'Requesting program interpreter: /lib/ld-linux.so.2' || die "no PT_INTERP"
i686-linux-gnu-readelf -lW interp | grep -qE '^   0*4 +\.note\.ABI-tag *$' || die "the note is not in PT_NOTE"
[ "$(secname 2)" = .note.ABI-tag ] || die "the note does not follow .interp"
lint=$(eu-elflint --gnu-ld interp 2>&1) || die "eu-elflint: $lint"

# An input whose .note.GNU-stack asks for an executable stack gets one.
printf '\t.text\n\t.globl _start\n_start:\tret\n\t.section .note.GNU-stack,"x",@progbits\n' >xs.s
i686-linux-gnu-as -o xs.o xs.s
"$QUARN" -b elf32i386 -o xs xs.o
i686-linux-gnu-readelf -lW xs | grep -q 'GNU_STACK.* RWE ' || die "an executable stack was asked for"
finish
