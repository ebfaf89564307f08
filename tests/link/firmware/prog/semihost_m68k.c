/* Output and exit through qemu's m68k semihosting (see coldfire_start.s). */
#include "firmware.h"

int semihost(int op, void *args);

void put_string(const char *s)
{
    unsigned args[3];
    const char *e = s;
    while (*e)
        e++;
    args[0] = 1; /* standard output */
    args[1] = (unsigned)s;
    args[2] = (unsigned)(e - s);
    semihost(5, args); /* HOSTED_WRITE */
}

void semihost_exit(int status)
{
    (void)status; /* HOSTED_EXIT ends qemu with status 0 */
    semihost(0, 0);
    for (;;) {
    }
}
