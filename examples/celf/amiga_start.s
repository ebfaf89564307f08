| The AmigaOS entry: the first instruction of the first code hunk. Opens
| dos.library, runs main, returns its result to the shell in d0.
        .text
        .globl _start
_start:
        move.l  4.w,%a6
        move.l  %a6,SysBase
        lea     dosname,%a1
        moveq   #0,%d0
        jsr     -552(%a6)               | exec OpenLibrary
        move.l  %d0,DOSBase
        beq.s   nodos
        jsr     main
        move.l  %d0,-(%sp)
        move.l  DOSBase,%a1
        move.l  SysBase,%a6
        jsr     -414(%a6)               | exec CloseLibrary
        move.l  (%sp)+,%d0
        rts
nodos:  moveq   #20,%d0
        rts
        .data
dosname: .asciz "dos.library"
