/* A program with an indirect function of its own, called and taken as an
   address, that calls those of ifunclib.c. */
#include <stdio.h>
static int one(int x) { return x + 100; }
static void *pick_main(void) { return (void *)one; }
int mine(int) __attribute__((ifunc("pick_main")));
int lib_call(int);
int (*lib_ptr(void))(int);
int twice(int);

int main(void)
{
    int (*p)(int) = mine;
    printf("mine %d %d lib %d twice %d ptr %d\n", mine(1), p(2), lib_call(5), twice(7), lib_ptr()(8));
    return 0;
}
