# A call through the linkage table (R_PPC_PLTREL24, with the GOT-pointer
# addend of large-model PIC code) to lib_add of the archive; exits with
# lib_add(40, 2) = 42.
        .text
        .globl _start
_start:
        li 3,40
        li 4,2
        bl lib_add+32768@plt
        li 0,1
        sc
