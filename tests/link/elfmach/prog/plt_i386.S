# A call through the linkage table (R_386_PLT32) to lib_add of the
# archive; exits with lib_add(40, 2) = 42.
        .text
        .globl _start
_start:
        pushl $2
        pushl $40
        call lib_add@PLT
        addl $8, %esp
        movl %eax, %ebx
        movl $1, %eax
        int $0x80
