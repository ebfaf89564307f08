/* A program against libbar.so.1 (made by quarn): its constructor ran, its
   calls into libfoo, its data copied into the program and still the one
   the library uses, its pointer table relocated. */
#include "sys.c"

extern int bar_data;
int bar_sum(int, int);
int bar_initialised(void);
int bar_foo_counter(void);
int *bar_data_addr(void);
extern int (*bar_table[])(void);
static void say(const char *s) { unsigned long n = 0; while (s[n]) n++; sys_write(1, s, n); }
int main(void)
{
    say(bar_initialised() == 42 ? "ctor ok\n" : "ctor bad\n");
    say(bar_sum(2, 3) == 8 ? "sum ok\n" : "sum bad\n");
    say(bar_foo_counter() == 7 ? "counter ok\n" : "counter bad\n");
    say(bar_data == 100 && bar_data_addr() == &bar_data ? "data ok\n" : "data bad\n");
    say(bar_table[0]() == 1 ? "table ok\n" : "table bad\n");
    return 0;
}
