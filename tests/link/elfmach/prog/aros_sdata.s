# AROS small data: _LinkerDB names its base; .sbss joins .sdata.
        .text
        .globl _start
_start: movl $_LinkerDB, %ebx
        movl $svar, %eax
        movl $sbvar, %ecx
        ret
        .section .sdata,"aw"
svar:   .long 1, 2
        .section .sbss,"aw",@nobits
sbvar:  .space 12
