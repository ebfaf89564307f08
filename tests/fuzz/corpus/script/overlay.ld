MEMORY { rom : ORIGIN = 0x1000, LENGTH = 0x4000 ram : ORIGIN = 0x8000, LENGTH = 0x1000 }
SECTIONS {
  .text : { *(.text) } > rom
  OVERLAY 0x8000 : NOCROSSREFS AT (0x2000) {
    .ov1 { *(.data) } :text =0x1234
    .ov-2 { *(.bss) }
  } > ram =0
  end = .;
}
