// The relocation engine.
#include "linker.h"

void linker_relocate(GlobalVars*) {}
