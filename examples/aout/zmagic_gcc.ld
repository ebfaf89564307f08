/* Links GCC's ELF objects into an a.out ZMAGIC executable with 8 KB pages
   (aoutsun010, aoutsun020, aoutbsd68k): like the built-in script, but it
   also takes the sections GCC writes beside .text, .data and .bss
   (.text.startup, .rodata, .rodata.str1.1, .data.rel ...). For the formats
   with 4 KB pages use 0x1020 and ALIGN(0x1000). */
SECTIONS
{
  . = 0x2020;
  .text :
  {
    *(.text)
    *(.text.*)
    *(.rodata*)
    _etext = .;
    __etext = .;
  }
  . = ALIGN(0x2000);
  .data :
  {
    *(.data)
    *(.data.*)
    _edata = .;
    __edata = .;
  }
  .bss :
  {
    __bss_start = .;
    *(.bss)
    *(.bss.*)
    *(COMMON)
    _end = ALIGN(4);
    __end = ALIGN(4);
  }
}
