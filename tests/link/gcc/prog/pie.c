/* Where main runs: in a position-independent program, its link address
   plus wherever the loader put the program. */
#include <stdio.h>
static const char *const greeting[] = {"pie", "runs"};
int main(void)
{
    printf("%s %s\nmain at %#lx\n", greeting[0], greeting[1], (unsigned long)&main);
    return 0;
}
