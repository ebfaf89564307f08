| Start-up and system layer for Atari TOS: GEMDOS is called through
| trap #1 with the function number and its arguments on the stack.
	.text
	.globl	_start, sys_write
_start:
	jsr	main
	move.w	%d0,-(%sp)	| exit code
	move.w	#0x4c,-(%sp)	| Pterm
	trap	#1

sys_write:
	move.l	4(%sp),%a0
	move.l	8(%sp),%d0
	move.l	%a0,-(%sp)	| buffer
	move.l	%d0,-(%sp)	| count
	move.w	#1,-(%sp)	| standard output
	move.w	#0x40,-(%sp)	| Fwrite
	trap	#1
	lea	12(%sp),%sp
	rts
