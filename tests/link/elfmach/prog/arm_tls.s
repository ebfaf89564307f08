@ A word relocation quarn cannot apply: the GOT offset of a thread-local
@ variable's descriptor (TLS descriptors), which quarn does not make.
        .data
        .globl table
table:  .word 0x11111111
        .word ext(tlsdesc)
        .word 0x22222222
