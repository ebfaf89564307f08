/* Linux system calls and the program entry, for each machine the tests
   build for (write is call 4 and exit call 1 on all of them but x86-64). */
#include "prog.h"

int main(void);

static long syscall3(long n, long a, long b, long c)
{
#if defined(__m68k__)
    register long d0 __asm__("%d0") = n;
    register long d1 __asm__("%d1") = a;
    register long d2 __asm__("%d2") = b;
    register long d3 __asm__("%d3") = c;
    __asm__ volatile("trap #0" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
    return d0;
#elif defined(__powerpc__)
    register long r0 __asm__("r0") = n;
    register long r3 __asm__("r3") = a;
    register long r4 __asm__("r4") = b;
    register long r5 __asm__("r5") = c;
    __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                     : : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12");
    return r3;
#elif defined(__arm__)
    register long r7 __asm__("r7") = n;
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    __asm__ volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
    return r0;
#elif defined(__i386__)
    long ret;
    __asm__ volatile("int $0x80" : "=a"(ret) : "a"(n), "b"(a), "c"(b), "d"(c) : "memory");
    return ret;
#elif defined(__x86_64__)
    long ret;
    n = n == 4 ? 1 : 60; /* write, exit */
    __asm__ volatile("syscall" : "=a"(ret) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return ret;
#else
#error "no system calls for this machine"
#endif
}

long sys_write(int fd, const void *buf, unsigned long n) { return syscall3(4, fd, (long)buf, (long)n); }

void sys_exit(int code)
{
    for (;;)
        syscall3(1, code, 0, 0);
}

void _start(void)
{
#if defined(__powerpc__) && defined(SET_SDA_BASE)
    /* small data is addressed relative to r13 */
    __asm__ volatile("lis 13,_SDA_BASE_@ha\n\taddi 13,13,_SDA_BASE_@l");
#endif
    sys_exit(main());
}

#if defined(__arm__)
/* libgcc's division routines raise SIGFPE on division by zero */
int raise(int sig)
{
    sys_exit(128 + sig);
}

/* the unwinding personality routine that exception index tables name */
void __aeabi_unwind_cpp_pr0(void) {}
#endif
