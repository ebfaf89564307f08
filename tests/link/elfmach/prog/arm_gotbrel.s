@ A word relocation quarn cannot apply (a GOT-relative offset, which a
@ static link without a global offset table has no value for).
        .data
        .globl table
table:  .word 0x11111111
        .word ext(GOT)
        .word 0x22222222
