/* ARM semihosting: the debugger (here qemu) carries out the operation in
   r0 with the argument block in r1 when the core stops at BKPT 0xAB. */
#include "firmware.h"

static int semihost(int op, const void *arg)
{
    register int r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void put_string(const char *s)
{
    semihost(0x04, s); /* SYS_WRITE0 */
}

void semihost_exit(int status)
{
    /* SYS_EXIT_EXTENDED: reason ADP_Stopped_ApplicationExit and the status */
    static unsigned block[2];
    block[0] = 0x20026;
    block[1] = (unsigned)status;
    semihost(0x20, block);
    for (;;) {
    }
}
