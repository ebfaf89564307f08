# MorphOS small data, second module.
        .section .sdata,"aw"
        .globl limit
limit:  .long 9
        .section .sbss,"aw",@nobits
        .globl buffer
buffer: .space 0x40
        .text
        .globl g
g:      lwz 3, limit@sdarel(13)
        blr
