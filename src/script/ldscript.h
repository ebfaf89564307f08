// The linker script as the engine sees it: the first pass while loading, the
// second pass (section placement) while joining.
#pragma once

#include "../base/model.h"

// First pass: selects the -T text or the output format's built-in script and
// reads it; sets gv->use_ldscript when MEMORY, PHDRS or SECTIONS occurred.
void init_ld_script(GlobalVars* gv);
// 1 when obj is the script's own module ("Linker Script " prefix).
int is_ld_script(ObjectUnit* obj);
// Second pass: places all input sections of the selected modules by the
// SECTIONS block (linker_join calls this when gv->use_ldscript is set).
void linker_join_script(GlobalVars* gv);
