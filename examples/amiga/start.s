| Program entry: set up the small-data base, call main, exit with its result.
    .text
    .globl _start
_start:
    lea _LinkerDB,%a4
    jsr main
    move.l %d0,%d1
    moveq #1,%d0            | exit
    trap #0
