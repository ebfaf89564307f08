#!/usr/bin/env bash
# A -r object that holds a weak default and references it itself: linked
# later with a strong definition, every reference (call and data pointer)
# must reach the strong one, as the references stay by name.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat > a.c <<'C'
void __attribute__((weak)) handler(void) { }
void (*vec)(void) = handler;
void call(void) { handler(); }
C
cat > b.c <<'C'
int hits;
void handler(void) { hits++; }
C
cat > link.ld <<'L'
SECTIONS {
  . = 0x10000;
  .text : { *(.text) }
  .data : { *(.data) *(.data.*) }
  .bss : { *(.bss) *(COMMON) }
}
L
source "$SRCDIR/tests/link/lib/common.bash"
for cc in i686-linux-gnu-gcc m68k-linux-gnu-gcc; do
    case $cc in i686*) fmt=elf32i386; pre=i686-linux-gnu-;; m68k*) fmt=elf32m68k; pre=m68k-linux-gnu-;; esac
    $cc -O2 -fno-pic -c a.c b.c
    "$QUARN" -b $fmt -r -o part.o a.o
    "$QUARN" -w -b $fmt -T link.ld -e call -o prog part.o b.o
    strong=$(${pre}nm prog | awk '$3=="handler"{print $1}')
    # The data pointer must hold the strong handler's address.
    vecaddr=$(${pre}nm prog | awk '$3=="vec"{print $1}')
    word=$(${pre}objdump -s --start-address=0x$vecaddr --stop-address=$((0x$vecaddr + 4)) prog | awk '/^ [0-9a-f]+ /{print $2; exit}')
    if [ $fmt = elf32i386 ]; then word=${word:6:2}${word:4:2}${word:2:2}${word:0:2}; fi
    if [ "$((0x$word))" != "$((0x$strong))" ]; then
        fail "$fmt: vec holds 0x$word, strong handler is at 0x$strong"
    fi
    # The call in call() must go to the strong handler too.
    target=$(${pre}objdump -d prog | awk '/<call>:/{f=1; next} f && /(call|jsr|jmp|bra)/{print; exit}' | grep -o '<[^>]*>' | head -1)
    owner=$(${pre}nm prog | awk -v a="$strong" '$1==a{print $3}' | sort | sed -n 1p)
    if [ "$target" != "<handler>" ] && [ "$target" != "<$owner>" ]; then
        fail "$fmt: call() branches to $target"
    fi
    # The weak default must still be the definition when no strong one is linked.
    "$QUARN" -w -b $fmt -T link.ld -e call -o alone part.o
    ${pre}nm alone | grep ' W handler\| w handler\| T handler\| t handler' >/dev/null || fail "$fmt: weak default lost"
done
finish
