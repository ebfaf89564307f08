#include "prog.h"

/* Defaults that a program may replace: the handler is replaced by
   strong.c, the tunable is not. run_handler's own call must reach the
   strong definition. */
__attribute__((weak)) void handler(void) { put_str("default handler\n"); }
__attribute__((weak)) int tunable = 7;

void run_handler(void) { handler(); }
