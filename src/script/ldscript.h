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

// Memory regions.
MemoryBlock* add_memblock(const char* name, int64_t origin, int64_t length);
// The first region of that name, or null.
MemoryBlock* find_memblock(const char* name);
void change_address(MemoryBlock* block, int64_t address);
void update_address(MemoryBlock* vblock, MemoryBlock* lblock, uint32_t n);
void align_address(MemoryBlock* vblock, MemoryBlock* lblock, uint8_t alignment);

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
