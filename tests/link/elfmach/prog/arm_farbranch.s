@ Thumb-2 branches beyond the +-4 MB of the old BL pair: a call 5 MB
@ forward and one 5 MB back (their J1/J2 bits differ from 1), a
@ conditional B.W 600 KB forward and a B.W over it all. Exits with 42.
        .syntax unified
        .arch armv7-a
        .thumb
        .text
        .global _start, back_func, far_func
        .thumb_func
        .type _start, %function
_start:
        movs r0, #0
        bl far_func             @ THM_CALL, 5 MB forward
        cmp r0, #40
        beq.w near_ok           @ THM_JUMP19, 600 KB forward
        movs r0, #1
        b.w exit                @ THM_JUMP24
        .thumb_func
        .type back_func, %function
back_func:
        adds r0, r0, #40
        bx lr
        .space 0x96000
        .section .text.mid,"ax"
near_ok:
        movs r0, #42
exit:
        movs r7, #1
        svc #0
        .space 0x500000
        .section .text.far,"ax"
        .thumb_func
        .type far_func, %function
far_func:
        push {lr}
        bl back_func            @ THM_CALL, 5.6 MB back
        pop {pc}
