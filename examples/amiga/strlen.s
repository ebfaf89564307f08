| Library unit: length of a NUL-terminated string.
    .text
    .globl strlen
strlen:
    move.l 4(%sp),%a0
    moveq #0,%d0
1:  tst.b (%a0)+
    beq 2f
    addq.l #1,%d0
    bra 1b
2:  rts
