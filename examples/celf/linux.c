/* The Linux side: write(2) and exit(2) through "trap #0", and the entry. */
#include "sys.h"

/* Enters the program at _start and turns its output into raw Linux system calls, with the call
   number in d0 and the arguments in d1 to d3. */
int main(void);

static long syscall3(long n, long a, long b, long c)
{
    register long d0 __asm__("%d0") = n;
    register long d1 __asm__("%d1") = a;
    register long d2 __asm__("%d2") = b;
    register long d3 __asm__("%d3") = c;
    __asm__ volatile("trap #0" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
    return d0;
}

void sys_print(const char *text, unsigned long length) { syscall3(4, 1, (long)text, (long)length); }

const char *system_name(void) { return "Linux (m68k ELF, run by qemu-m68k)"; }

void _start(void)
{
    /* main()'s result becomes the exit status; _start has no caller to return to. */
    for (;;)
        syscall3(1, main(), 0, 0);
}
