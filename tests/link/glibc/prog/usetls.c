/* A program that uses the library's thread-local data (initial-exec from
   program code, general-dynamic from -fPIC code) beside its own. */
#include <stdio.h>
extern __thread int lib_tls, lib_bss, lib_ie;
__thread int prog_tls = 5;
int lib_sum(void);
void lib_bump(void);
int *lib_addr(void);
int lib_prog(void);

int main(void)
{
    printf("start %d %d %d sum %d\n", lib_tls, lib_bss, lib_ie, lib_sum());
    lib_bump();
    lib_tls += 100;
    prog_tls++;
    printf("bumped %d %d %d sum %d local %d prog %d seen %d\n", lib_tls, lib_bss, lib_ie, lib_sum(), *lib_addr(),
           prog_tls, lib_prog());
    return 0;
}
