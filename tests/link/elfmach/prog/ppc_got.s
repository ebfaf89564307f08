# A .got that the program addresses through _GLOBAL_OFFSET_TABLE_.
        .text
        .globl _start
_start: lis   3, _GLOBAL_OFFSET_TABLE_@ha
        addi  3, 3, _GLOBAL_OFFSET_TABLE_@l
        blr
        .section .got,"aw"
        .long 0, 0, 0, 0
