/* An Atari TOS program in C: strings in .rodata, a table of pointers in
   .data (each pointer is a relocation the GEMDOS loader applies), a counter
   in .bss. The system layer (gemdos.s for a real Atari, linux.s for
   qemu-m68k) provides sys_write and the start-up code. */
#include "sys.h"

const char *lines[] = {
    "Hello from an Atari TOS program,\n",
    "linked by quarn for the 68000.\n",
};
static int written;

static int length(const char *s)
{
    int n = 0;
    while (s[n])
        n++;
    return n;
}

int main(void)
{
    for (unsigned i = 0; i < sizeof lines / sizeof lines[0]; i++) {
        sys_write(lines[i], length(lines[i]));
        written++;
    }
    return written;
}
