# A second, differently named small-data section.
        .text
        .globl h
h:      lwz 3, other@sdarel(13)
        blr
        .section .sdata.other,"aw",@progbits
other:  .long 1
