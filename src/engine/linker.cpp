// The link phases in their fixed order.
#include "linker.h"

void linker_init(GlobalVars*) {}
void linker_load(GlobalVars*) {}
void linker_resolve(GlobalVars*) {}
void linker_relrefs(GlobalVars*) {}
void linker_dynprep(GlobalVars*) {}
void linker_cleanup(GlobalVars*) {}
