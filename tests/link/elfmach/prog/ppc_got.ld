ENTRY(_start)
SECTIONS {
  . = 0x10000000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  .got : { *(.got) }
}
