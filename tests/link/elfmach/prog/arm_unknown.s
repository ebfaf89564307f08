@ A word relocation quarn cannot apply (R_ARM_TLS_GD32: thread-local
@ storage, which quarn does not support).
        .data
        .globl table
table:  .word 0x11111111
        .word ext(tlsgd)
        .word 0x22222222
