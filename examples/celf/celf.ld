/* The ELF side: a static Linux program, code from 0x80000000, data on the
   next page. */
ENTRY(_start)
SECTIONS
{
  . = 0x80000000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(0x2000) + (. & 0x1fff);
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
}
