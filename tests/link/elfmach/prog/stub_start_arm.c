/* A freestanding start for the branch stub programs: exit(main()). */
extern int main(void);

__attribute__((noreturn)) void _start(void)
{
    int status = main();
    __asm__ volatile("mov r0, %0\n\tmov r7, #1\n\tsvc #0" : : "r"(status) : "r0", "r7");
    for (;;)
        ;
}
