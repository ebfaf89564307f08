/* --wrap=malloc and --wrap=counted: the program's calls go to the
   __wrap_ functions, which reach the real ones as __real_. */
#include <stdio.h>
#include <stdlib.h>
int counted(int);
int self_call(void);
int calls;
void *__real_malloc(size_t);
void *__wrap_malloc(size_t n) { calls++; return __real_malloc(n); }
int __real_counted(int);
int __wrap_counted(int x) { return 100 + __real_counted(x); }
int main(void)
{
    void *p = malloc(10);
    free(p);
    printf("malloc calls %d, counted %d, self %d\n", calls, counted(1), self_call());
    return 0;
}
