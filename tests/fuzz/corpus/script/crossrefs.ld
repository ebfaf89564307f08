SECTIONS { .text : { *(.text) } .data : { *(.data) } .bss : { *(.bss) } }
NOCROSSREFS(.text .data)
NOCROSSREFS_TO(.data .text, .bss)
NOCROSSREFS_TO(.text)
