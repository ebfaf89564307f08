/* A freestanding program for GNU ld's default scripts: constant, initialised
   and zeroed data, output through sys.c's system calls, exit status 42. */
#include "prog.h"

static const char msg[] = "hello from GNU ld's default layout\n";
int answer = 42;
static char buffer[64];

int main(void)
{
    unsigned i;
    for (i = 0; i < sizeof msg - 1; i++)
        buffer[i % sizeof buffer] += msg[i];
    sys_write(1, buffer, sizeof msg - 1);
    return answer;
}
