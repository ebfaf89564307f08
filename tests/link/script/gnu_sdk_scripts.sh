#!/usr/bin/env bash
# Scripts as embedded SDKs write them for GNU ld: /DISCARD/ for what GCC
# leaves in every object, section names with '-', expressions without
# blanks, and layouts that go from data to code and back in one region.
# quarn must link them without messages to the bytes GNU ld makes, and an
# ELF program laid out that way must run.
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

CC=m68k-linux-gnu-gcc
AS=m68k-linux-gnu-as
LD=m68k-linux-gnu-ld
for tool in $CC $AS $LD srec_cat readelf qemu-m68k; do
    command -v $tool >/dev/null || {
        echo "FAIL: $tool is missing (Debian packages gcc-m68k-linux-gnu, binutils-m68k-linux-gnu, srecord, binutils, qemu-user)"
        exit 1
    }
done

source "$SRCDIR/tests/link/lib/common.bash"

# link_quiet <name> <quarn options...>: quarn must succeed without a message.
link_quiet() {
    local name=$1
    shift
    if ! "$QUARN" "$@" 2>"$name.err"; then
        fail "$name: quarn failed:"; cat "$name.err"; return 1
    fi
    if [ -s "$name.err" ]; then
        fail "$name: quarn reported:"; cat "$name.err"; return 1
    fi
}

# same <name> <quarn file> <GNU ld file>
same() {
    if ! cmp -s "$2" "$3"; then
        fail "$1: images differ (quarn $(stat -c %s "$2") bytes, GNU ld $(stat -c %s "$3") bytes)"
        cmp -l "$2" "$3" | head -10 || true
    fi
}

# ---------------------------------------------------------------- an SDK script

# GCC's objects carry .comment and .note.GNU-stack; the SDK script throws
# them away. A function lives in a section whose name has a '-'.
cat >main.c <<'C'
extern char _etext[], _sdata[], _edata[], _end[], text_minus_2[], past_gap[];
int counter = 5;
static const char msg[] = "sdk";
__attribute__((section(".text.hot-path"))) int hot(int x) { return x * 3 + counter; }
const void *const table[] = { _etext, _sdata, _edata, _end, text_minus_2, past_gap, msg, hot };
int buffer[8];
int main(void) { buffer[1] = hot(2); return buffer[1]; }
C
$CC -O1 -fno-pic -c -o main.o main.c
for s in .comment .note.GNU-stack .text.hot-path; do
    readelf -SW main.o | grep -F " $s " >/dev/null || fail "main.o has no $s section, the test proves nothing"
done

cat >sdk.ld <<'LD'
MEMORY {
  rom (rx) : ORIGIN = 0x10000, LENGTH = 64K
  ram (rwx) : ORIGIN = 0x80000, LENGTH = 16K
}
SECTIONS {
  .text : {
    *(.text .text.*) *(.text.hot-path)
    . = .-4+8; past_gap = .;
    *(.rodata*)
    _etext = .;
  } > rom
  text_minus_2 = ADDR(.text)-2;
  .data : { _sdata = .; *(.data) _edata = .; } > ram AT> rom
  .bss (NOLOAD) : { *(.bss) *(COMMON) _end = .; } > ram
  /DISCARD/ : { *(.comment) *(.note.GNU-stack) }
}
LD
if link_quiet sdk -b rawbin1 -T sdk.ld -o sdk.q main.o; then
    $LD -T sdk.ld --oformat binary -o sdk.g main.o
    same sdk sdk.q sdk.g
fi

# A reference into a section that /DISCARD/ took is an error, as for a
# section no description took, and no output is written.
cat >ref.s <<'ASM'
	.text
	.globl _start
_start:	move.l #junk_sym,%d0
	rts
ASM
cat >junk.s <<'ASM'
	.section .junk,"a"
	.globl junk_sym
junk_sym:	.long 1
ASM
$AS -o ref.o ref.s
$AS -o junk.o junk.s
cat >ref.ld <<'LD'
SECTIONS {
  .text 0x1000 : { *(.text) }
  .bss : { *(.bss) *(.data) }
  /DISCARD/ : { *(.junk) }
}
LD
set +e
"$QUARN" -b rawbin1 -T ref.ld -o ref.out ref.o junk.o 2>ref.err
status=$?
set -e
printf 'Error 112: ref.o (.text+0x2): Cannot resolve reference to junk_sym, because section .junk was not recognized by the linker script.\n' >ref.expected
[ "$status" -eq 1 ] || fail "ref: exit status $status, expected 1"
diff -u ref.expected ref.err || fail "ref: messages differ"
[ ! -e ref.out ] || fail "ref: an output file was written after an error"

# ---------------------------------------------------------------- data, code, data

cat >seg.s <<'ASM'
	.text
	.globl _start
_start:	move.l #d1,%a0
	move.l (%a0),%d1
	move.l #d2,%a0
	add.l (%a0),%d1
	jsr helper
	moveq #1,%d0
	trap #0
	.section .text2,"ax"
helper:	add.l #30,%d1
	rts
	.data
d1:	.long 5
	.section .data2,"aw"
d2:	.long 7
ASM
$AS -o seg.o seg.s

# One region, no PHDRS: data, then code, then data again. A raw format writes
# no segments, so nothing may fail; the images are GNU ld's.
cat >ddc.ld <<'LD'
SECTIONS {
  .data 0x4000 : { *(.data) }
  .text : { *(.text) }
  .data2 : { *(.data2) }
  .text2 : { *(.text2) }
  .bss : { *(.bss) }
}
LD
# Code placed first at a higher address than code that follows it.
cat >back.ld <<'LD'
SECTIONS {
  .text 0x6000 : { *(.text) }
  .text2 0x5000 : { *(.text2) }
  .data : { *(.data) *(.data2) *(.bss) }
}
LD
# The records start at the lowest address; GNU ld's binary image there.
for layout in "ddc 0x4000" "back 0x5000"; do
    read -r s base <<<"$layout"
    $LD -T $s.ld --oformat binary -o $s.g seg.o
    link_quiet $s.rawbin1 -b rawbin1 -T $s.ld -o $s.rawbin1 seg.o && same "$s rawbin1" $s.rawbin1 $s.g
    link_quiet $s.ihex -b ihex -T $s.ld -o $s.ihex seg.o &&
        srec_cat $s.ihex -intel -offset -$base -o $s.ihex.bin -binary && same "$s ihex" $s.ihex.bin $s.g
    link_quiet $s.srec37 -b srec37 -T $s.ld -o $s.srec37 seg.o &&
        srec_cat $s.srec37 -motorola -offset -$base -o $s.srec37.bin -binary && same "$s srec37" $s.srec37.bin $s.g
done

# rawseg writes one file per segment: the second data segment gets a file of
# its own instead of failing the link. The code behind it goes on in it, as
# code does in an open data segment. Addresses and bytes are GNU ld's.
$LD -T ddc.ld -o ddc.elf seg.o 2>/dev/null # (it warns about the RWX segment)
# sec <name>: address and size of a section of GNU ld's link, in decimal.
sec() {
    local at size
    read -r at size <<<"$(readelf -SW ddc.elf | awk -v n="$1" '{ for (i = 1; i < NF; i++) if ($i == n) print $(i + 2), $(i + 4) }')"
    echo $((0x$at)) $((0x$size))
}
read -r data_at data_size <<<"$(sec .data)"
read -r text_at text_size <<<"$(sec .text)"
read -r data2_at _ <<<"$(sec .data2)"
read -r text2_at text2_size <<<"$(sec .text2)"
if link_quiet ddc.rawseg -b rawseg -T ddc.ld -o ddc.rawseg seg.o; then
    printf '"ddc.rawseg. data" 0x%x 0x%x\n"ddc.rawseg. text" 0x%x 0x%x\n"ddc.rawseg. data2" 0x%x 0x%x\n' \
        $data_at $data_size $text_at $text_size $data2_at $((text2_at + text2_size - data2_at)) >ddc.rawseg.expected
    diff -u ddc.rawseg.expected ddc.rawseg || fail "rawseg: control file differs (- expected, + quarn)"
    for part in "data $data_at $data_size" "text $text_at $text_size" \
        "data2 $data2_at $((text2_at + text2_size - data2_at))"; do
        read -r name at size <<<"$part"
        dd if=ddc.g of=ddc.$name.expected bs=1 skip=$((at - 0x4000)) count=$size 2>/dev/null
        cmp -s "ddc.rawseg. $name" ddc.$name.expected || fail "rawseg: segment $name differs from GNU ld's bytes"
    done
fi

# ELF: the same order in pages of their own gives a PT_LOAD segment per
# output section, as GNU ld makes them, and the program runs (exit status
# 5 + 7 + 30).
cat >pages.ld <<'LD'
SECTIONS {
  .data 0x80010000 : { *(.data) }
  .text 0x80020000 : { *(.text) }
  .data2 0x80030000 : { *(.data2) }
  .text2 0x80040000 : { *(.text2) }
  .bss : { *(.bss) }
}
LD
loads() { readelf -lW "$1" | awk '$1 == "LOAD" { print $3, $4, $5, $6, $7, $NF }'; }
$LD -T pages.ld -e _start -o pages.g seg.o
if link_quiet pages.elf -b elf32m68k -T pages.ld -e _start -o pages.q seg.o; then
    loads pages.g >pages.g.loads
    loads pages.q >pages.q.loads
    [ "$(wc -l <pages.g.loads)" -eq 4 ] || fail "GNU ld made $(wc -l <pages.g.loads) PT_LOAD segments, not 4"
    diff -u pages.g.loads pages.q.loads || fail "pages: PT_LOAD segments differ from GNU ld's (- GNU ld, + quarn)"
    set +e
    qemu-m68k ./pages.q
    status=$?
    set -e
    [ "$status" -eq 42 ] || fail "pages: the program exited with $status, expected 42"
fi

finish "SDK scripts link like GNU ld"
