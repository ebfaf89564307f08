# MorphOS small data, first module: r13-relative loads, a pointer into
# the small bss of the other module.
        .text
        .globl _start
_start: lis   13, _LinkerDB@ha
        addi  13, 13, _LinkerDB@l
        lwz   3, counter@sdarel(13)
        lwz   4, flag@sdarel(13)
        lwz   5, buffer@sdarel(13)
        blr
        .section .sdata,"aw"
        .globl counter
counter: .long 5
        .long buffer+4
        .section .sbss,"aw",@nobits
        .globl flag
flag:   .space 4
