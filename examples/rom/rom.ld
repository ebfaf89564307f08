/* A 64 KB ROM at 0 and 16 KB of RAM at 0x100000. The code and the initial
   values of .data live in ROM; .data runs in RAM, where the start-up code
   copies it; .bss is cleared in RAM and takes no room in the image. */
MEMORY {
  rom : ORIGIN = 0x000000, LENGTH = 0x10000
  ram : ORIGIN = 0x100000, LENGTH = 0x4000
}
SECTIONS {
  .text : { *(.vectors) *(.text) *(.rodata) } > rom
  .data : { _sdata = .; *(.data) _edata = .; } > ram AT> rom
  .bss (NOLOAD) : { _sbss = .; *(.bss) *(COMMON) _ebss = .; } > ram
  _data_load = LOADADDR(.data);
  _stack_top = 0x104000;
}
