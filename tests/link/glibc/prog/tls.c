/* Thread-local data of the program: initialized and zeroed, local and
   global, one defined in another module (tz.c), each thread with its own
   copies. */
#include <stdio.h>
#include <pthread.h>
__thread int tx = 5;
static __thread int ty;
static __thread long big[64];
extern __thread int tz;
static void *thr(void *p) { tx = 100; ty = 7; tz = 9; big[63] = 3; return (void *)(long)(tx + ty + tz + big[63]); }
int main(void)
{
    ty = tx + 1; tz += ty; big[63] = 1;
    void *r; pthread_t t; pthread_create(&t, 0, thr, 0); pthread_join(t, &r);
    printf("main %d %d %d %ld thread %ld\n", tx, ty, tz, big[63], (long)r);
    return 0;
}
