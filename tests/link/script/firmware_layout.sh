# A Cortex-M firmware laid out by a script of the kind board vendors' tools
# write (FLASH and RAM regions, .data >RAM AT> FLASH, .bss and a heap and
# stack reserve in RAM, a NOLOAD section, sections at address 0 behind
# them): quarn gives GNU ld's section addresses, load addresses and sizes,
# the same symbols, and the same line tables in the debugging information;
# its rawbin1 image is objcopy -O binary's of GNU ld's output (the flash
# contents only, not the RAM far above), and its Intel HEX and S-records
# hold the same data.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need arm-linux-gnueabi-as arm-linux-gnueabi-gcc arm-linux-gnueabi-ld arm-linux-gnueabi-objcopy \
    arm-linux-gnueabi-objdump arm-linux-gnueabi-readelf srec_cmp
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >startup.s <<'ASM'
	.syntax unified
	.cpu cortex-m3
	.thumb
	.section .isr_vector,"a",%progbits
	.word _estack
	.word Reset_Handler
	.word Default_Handler
	.word Default_Handler
	.text
	.thumb_func
	.globl Reset_Handler
Reset_Handler:
	ldr r0, =_sdata
	ldr r1, =_edata
	ldr r2, =_sidata
1:	cmp r0, r1
	ittt lo
	ldrlo r3, [r2], #4
	strlo r3, [r0], #4
	blo 1b
	ldr r0, =_sbss
	ldr r1, =_ebss
	movs r3, #0
2:	cmp r0, r1
	itt lo
	strlo r3, [r0], #4
	blo 2b
	bl main
	b .
	.thumb_func
Default_Handler:
	b .
	.section .note.GNU-stack,"",%progbits
ASM
cat >main.c <<'C'
int counter = 3;
int table[4] = {1, 2, 3, 4};
static int scratch[256];
const char greeting[] = "hello, world";
int __attribute__((section(".noinit"))) survives;
int main(void)
{
    for (int i = 0; i < 4; i++)
        scratch[i] = table[i] * counter + greeting[i];
    return scratch[3] + survives;
}
C
cat >fw.ld <<'LD'
ENTRY(Reset_Handler)
_estack = 0x20002000;
MEMORY
{
  RAM (xrw) : ORIGIN = 0x20000000, LENGTH = 8K
  FLASH (rx) : ORIGIN = 0x8000000, LENGTH = 128K
}
SECTIONS
{
  .isr_vector : { . = ALIGN(4); KEEP(*(.isr_vector)) . = ALIGN(4); } >FLASH
  .text : { . = ALIGN(4); *(.text) *(.text*) KEEP(*(.init)) KEEP(*(.fini)) . = ALIGN(4); _etext = .; } >FLASH
  .rodata : { . = ALIGN(4); *(.rodata) *(.rodata*) . = ALIGN(4); } >FLASH
  .ARM.extab : { *(.ARM.extab*) } >FLASH
  .ARM : { __exidx_start = .; *(.ARM.exidx*) __exidx_end = .; } >FLASH
  .data : { . = ALIGN(4); _sdata = .; *(.data) *(.data*) . = ALIGN(4); _edata = .; } >RAM AT> FLASH
  _sidata = LOADADDR(.data);
  . = ALIGN(4);
  .bss : { _sbss = .; *(.bss) *(.bss*) *(COMMON) . = ALIGN(4); _ebss = .; } >RAM
  .noinit (NOLOAD) : { *(.noinit) } >RAM
  ._user_heap_stack : { . = ALIGN(8); . = . + 0x200; . = . + 0x400; . = ALIGN(8); } >RAM
  .comment 0 : { *(.comment) }
  .ARM.attributes 0 : { *(.ARM.attributes) }
}
LD
arm-linux-gnueabi-as -mcpu=cortex-m3 -mthumb startup.s -o startup.o
arm-linux-gnueabi-gcc -mcpu=cortex-m3 -mthumb -ffreestanding -nostdlib -g -O1 -c main.c -o main.o
arm-linux-gnueabi-ld -T fw.ld -o gnu.elf startup.o main.o
arm-linux-gnueabi-objcopy -O binary gnu.elf gnu.bin
arm-linux-gnueabi-objcopy -O ihex gnu.elf gnu.hex
arm-linux-gnueabi-objcopy -O srec gnu.elf gnu.srec

# same WHAT WANT GOT: GOT is WANT (GNU ld's)
same() { [ "$2" = "$3" ] || fail "$1: differs from GNU ld's:
$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$3"))"; }
# allocated FILE: "name size VMA LMA" of the allocated sections
allocated() { arm-linux-gnueabi-objdump -h "$1" | awk '/ALLOC/ { print prev } { prev = $2 " " $3 " " $4 " " $5 }'; }
symbols() {
    arm-linux-gnueabi-readelf -sW "$1" | awk '$8 ~ /^(_s|_e|__exidx|main|counter)/ { print $8, $2 }' | sort
}
lines() { arm-linux-gnueabi-objdump --dwarf=decodedline "$1" | awk '$3 ~ /^0x/ { print $1, $2, $3 }'; }

run_quarn -b elf32armle -T fw.ld -o fw.elf startup.o main.o
expect_status "ELF" 0
expect_err "ELF: messages" ""
if [ -f fw.elf ]; then
    same "ELF: allocated sections" "$(allocated gnu.elf)" "$(allocated fw.elf)"
    same "ELF: symbols" "$(symbols gnu.elf)" "$(symbols fw.elf)"
    [ -n "$(lines fw.elf)" ] || fail "ELF: no line table"
    same "ELF: line tables" "$(lines gnu.elf)" "$(lines fw.elf)"
fi

run_quarn -b rawbin1 -T fw.ld -o fw.bin startup.o main.o
expect_status "rawbin1" 0
expect_err "rawbin1: messages" ""
[ -f fw.bin ] && ! cmp -s gnu.bin fw.bin && fail "rawbin1: $(stat -c %s fw.bin) bytes, not objcopy's $(stat -c %s gnu.bin)"

run_quarn -b ihex -T fw.ld -o fw.hex startup.o main.o
expect_status "ihex" 0
[ -f fw.hex ] && ! srec_cmp fw.hex -intel gnu.hex -intel >/dev/null && fail "ihex: data differs from objcopy's"
run_quarn -b srec37 -T fw.ld -o fw.srec startup.o main.o
expect_status "srec37" 0
# objcopy puts the entry address into the end record; quarn's is 0.
srec_cat gnu.srec -execution-start-address=0 -o gnu0.srec
[ -f fw.srec ] && ! srec_cmp fw.srec gnu0.srec >/dev/null && fail "srec37: data differs from objcopy's"
finish
