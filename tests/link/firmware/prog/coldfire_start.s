| Start-up code of a ColdFire firmware for the MCF5208 evaluation board:
| qemu starts it at its entry point with no stack, so it sets the stack
| pointer itself, copies the initial values of .data from the image to
| SRAM, clears .bss, runs the constructors and calls main.
	.text
	.globl _start
_start:
	move.l	#_estack, %sp
	lea	_sdata, %a0
	lea	_edata, %a1
	lea	_sidata, %a2
1:	cmp.l	%a1, %a0
	bcc.s	2f
	move.l	(%a2)+, (%a0)+
	bra.s	1b
2:	lea	_sbss, %a0
	lea	_ebss, %a1
3:	cmp.l	%a1, %a0
	bcc.s	4f
	clr.l	(%a0)+
	bra.s	3b
4:	lea	__init_array_start, %a2
5:	cmp.l	#__init_array_end, %a2
	bcc.s	6f
	move.l	(%a2)+, %a0
	jsr	(%a0)
	bra.s	5b
6:	jsr	main
	move.l	%d0, -(%sp)
	jsr	semihost_exit
	bra.s	.

| semihost OP ARGS: qemu's m68k semihosting call: the operation in %d0,
| the address of its argument block in %d1, and the instruction sequence
| nop; halt; .long 0x4e7bf000 with the word after the halt 4-aligned.
	.globl	semihost
	.balign	4
semihost:
	move.l	4(%sp), %d0
	move.l	8(%sp), %d1
	bra.s	1f
	.balign	4
1:	nop
	halt
	.long	0x4e7bf000
	rts
	.section .note.GNU-stack,"",@progbits
