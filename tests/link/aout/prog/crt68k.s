	.text
	.globl _start, out
_start:	jsr	main
	move.l	%d0,%d1
	moveq	#1,%d0
	trap	#0
out:	move.l	%d2,-(%sp)
	move.l	%d3,-(%sp)
	moveq	#4,%d0
	moveq	#1,%d1
	move.l	12(%sp),%d2
	move.l	16(%sp),%d3
	trap	#0
	move.l	(%sp)+,%d3
	move.l	(%sp)+,%d2
	rts
