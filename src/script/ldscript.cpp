// Linker script reader.
#include "ldscript.h"

void init_ld_script(GlobalVars*) {}
int is_ld_script(ObjectUnit*) { return 0; }
void linker_join_script(GlobalVars*) { ierror("linker_join_script(): linker scripts are not supported yet"); }
