/* A program whose symbol the shared object looks up: with -export-dynamic
   the library finds prog_value, without it the library's weak reference
   stays unresolved. */
#include "sys.c"

int prog_value = 5;
int foo_prog_value(void);

int main(void)
{
    int v = foo_prog_value();
    sys_write(1, v == 5 ? "exported\n" : v == -1 ? "not exported\n" : "bad\n", v == 5 ? 9 : v == -1 ? 13 : 4);
    return 0;
}
