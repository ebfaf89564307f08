/* Uses every export of libfoo.so.1. */
#include <stdio.h>
extern int foo_counter;
extern const char *foo_names[];
int foo_ready(void);
int foo_apply(int, int);
void foo_say(const char *);
int foo_ask_main(void);
/* The library's weak reference resolves to this definition, so foo_ask_main returns 7 instead of
   its fallback -1. */
int main_value(void) { return 7; }
int main(void)
{
    foo_say("hello");
    /* The library's constructor runs before main and adds 2 to 40, so this prints 42 and 1. */
    printf("counter %d ready %d\n", foo_counter, foo_ready());
    printf("names %s %s\n", foo_names[1], foo_names[2]);
    printf("ops %d %d\n", foo_apply(0, 5), foo_apply(1, 5));
    printf("main value %d\n", foo_ask_main());
    return 0;
}
