| Calls through the linkage table (R_68K_PLT32, R_68K_PLT16) to lib_add of
| the archive; exits with lib_add(lib_add(30, 10), 2) = 42.
        .text
        .globl _start
_start:
        pea 10
        pea 30
        bsr.l lib_add@PLTPC
        addq.l #8,%sp
        pea 2
        move.l %d0,-(%sp)
        bsr.w lib_add@PLTPC
        addq.l #8,%sp
        move.l %d0,%d1
        moveq #1,%d0
        trap #0
