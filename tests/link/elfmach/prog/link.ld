/* A static Linux program: text and read-only data from 0x80000000, data
   and bss on the following pages. */
ENTRY(_start)
SECTIONS
{
  . = 0x80000000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .eh_frame : { *(.eh_frame) }
  . = ALIGN(0x10000) + (. & 0xffff);
  .data : { *(.data .data.*) }
  .got2 : { *(.got2) }
  .sdata : { *(.sdata .sdata.*) }
  .sbss : { *(.sbss .sbss.*) *(.scommon) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  .comment 0 : { *(.comment) }
}
