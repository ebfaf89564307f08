/* Calls into libfar.so, whose code calls 64 MB away and back. */
#include <stdio.h>

int far_entry(int);

int main(void)
{
    int v = far_entry(1);
    printf("far_entry %d\n", v);
    return v == 42 ? 0 : 1;
}
