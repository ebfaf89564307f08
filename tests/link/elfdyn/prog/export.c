/* A program whose symbol the shared object looks up through a weak
   reference: the program exports prog_value because the shared object
   refers to it (with or without -export-dynamic). */
#include "sys.c"

int prog_value = 5;
int foo_prog_value(void);

int main(void)
{
    int v = foo_prog_value();
    sys_write(1, v == 5 ? "exported\n" : v == -1 ? "not exported\n" : "bad\n", v == 5 ? 9 : v == -1 ? 13 : 4);
    return 0;
}
