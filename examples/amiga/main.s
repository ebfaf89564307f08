| Prints two lines through the library and returns the line count kept in bss.
    .text
    .globl main
main:
    pea greeting
    jsr puts
    addq.l #4,%sp
    move.l #lines,%a0
    addq.l #1,(%a0)
    pea farewell
    jsr puts
    addq.l #4,%sp
    move.l lines,%d0
    rts
    .data
greeting: .asciz "Hello from an AmigaOS load file!\n"
farewell: .asciz "Linked by quarn, relocated like LoadSeg does.\n"
    .bss
    .globl lines
lines: .space 4
