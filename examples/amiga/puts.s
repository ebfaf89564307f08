| Library unit: writes a NUL-terminated string to standard output (Linux
| m68k system call write, so the program can run under qemu-m68k) and counts it.
    .text
    .globl puts
puts:
    move.l 4(%sp),%a0
    move.l %a0,-(%sp)
    jsr strlen
    addq.l #4,%sp
    movem.l %d2-%d3,-(%sp)
    move.l %d0,%d3          | length
    move.l 12(%sp),%d2      | buffer
    moveq #1,%d1            | stdout
    moveq #4,%d0            | write
    trap #0
    movem.l (%sp)+,%d2-%d3
    move.l #lines,%a0
    addq.l #1,(%a0)
    rts
