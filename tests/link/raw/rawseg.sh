#!/usr/bin/env bash
# rawseg: one image per segment of the built-in script and the control file;
# with -q, segment images that a loader relocates with the .rel files. The
# relocated images must equal what GNU ld makes when it links the same code
# at the addresses the loader chose.
set -euo pipefail
rm -rf "$TESTTMP"; mkdir -p "$TESTTMP"; cd "$TESTTMP"
NORK="python3 $SRCDIR/tests/tools/nork.py"
source "$SRCDIR/tests/link/lib/common.bash"
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# .text of 0x100 bytes at 0; .data of 0x20 bytes and .bss of 0x10 behind it.
data20=$(python3 -c 'print(bytes(range(0xd0, 0xf0)).hex())')
text100=$(python3 -c 'print("00" * 256)')
for order in be le; do
    $NORK -o seg-$order.o "{'order':'$order','sections':[
      {'name':'.text','attr':'acx','data':'$text100','relocs':[{'type':'abs','offset':16,'bsiz':32,'addend':8,'sym':'dat'}]},
      {'name':'.data','attr':'adw','data':'$data20'},
      {'name':'.bss','attr':'auw','size':16}],
      'symbols':[{'name':'dat','sec':'.data','value':0,'bind':'global'}]}"
done

"$QUARN" -b rawseg -o a.out seg-be.o
[ "$(cat a.out)" = '"a.out.text" 0x0 0x100
"a.out.data" 0x100 0x30' ] || die "control file: $(cat a.out)"
[ "$(stat -c %s a.out.text)" = 256 ] || die "a.out.text size"
[ "$(hex a.out.data)" = "$data20$(printf '0%.0s' $(seq 32))" ] || die "a.out.data: $(hex a.out.data)"
# without -q the reference holds the absolute address 0x108
[ "$(hex a.out.text | cut -c33-40)" = 00000108 ] || die "resolved reference: $(hex a.out.text | cut -c33-40)"
[ ! -e a.out.text.reldata ] || die "relocation file without -q"

# -q: the field holds the offset into segment data, the relocation file the
# count and the place, in the byte order of the link.
for order in be le; do
    rm -rf q-$order; mkdir q-$order; (cd q-$order && "$QUARN" -b rawseg -q -o a.out ../seg-$order.o)
    if [ $order = be ]; then field=00000008 rel=0000000100000010; else field=08000000 rel=0100000010000000; fi
    [ "$(hex q-$order/a.out.text | cut -c33-40)" = $field ] || die "-q $order field: $(hex q-$order/a.out.text | cut -c33-40)"
    [ "$(hex q-$order/a.out.text.reldata)" = $rel ] || die "-q $order relocation file: $(hex q-$order/a.out.text.reldata)"
    [ "$(ls q-$order)" = "a.out
a.out.data
a.out.text
a.out.text.reldata" ] || die "-q $order files: $(ls q-$order)"
done

# -q with a 16-bit absolute reference: refused, nothing left behind.
$NORK -o short.o "{'sections':[{'name':'.text','attr':'acx','data':'0000','relocs':[{'type':'abs','offset':0,'bsiz':16,'sym':'d'}]},
  {'name':'.data','attr':'adw','data':'00'}],'symbols':[{'name':'d','sec':'.data','value':0,'bind':'global'}]}"
mkdir short && cd short
set +e; "$QUARN" -b rawseg -q -o a.out ../short.o 2> err; rc=$?; set -e
[ $rc = 1 ] || die "16-bit reference with -q: exit status $rc"
[ "$(cat err)" = "Error 32: Target rawseg: Unsupported relocation type R_ABS (offset=0, size=16, mask=ffffffffffffffff) at .text+0x0." ] \
    || die "16-bit reference with -q: $(cat err)"
[ -z "$(ls -A | grep -v -x err)" ] || die "16-bit reference with -q left $(ls -A)"
cd ..

# Real m68k code relocated by a loader at 0x10000 (text) and 0x20000 (data).
cat > prog.s <<'S'
        .text
        .globl _start
_start: move.l  #table,%a0
        move.l  (%a0)+,%d0
        jsr     helper
        move.l  #buf+4,%a1
        rts
helper: move.l  #msg,%d1
        rts
msg:    .ascii  "text"
        .data
table:  .long   _start, helper, msg, buf, table+8
        .long   0x55aa55aa
        .bss
buf:    .space  32
S
m68k-linux-gnu-as -o prog.o prog.s
mkdir m68k && cd m68k
"$QUARN" -b rawseg -q -o prog ../prog.o
python3 - <<'PY'
import struct
base = {'text': 0x10000, 'data': 0x20000}
for seg in base:
    img = bytearray(open('prog.' + seg, 'rb').read())
    for target in base:
        try:
            rel = open('prog.%s.rel%s' % (seg, target), 'rb').read()
        except FileNotFoundError:
            continue
        n, = struct.unpack('>I', rel[:4])
        assert len(rel) == 4 + 4 * n, 'relocation file length'
        for (off,) in struct.iter_unpack('>I', rel[4:]):
            v, = struct.unpack_from('>I', img, off)
            struct.pack_into('>I', img, off, v + base[target])
    open('loaded.' + seg, 'wb').write(img)
PY
cat > at.ld <<'LD'
SECTIONS {
  .text 0x10000 : { *(.text*) }
  .data 0x20000 : { *(.data*) }
  .bss : { *(.bss*) }
}
LD
m68k-linux-gnu-ld -T at.ld -o prog.elf ../prog.o
m68k-linux-gnu-objcopy -O binary -j .text prog.elf gnu.text
m68k-linux-gnu-objcopy -O binary -j .data prog.elf gnu.data
cmp loaded.text gnu.text || die "relocated text segment differs from GNU ld at 0x10000"
# the data segment image also holds .bss as zeros
head -c "$(stat -c %s gnu.data)" loaded.data | cmp - gnu.data || die "relocated data segment differs from GNU ld at 0x20000"
[ "$(tail -c +$(($(stat -c %s gnu.data) + 1)) loaded.data | od -An -v -tx1 | tr -d ' \n')" = "$(printf '0%.0s' $(seq 64))" ] \
    || die "data segment must end in the 32 zero bytes of .bss"
[ -s prog.text.reldata ] && [ -s prog.text.reltext ] && [ -s prog.data.reltext ] && [ -s prog.data.reldata ] \
    || die "expected relocation files for every pair: $(ls)"
cd ..
echo OK
