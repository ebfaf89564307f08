@ Start-up code of a Cortex-M3 firmware: the vector table (initial stack
@ pointer, reset and fault handlers) and a reset handler that copies the
@ initial values of .data from flash to RAM, clears .bss, runs the
@ constructors in .preinit_array and .init_array and calls main. Whatever
@ main returns ends the program through semihosting.
	.syntax unified
	.cpu cortex-m3
	.thumb

	.section .isr_vector,"a",%progbits
	.globl g_pfnVectors
g_pfnVectors:
	.word _estack
	.word Reset_Handler
	.word Fault_Handler		@ NMI
	.word Fault_Handler		@ HardFault
	.word Fault_Handler		@ MemManage
	.word Fault_Handler		@ BusFault
	.word Fault_Handler		@ UsageFault

	.text
	.thumb_func
	.globl Reset_Handler
Reset_Handler:
	ldr r0, =_sdata
	ldr r1, =_edata
	ldr r2, =_sidata
1:	cmp r0, r1
	ittt lo
	ldrlo r3, [r2], #4
	strlo r3, [r0], #4
	blo 1b
	ldr r0, =_sbss
	ldr r1, =_ebss
	movs r3, #0
2:	cmp r0, r1
	itt lo
	strlo r3, [r0], #4
	blo 2b
	ldr r4, =__preinit_array_start
	ldr r5, =__init_array_end
3:	cmp r4, r5
	bhs 4f
	ldr r3, [r4], #4
	blx r3
	b 3b
4:	bl main
	bl semihost_exit
	b .

	.thumb_func
	.globl Fault_Handler
Fault_Handler:
	movs r0, #0x18			@ SYS_EXIT
	ldr r1, =0x20023		@ ADP_Stopped_RunTimeErrorUnknown
	bkpt 0xab
	b .

	.section .note.GNU-stack,"",%progbits
