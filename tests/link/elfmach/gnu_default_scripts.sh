#!/usr/bin/env bash
# GNU ld's default static script of each ELF machine (`ld -static
# --verbose`, taken from the installed GNU ld at test time) links a
# freestanding C program: quarn accepts the script with no message beyond
# the ignored OUTPUT_FORMAT and OUTPUT_ARCH, and the program runs under
# qemu-user (x86-64 natively) as GNU ld's link of it does; on m68k and ARM
# its sections are where GNU ld puts them.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
PROG="$SRCDIR/tests/link/elfmach/prog"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

# triplet | quarn's format | how the program runs | whether the layout is
# GNU ld's (on x86 GNU ld aligns the data segment for -z relro, which quarn
# does not do; on PowerPC quarn writes one more program header)
while IFS='|' read -r triple format runner layout; do
    [ -n "$triple" ] || continue
    need "$triple-gcc" "$triple-ld" "$triple-readelf" ${runner:+"$runner"}
    mkdir "$triple" && cd "$triple"
    "$triple-ld" -static --verbose | awk '/^==========/ { inside = !inside; next } inside' >default.ld
    grep -q 'SECTIONS' default.ld || die "$triple-ld --verbose printed no script"
    for f in sys default_hello; do
        "$triple-gcc" -O2 -fno-pic -ffreestanding -fno-builtin -fno-stack-protector -I"$PROG" \
            -c "$PROG/$f.c" -o "$f.o"
    done
    "$triple-ld" -static -T default.ld -o gnu sys.o default_hello.o
    run_quarn -b "$format" -static -T "$TESTTMP/$triple/default.ld" -o "$TESTTMP/$triple/quarn" \
        "$TESTTMP/$triple/sys.o" "$TESTTMP/$triple/default_hello.o"
    expect_status "$triple: linking with the default script" 0
    if grep -v '^Warning 69: .* GNU command <OUTPUT_\(FORMAT\|ARCH\)> ignored\.$' "$TESTTMP/err" >&2; then
        fail "$triple: quarn reported problems with the default script"
    fi
    if [ "$status" -eq 0 ]; then
        # where quarn gives GNU ld's layout: .text, .rodata, .data and .bss
        # at GNU ld's addresses with GNU ld's sizes
        if [ "$layout" = same ]; then
            sections() {
                "$triple-readelf" -SW "$1" |
                    awk '/\] \.(text|rodata|data|bss) / { sub(/.*\] /, ""); print $1, $3, $5 }'
            }
            sections gnu >gnu.sections
            sections quarn >quarn.sections
            [ "$(wc -l <gnu.sections)" -ge 3 ] || die "$triple: no sections read from GNU ld's output"
            diff -u gnu.sections quarn.sections >&2 || fail "$triple: quarn's layout differs from GNU ld's"
        fi
        for exe in gnu quarn; do
            rc=0
            ${runner:+"$runner"} "./$exe" >"$exe.out" 2>&1 || rc=$?
            echo "exit status $rc" >>"$exe.out"
        done
        printf "hello from GNU ld's default layout\nexit status 42\n" >expected
        cmp -s expected gnu.out || die "$triple: GNU ld's link of the program printed: $(cat gnu.out)"
        cmp -s expected quarn.out || fail "$triple: quarn's link printed: $(cat quarn.out)"
    fi
    cd "$TESTTMP"
done <<'MACHINES'
i686-linux-gnu|elf32i386|qemu-i386|differs
x86_64-linux-gnu|elf64x86||differs
powerpc-linux-gnu|elf32ppcbe|qemu-ppc|differs
m68k-linux-gnu|elf32m68k|qemu-m68k|same
arm-linux-gnueabi|elf32armle|qemu-arm|same
MACHINES
finish "GNU ld's default scripts link programs that run"
