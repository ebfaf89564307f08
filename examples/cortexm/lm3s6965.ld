/* The firmware on a Stellaris LM3S6965 evaluation board: 256 KB of flash
   at 0, where the core finds its vector table, and 64 KB of RAM. The
   initial values of .data follow the code in flash; .bss and the stack
   are in RAM. */
ENTRY(Reset_Handler)
MEMORY {
  FLASH (rx)  : ORIGIN = 0, LENGTH = 256K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
REGION_ALIAS("CODE", FLASH);
_estack = ORIGIN(RAM) + LENGTH(RAM);
SECTIONS {
  .isr_vector : { KEEP(*(.isr_vector)) } > CODE
  .text : { *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(4); } > CODE
  .init_array : {
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array))
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    PROVIDE_HIDDEN(__init_array_end = .);
  } > CODE
  _sidata = LOADADDR(.data);
  .data : ALIGN(4) { _sdata = .; *(.data .data.*) . = ALIGN(4); _edata = .; } > RAM AT> CODE
  .bss (NOLOAD) : ALIGN(4) { _sbss = .; *(.bss .bss.* COMMON) . = ALIGN(4); _ebss = .; } > RAM
  ASSERT(_ebss + 0x400 <= _estack, "no room for the stack")
  .ARM.attributes 0 : { *(.ARM.attributes) }
  /DISCARD/ : { *(.comment) *(.ARM.exidx*) }
}
