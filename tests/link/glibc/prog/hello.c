/* A C program that uses glibc as programs do: printf, a data object that
   lives in libc (stdout, environ: copy relocations), the address of a libc
   function compared with the one libc itself has, callbacks from libc. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
extern char **environ;
static int cmp(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
static void bye(void) { puts("atexit ok"); }
int (*volatile pputs)(const char *) = puts;
int main(void)
{
    int v[5] = {5, 3, 9, 1, 7};
    qsort(v, 5, sizeof v[0], cmp);
    printf("sorted %d %d %d %d %d\n", v[0], v[1], v[2], v[3], v[4]);
    fprintf(stdout, "stdout ok\n");
    printf("environ %s\n", environ && environ[0] ? "ok" : "empty");
    printf("puts %s\n", pputs == puts ? "same" : "differs");
    printf("dlsym %s\n", dlsym(RTLD_DEFAULT, "puts") == (void *)puts ? "same" : "differs");
    atexit(bye);
    return 0;
}
