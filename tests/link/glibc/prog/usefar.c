/* Calls into libfar.so, whose code calls 64 MB away and back, from code
   that lies far from the program's own and from its linkage table (.far):
   the calls of far_entry and printf go through stubs too. */
#include <stdio.h>

int far_entry(int, const char*);

__attribute__((noinline, section(".far"))) static int far_main(void)
{
    int v = far_entry(1, "40");
    printf("far_entry %d\n", v);
    return v;
}

int main(void) { return far_main() == 42 ? 0 : 1; }
