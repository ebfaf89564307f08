// The linker script: first pass while loading, second pass (section
// placement) while joining, memory regions and ELF segments.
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

// The steps of the second pass that linker_join_script drives.
void init_secdef_parse(GlobalVars* gv);
LinkedSection* next_secdef(GlobalVars* gv);
int test_pattern(GlobalVars* gv, char** filepattern, char*** sectionpatterns);
int next_pattern(GlobalVars* gv, char** filepattern, char*** sectionpatterns);
void free_patterns(char* filepattern, char** sectionpatterns);
