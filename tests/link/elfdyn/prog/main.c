/* A program against libfoo.so: two calls of one function (one PLT slot),
   data of the library (copy relocations or GOT slots), a function address
   compared with the library's own, and a callback from the library. */
#include "sys.c"

extern int foo_counter;
extern int foo_table[4];
int foo_add(int, int);
int foo_call(int (*)(int), int);
void *foo_addr(void);

static int twice(int x) { return 2 * x; }

static void say(const char *s)
{
    unsigned long n = 0;
    while (s[n])
        n++;
    sys_write(1, s, n);
}

int main(void)
{
    int r = foo_add(1, 2) + foo_add(3, 4);
    say(r == 10 ? "add ok\n" : "add bad\n");
    say(foo_counter == 7 ? "data ok\n" : "data bad\n");
    say(foo_table[3] == 4 ? "table ok\n" : "table bad\n");
    say(foo_addr() == (void *)foo_add ? "addr ok\n" : "addr bad\n");
    say(foo_call(twice, 20) == 41 ? "callback ok\n" : "callback bad\n");
    return 0;
}
