// Section joining and common allocation.
#include "linker.h"

void linker_join(GlobalVars*) {}
