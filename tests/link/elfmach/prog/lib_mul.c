/*
 * Multiplies two ints; main.c reaches it only through its ops table.
 */
#include "prog.h"
int lib_mul(int a, int b) { return a * b; }
