| The same layer with Linux system calls (trap #0), so that qemu-m68k can
| run the program once atariload.py has loaded it as GEMDOS would.
	.text
	.globl	_start, sys_write
_start:
	jsr	main
	move.l	%d0,%d1
	moveq	#1,%d0		| exit
	trap	#0

sys_write:
	movem.l	%d2-%d3,-(%sp)
	moveq	#4,%d0		| write
	moveq	#1,%d1		| standard output
	move.l	12(%sp),%d2
	move.l	16(%sp),%d3
	trap	#0
	movem.l	(%sp)+,%d2-%d3
	rts
