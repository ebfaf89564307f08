#!/usr/bin/env bash
# ELF programs linked by a script without PHDRS, whose code and data meet on
# one memory page: the segments quarn makes itself give that page a single
# PT_LOAD segment (read, write and execute), as GNU ld does, and the program
# runs. Data on a page of its own keeps a segment of its own, and segments
# declared in PHDRS stay exactly as declared. Every machine is compared with
# GNU ld's program headers and run under qemu.
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

# name, quarn format, tool prefix, qemu, page size of the format
machines=(
    "m68k elf32m68k m68k-linux-gnu qemu-m68k 0x2000"
    "i386 elf32i386 i686-linux-gnu qemu-i386 0x1000"
    "arm elf32armle arm-linux-gnueabi qemu-arm 0x1000"
    "ppc elf32ppcbe powerpc-linux-gnu qemu-ppc 0x10000"
)
for m in "${machines[@]}"; do
    read -r _ _ pre qemu _ <<<"$m"
    for tool in $pre-as $pre-ld $pre-readelf $qemu; do
        command -v $tool >/dev/null || {
            echo "FAIL: $tool is missing (Debian packages binutils-<machine>-linux-gnu*, qemu-user)"
            exit 1
        }
    done
done

source "$SRCDIR/tests/link/lib/common.bash"

# Each program reads a counter from .data (41), adds one, stores the sum in
# .bss, reads it back from there and exits with it: 42 only when code, data
# and bss are all mapped with the permissions they need.
cat >m68k.s <<'S'
	.text
	.globl _start
_start:	move.l cnt,%d0
	addq.l #1,%d0
	move.l %d0,scratch
	move.l scratch,%d1
	moveq #1,%d0
	trap #0
	.data
cnt:	.long 41
	.bss
scratch: .space 4
S
cat >i386.s <<'S'
	.text
	.globl _start
_start:	movl cnt,%eax
	incl %eax
	movl %eax,scratch
	movl scratch,%ebx
	movl $1,%eax
	int $0x80
	.data
cnt:	.long 41
	.bss
scratch: .space 4
S
cat >arm.s <<'S'
	.text
	.globl _start
_start:	ldr r1, =cnt
	ldr r0, [r1]
	add r0, r0, #1
	ldr r2, =scratch
	str r0, [r2]
	ldr r0, [r2]
	mov r7, #1
	svc #0
	.data
cnt:	.long 41
	.bss
scratch: .space 4
S
cat >ppc.s <<'S'
	.text
	.globl _start
_start:	lis 9, cnt@ha
	lwz 3, cnt@l(9)
	addi 3, 3, 1
	lis 10, scratch@ha
	stw 3, scratch@l(10)
	lwz 3, scratch@l(10)
	li 0, 1
	sc
	.data
cnt:	.long 41
	.bss
scratch: .space 4
S

# script <layout> <page size>
script() {
    local page=$2
    case $1 in
    onepage) printf 'SECTIONS {\n  . = 0x80000000;\n  .text : { *(.text) }\n  .data : { *(.data) }\n  .bss : { *(.bss) }\n}\n' ;;
    datafirst) printf 'SECTIONS {\n  . = 0x80000000;\n  .data : { *(.data) }\n  .text : { *(.text) }\n  .bss : { *(.bss) }\n}\n' ;;
    bssbetween) printf 'SECTIONS {\n  . = 0x80000000;\n  .text : { *(.text) }\n  .bss : { *(.bss) }\n  .data : { *(.data) }\n}\n' ;;
    nextpage) printf 'SECTIONS {\n  . = 0x80000000;\n  .text : { *(.text) }\n  . = ALIGN(%s);\n  .data : { *(.data) }\n  .bss : { *(.bss) }\n}\n' "$page" ;;
    samepageoffset) printf 'SECTIONS {\n  . = 0x80000000;\n  .text : { *(.text) }\n  . = ALIGN(%s) + (. & (%s - 1));\n  .data : { *(.data) }\n  .bss : { *(.bss) }\n}\n' "$page" "$page" ;;
    phdrs) printf 'PHDRS { text PT_LOAD; data PT_LOAD; }\nSECTIONS {\n  . = 0x80000000;\n  .text : { *(.text) } :text\n  .data : { *(.data) } :data\n  .bss : { *(.bss) }\n}\n' ;;
    headers) printf 'SECTIONS {\n  . = 0x80000000 + SIZEOF_HEADERS;\n  .text : { *(.text) }\n  .data : { *(.data) }\n  .bss : { *(.bss) }\n}\n' ;;
    esac
}

# loads <readelf> <file>: offset, addresses, sizes, flags and alignment of each PT_LOAD
loads() { "$1" -lW "$2" | awk '$1 == "LOAD" { $1 = ""; print }'; }

# shared_page <readelf> <file> <page>: prints the first pair of PT_LOAD
# segments whose memory pages overlap
shared_page() {
    local page=$(($3)) a b
    local -a segs=()
    while read -r va ms; do
        segs+=("$((va / page)) $(((va + ms - 1) / page)) $va")
    done < <("$1" -lW "$2" | awk '$1 == "LOAD" && $6 != "0x00000" { print $3, $6 }' |
        while read -r va ms; do echo $((va)) $((ms)); done)
    for ((a = 0; a < ${#segs[@]}; a++)); do
        for ((b = a + 1; b < ${#segs[@]}; b++)); do
            read -r s1 e1 v1 <<<"${segs[a]}"
            read -r s2 e2 v2 <<<"${segs[b]}"
            if [ "$s1" -le "$e2" ] && [ "$s2" -le "$e1" ]; then
                printf 'segments at 0x%x and 0x%x\n' "$v1" "$v2"
                return
            fi
        done
    done
}

# run <qemu> <program>: its exit status
run() {
    set +e
    "$1" "./$2" 2>/dev/null
    local status=$?
    set -e
    echo $status
}

# layout, PT_LOAD segments GNU ld makes (the test proves nothing otherwise),
# and how quarn's program headers are checked: "gnu" (the same as GNU
# ld's), "pages" (no two segments on one page; the start address differs
# from GNU ld's because the header sizes differ)
layouts=(
    "onepage 1 gnu"
    "datafirst 1 gnu"
    "bssbetween 1 gnu"
    "nextpage 2 gnu"
    "samepageoffset 2 gnu"
    "phdrs 2 gnu"
    "headers - pages"
)
for m in "${machines[@]}"; do
    read -r name fmt pre qemu page <<<"$m"
    $pre-as -o $name.o $name.s
    for l in "${layouts[@]}"; do
        read -r layout gnu_loads check <<<"$l"
        t="$name $layout"
        script $layout $page >$name.$layout.ld
        $pre-ld -T $name.$layout.ld -e _start -o $name.$layout.g $name.o 2>/dev/null
        if ! "$QUARN" -b $fmt -T $name.$layout.ld -e _start -o $name.$layout.q $name.o 2>$name.$layout.err; then
            fail "$t: quarn failed:"
            cat $name.$layout.err
            continue
        fi
        # The bss between code and data is inside the one segment and
        # becomes zeroed file contents; nothing else is worth a message.
        if [ $layout = bssbetween ]; then
            echo "Warning 82: Intermediate uninitialized sections in ELF segment < text> (first=<.bss>, last=<.bss>) will be turned into initialized." >$name.$layout.want
        else
            : >$name.$layout.want
        fi
        diff -u $name.$layout.want $name.$layout.err || fail "$t: quarn's messages differ (- expected, + quarn)"
        loads $pre-readelf $name.$layout.g >$name.$layout.g.loads
        loads $pre-readelf $name.$layout.q >$name.$layout.q.loads
        if [ "$gnu_loads" != - ] && [ "$(wc -l <$name.$layout.g.loads)" -ne "$gnu_loads" ]; then
            fail "$t: GNU ld made $(wc -l <$name.$layout.g.loads) PT_LOAD segments, not $gnu_loads"
        fi
        case $check in
        gnu)
            diff -u $name.$layout.g.loads $name.$layout.q.loads ||
                fail "$t: PT_LOAD segments differ from GNU ld's (- GNU ld, + quarn)"
            ;;
        pages)
            shared=$(shared_page $pre-readelf $name.$layout.q $page)
            [ -z "$shared" ] || fail "$t: quarn's $shared share a page"
            ;;
        esac
        # Segments declared on one page lose their permissions there under
        # any linker: only the others are run.
        [ $layout != phdrs ] || continue
        gs=$(run $qemu $name.$layout.g)
        qs=$(run $qemu $name.$layout.q)
        [ "$gs" = 42 ] || fail "$t: GNU ld's program exited with $gs, expected 42"
        [ "$qs" = "$gs" ] || fail "$t: quarn's program exited with $qs, GNU ld's with $gs"
    done
done

finish "code and data on one page share one segment, as in GNU ld"
