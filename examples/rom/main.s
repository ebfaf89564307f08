| The program: counts the characters of a message into a RAM variable.
        .text
        .globl  main
main:   lea     message,%a0
        moveq   #0,%d0
1:      tst.b   (%a0)+
        beq.s   2f
        addq.l  #1,%d0
        bra.s   1b
2:      move.l  %d0,length
        addq.l  #1,runs
        rts

        .section .rodata
message: .asciz "Hello from ROM"

        .data
        .globl  runs
runs:   .long   41                      | initial value, copied to RAM

        .bss
length: .space  4
