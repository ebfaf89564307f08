| Reset vectors and start-up code of a small 68000 board: copy the initial
| values of .data from ROM to RAM, clear .bss, call main, then stop.
        .section .vectors,"ax"
        .long   _stack_top              | initial supervisor stack pointer
        .long   _start                  | initial program counter

        .text
        .globl  _start
_start: lea     _data_load,%a0
        lea     _sdata,%a1
        lea     _edata,%a2
1:      cmp.l   %a2,%a1
        bcc.s   2f
        move.b  (%a0)+,(%a1)+
        bra.s   1b
2:      lea     _sbss,%a1
        lea     _ebss,%a2
3:      cmp.l   %a2,%a1
        bcc.s   4f
        clr.b   (%a1)+
        bra.s   3b
4:      jsr     main
        stop    #0x2700
