// The linker script: first pass while loading, second pass (section
// placement) while joining, memory regions and ELF segments.
#pragma once

#include "../driver/targets.h"

// First pass: selects the -T text or the output format's built-in script and
// reads it; sets gv->use_ldscript when MEMORY, PHDRS or SECTIONS occurred.
void init_ld_script(GlobalVars* gv);
// 1 when obj is the script's own module ("Linker Script " prefix).
int is_ld_script(ObjectUnit* obj);
// Second pass: places all input sections of the selected modules by the
// SECTIONS block (linker_join calls this when gv->use_ldscript is set).
void linker_join_script(GlobalVars* gv);

// Segments.
Phdr* add_phdr(GlobalVars* gv, const char* name, uint32_t type, uint16_t flags, int64_t lma, MemoryBlock* destmem,
               MemoryBlock* loadmem);
Phdr* find_phdr(Phdr* list, const char* name, MemoryBlock* destmem, MemoryBlock* loadmem);
void use_segment(GlobalVars* gv, const char* name, uint32_t type, MemoryBlock* destmem, MemoryBlock* loadmem);
uint32_t guess_special_segment(const char* sectionname, const char** segmentname);

// Wildcard matching.
int pattern_match(const char* pattern, const char* name);
int portable_pattern_match(const char* pattern, const char* name);
int patternlist_match(char** patterns, const char* name);
