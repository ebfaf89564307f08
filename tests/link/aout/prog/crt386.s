	.text
	.globl _start, out
_start:	call	main
	movl	%eax,%ebx
	movl	$1,%eax
	int	$0x80
out:	pushl	%ebx
	movl	$4,%eax
	movl	$1,%ebx
	movl	8(%esp),%ecx
	movl	12(%esp),%edx
	int	$0x80
	popl	%ebx
	ret
