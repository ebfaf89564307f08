/* A static i386 program with the GOT of position-independent code. */
ENTRY(_start)
SECTIONS
{
  . = 0x08048000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(0x1000) + (. & 0xfff);
  .got : { *(.got) }
  .got.plt : { *(.got.plt) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  .got2 : { *(.got2) }
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
}
