/* A static program whose position-independent code reaches its data and
   functions through GOT slots the linker fills, and calls through @PLT. */
#include "sys.c"

int counter = 3;
int counter2 = 4;
static int add(int a, int b) { return a + b; }
int (*fp)(int, int) = add;
int helper(int x) { return x + counter; }

int main(void)
{
    int (*volatile g)(int) = helper;
    int r = helper(1) + fp(counter2, 1) + g(0);
    sys_write(1, r == 12 ? "static ok\n" : "static bad\n", r == 12 ? 10 : 11);
    return 0;
}
