/* A freestanding start for the branch stub programs: exit(main()). */
extern int main(void);

void _start(void)
{
    int status = main();
    __asm__ volatile("mr 3,%0\n\tli 0,1\n\tsc" : : "r"(status) : "r0", "r3");
    for (;;)
        ;
}
