ENTRY(_start)
SECTIONS {
  .text 0x10000000 : { *(.text .text.*) }
  .far 0x14000000 : { *(.far) }
  .data : { *(.data) }
  .bss : { *(.bss) }
}
