#include "prog.h"
/* pulls lib_add in from the same archive */
int lib_chain(int a) { return lib_add(a, 100); }
