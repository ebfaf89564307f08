/* The MCF5208 evaluation board as qemu has it: the image in SDRAM, where
   qemu loads it, and .data and .bss in the 16 KB of internal SRAM. */
ENTRY(_start)
MEMORY {
  SDRAM (rx)  : ORIGIN = 0x40000000, LENGTH = 1M
  SRAM  (rwx) : ORIGIN = 0x80000000, LENGTH = 16K
}
_estack = ORIGIN(SRAM) + LENGTH(SRAM);
SECTIONS {
  .text : { KEEP(*coldfire_start.o(.text)) *(.text .text.*) } > SDRAM
  .rodata : { *(.rodata .rodata.*) } > SDRAM
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > SDRAM
  _sidata = LOADADDR(.data);
  .data : { _sdata = .; *(.data .data.*) . = ALIGN(4); _edata = .; } > SRAM AT> SDRAM
  .bss (NOLOAD) : { _sbss = .; *(.bss .bss.* COMMON) . = ALIGN(4); _ebss = .; } > SRAM
  /DISCARD/ : { *(.comment) }
}
