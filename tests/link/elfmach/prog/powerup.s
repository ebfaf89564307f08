# A PowerUp program: small-data base, the size symbols, self-references
# of .sdata for ddrelocs (self1, self2; the .rodata pointer is none), a
# constructor entry.
        .text
        .globl _start
_start: lis   13, _LinkerDB@ha
        addi  13, 13, _LinkerDB@l
        lis   3, __datadata_relocs@ha
        addi  3, 3, __datadata_relocs@l
        lis   4, __sdata_size@ha
        addi  4, 4, __sdata_size@l
        lis   5, __sbss_size@ha
        addi  5, 5, __sbss_size@l
        lis   6, __text_size@ha
        addi  6, 6, __text_size@l
        lwz   7, count@sdarel(13)
        lwz   8, tmp@sdarel(13)
        blr
        .section .sdata,"aw"
        .globl count
count:  .long 3
self1:  .long count
        .long msg
self2:  .long self1+4
        .section .sbss,"aw",@nobits
tmp:    .space 8
        .section .rodata
msg:    .string "x"
        .section .ctors,"aw"
        .long _start
