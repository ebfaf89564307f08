/* Thread-local data of a position-independent program: local-exec and
   initial-exec offsets from the thread pointer are fixed at link time. */
#include <stdio.h>
__thread int counter = 5;
static __thread int local_only;
extern __thread int other;
__thread int other = 7;
int main(void) { counter++; local_only = 3; printf("%d %d %d\n", counter, local_only, other); return 0; }
