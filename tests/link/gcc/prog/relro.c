/* -z relro: the const table of pointers (.data.rel.ro) is written by the
   dynamic linker and read-only afterwards; a write to it faults. */
#include <stdio.h>
#include <signal.h>
#include <setjmp.h>
#include <stdlib.h>
/* const data with relocations (.data.rel.ro) and a constructor (.init_array) */
static const char *const names[] = {"one", "two"};
static sigjmp_buf back;
static void on_segv(int s) { (void)s; siglongjmp(back, 1); }
static int inited;
__attribute__((constructor)) static void init(void) { inited = 1; }
int main(void)
{
    signal(SIGSEGV, on_segv);
    printf("%s %s init %d\n", names[0], names[1], inited);
    if (!sigsetjmp(back, 1)) {
        *(const char **)&names[0] = "x"; /* must fault: read-only after relocation */
        printf("relro written\n");
    } else {
        printf("relro protected\n");
    }
    return 0;
}
