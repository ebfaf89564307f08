/*
 * Adds two ints; called by lib_chain and through main.c's ops table.
 */
#include "prog.h"
int lib_add(int a, int b) { return a + b; }
