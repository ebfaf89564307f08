// The linker script as the engine sees it: the first pass while loading, the
// second pass (section placement) while joining.
#pragma once

#include "../base/model.h"

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

// First pass: selects the -T text or the output format's built-in script and
// reads it; sets gv->use_ldscript when MEMORY, PHDRS or SECTIONS occurred.
void init_ld_script(GlobalVars* gv);
// 1 when obj is the script's own module ("Linker Script " prefix).
int is_ld_script(ObjectUnit* obj);
// Second pass: places all input sections of the selected modules by the
// SECTIONS block (linker_join calls this when gv->use_ldscript is set).
void linker_join_script(GlobalVars* gv);
// A layout that is made again (when branch stubs grow): keeps what the
// second pass changes in the script's own state (regions, segments, the
// values of its symbols, what it placed and read) and answers the function
// that puts it back, so that the second pass can run once more.
std::function<void()> script_keep_layout(GlobalVars* gv);
// Before the second pass: the name of the output section the script will
// put each section of `dest` in, written over the section's own name there
// (an orphan keeps it: it goes into the output section of its name); a
// discarded one gets "/DISCARD/".
void script_destinations(GlobalVars* gv, std::unordered_map<const Section*, const char*>& dest);
// SIZEOF_HEADERS: the most room it answered in the layout made since the
// last script_reserve_headers (0 when it was not asked), and from the next
// layout on at least `room`.
uint64_t script_headers_answered();
void script_reserve_headers(uint64_t room);
// The input sections each input description of the last second pass placed,
// as the first and the last in their output section, for the descriptions
// that placed a section ordered by another (SHF_LINK_ORDER): those are
// sorted within the sections of their own description.
const std::vector<std::pair<Section*, Section*>>& script_linked_runs();
// A link that places its sections by its own rules evaluates the script's
// statements (-defsym, assignments, ASSERT) once it has joined them.
void linker_script_statements(GlobalVars* gv);

// Loads one file named by a linker script given as an input file: the entry
// made for it, the path where it was found and its mapped contents.
using input_loader = void (*)(GlobalVars* gv, InputEntry* entry, const char* path, uint8_t* data);
// An input file that no object format recognised is read as a linker script
// when it is text (Debian's libc.so is one): the files it names are loaded
// in their order through `load`, with the -B mode and flags of `from`.
// False when the file is no text or does not begin with one of the commands
// (INPUT, GROUP, OUTPUT_FORMAT, OUTPUT_ARCH, SEARCH_DIR); a broken script
// is a fatal message.
bool load_input_script(GlobalVars* gv, const InputEntry* from, const char* path, const uint8_t* data,
                       unsigned long length, input_loader load);
