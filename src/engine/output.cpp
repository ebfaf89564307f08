// Output driver and map file.
#include "linker.h"

void linker_mapfile(GlobalVars*) {}
void linker_copy(GlobalVars*) {}
void linker_write(GlobalVars*) {}
