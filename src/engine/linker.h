// The link engine: the phases in their fixed order and the helpers that
// readers, writers and the linker script use (symbols, joining, relocation,
// constructors, output, archives, dynamic-link glue).
#pragma once

#include "../base/model.h"

#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------- phases (linker.cpp)
void linker_init(GlobalVars* gv);
void linker_load(GlobalVars* gv);
void linker_resolve(GlobalVars* gv);
void linker_relrefs(GlobalVars* gv);
// -gc-sections: the unreferenced input sections leave the link (gc.cpp);
// linker_relrefs runs it first.
void linker_gc(GlobalVars* gv);
void linker_dynprep(GlobalVars* gv);
// Equal entries of mergeable sections are kept once (merge.cpp); linker_relrefs
// runs it after linker_gc.
void linker_merge(GlobalVars* gv);
// A reader's note: the relocation names an entry of a mergeable section by
// a local symbol of that value, its addend being value plus a distance.
void merge_note_symbol(const Reloc* r, int64_t value);
void linker_join(GlobalVars* gv);
void linker_mapfile(GlobalVars* gv);
// The format's branch stubs, now that addresses are known (TargetFormat::placestubs).
void linker_stubs(GlobalVars* gv);
void linker_copy(GlobalVars* gv);
void linker_relocate(GlobalVars* gv);
void linker_write(GlobalVars* gv);
// Checks the map and trace streams, then renames every output into place
// (or, after an error, drops them).
void linker_finish(GlobalVars* gv);
void linker_cleanup(GlobalVars* gv);

// ---------------------------------------------------------------- loading (load.cpp)
uint8_t* maplibrary(GlobalVars* gv, InputEntry* entry);
uint8_t* searchlib(GlobalVars* gv, const char* filename, int version);
uint8_t* scan_directory(const char* dir, const char* filename, int version);
// Path of the file most recently found by maplibrary/searchlib.
const char* lib_found_path();

// Warnings and errors about one module (not fatal ones) wait on the module
// until it joins the link, so that an archive member or shared object that
// is never needed says nothing. A module of a plain object file joins at
// once, and its messages are reported at once.
struct DeferredMsg {
    DeferredMsg* next;
    int number;
    const char* text;
};
void obj_error(GlobalVars* gv, ObjectUnit* obj, int number, ...);
// Reports, in their order, the messages kept on a module that joins now.
void report_obj_errors(ObjectUnit* obj);
// A shared object brings thousands of symbols, and a program uses a few: a
// message about one of them (a type quarn cannot link with, a damaged
// version) waits until something references that symbol. For symbols of
// other modules it is a message about the module (obj_error).
void sym_error(GlobalVars* gv, Symbol* sym, int number, ...);
// Reports, in their order, the messages kept on a symbol that is referenced now.
void report_sym_errors(Symbol* sym);

// A name a shared object refers to that neither it nor the shared objects it
// needs define: an executable that uses the shared object must define it
// (linker_resolve checks) unless the reference is weak, and exports it.
void shlib_needs(ObjectUnit* obj, const char* name, bool weak = false);

// ---------------------------------------------------------------- archives (ar.cpp)
struct ArchiveInfo {
    const char* arname;
    uint8_t* next;
    int32_t remaining;
    uint8_t* longnames;
    uint32_t longnames_size;
    char name[256];
    uint8_t* header;
    uint8_t* data;
    uint32_t size;
};
bool ar_init(ArchiveInfo* info, uint8_t* data, unsigned long length, const char* arname);
bool ar_extract(ArchiveInfo* info);

// ---------------------------------------------------------------- symbols (symbols.cpp)
Symbol* addsymbol(GlobalVars* gv, Section* sec, const char* name, const char* indir_name, int64_t value,
                  uint8_t type, uint8_t flags, uint8_t info, uint8_t bind, uint32_t size, bool check_dup);
// addsymbol with duplicate check, returning the symbol it made when the
// module keeps it (null when the name exists or an earlier definition wins).
Symbol* define_symbol(GlobalVars* gv, Section* sec, const char* name, int64_t value, uint8_t type, uint8_t flags,
                      uint8_t info, uint8_t bind, uint32_t size);
void addlocsymbol(GlobalVars* gv, Section* sec, const char* name, const char* indir_name, int64_t value,
                  uint8_t type, uint8_t flags, uint8_t info, uint32_t size);
Symbol* findlocsymbol(GlobalVars* gv, ObjectUnit* obj, const char* name);
// The section of the -u references has done its work once the symbols are
// resolved and referenced: it is no part of the output (its 4 bytes of
// zeros were added to the first output section).
void drop_undef_references(GlobalVars* gv);
int addglobsym(GlobalVars* gv, Symbol* sym);
// False when no symbol entered into bucket `bucket` of the global table was
// common when it was entered (so that none there is common now).
bool global_bucket_has_commons(GlobalVars* gv, int bucket);
// The definition of an object that the linker script's symbol `sym`
// overrides (SYMF_OVERRIDES), or null: what the name means in the script
// before the script assigns it.
Symbol* overridden_definition(const Symbol* sym);
void unlink_objsymbol(Symbol* sym);
Symbol* findsymbol(GlobalVars* gv, Section* sec, const char* name);
Symbol* addlnksymbol(GlobalVars* gv, const char* name, int64_t value, uint8_t type, uint8_t flags, uint8_t info,
                     uint8_t bind, uint32_t size);
Symbol* findlnksymbol(GlobalVars* gv, const char* name);
Symbol* find_any_symbol(GlobalVars* gv, Section* sec, const char* name);
void reenter_global_objsyms(GlobalVars* gv, ObjectUnit* obj);
void hide_shlib_symbols(GlobalVars* gv);
void addrelref(RelRef** list, Section* sec);
bool check_protection(GlobalVars* gv, const char* name);
bool trace_sym_access(GlobalVars* gv, const char* name);
bool discard_symbol(GlobalVars* gv, Symbol* sym);
void print_function_name(Section* sec, unsigned long offset);
// Enters a symbol into a module's table (internal error if the name exists).
void add_objsymbol(ObjectUnit* obj, Symbol* sym);
// The first entry of the global table named `name`, in chain order, for
// which `pick` answers true (any entry for a null `pick`); found through the
// table's name index, without walking the bucket's chain.
Symbol* find_global_entry(GlobalVars* gv, const char* name, bool (*pick)(Symbol*, void*), void* arg);
// Hints for a walk that looks up many global names in turn. Nothing is
// changed. prefetch_global asks the cache for the index slot of `name` and
// returns the name's hash; a few lookups later, when the slot is there,
// prefetch_global_entry of that hash asks for the name compared and the
// first entry (stage 2) or, later again, for the entry's section (stage 3).
uint32_t prefetch_global(GlobalVars* gv, const char* name);
// Lookups on a table that does not change meanwhile, from several threads
// at once. freeze_globals, on the calling thread, readies the table for
// them and returns its count of changes; frozen_findsymbol then gives what
// findsymbol would answer for `name` with the table as it is, null when
// nothing defines it, or &global_unknown_answer where the answer would
// depend on the referencing module or needs more than the index (a name
// defined more than once, a format's own lookup). An answer holds only
// while global_table_changes() is still the count freeze_globals gave;
// the caller must check that the symbol found is no indirect one.
extern Symbol global_unknown_answer;
uint64_t freeze_globals(GlobalVars* gv);
// Gives back the memory of the global table's name index (a quarter of a
// large link's symbol memory) once the lookups of the link are done; a
// later lookup makes it again from the table's chains.
void release_global_index();
uint64_t global_table_changes();
Symbol* frozen_findsymbol(GlobalVars* gv, const char* name);
void prefetch_global_entry(GlobalVars* gv, uint32_t hash, int stage);
// A walk over many resolved references reads each one's symbol and the
// symbol's section, at random places: it looks ahead, asking for the
// symbol of the reference at `n` (stage 1) and, a few references later,
// for that symbol's section (stage 2). Returns the node behind `n` (`n`
// itself at the end of the list).
inline node* prefetch_xref(node* n, int stage)
{
    if (!n->next)
        return n;
    Symbol* sym = reinterpret_cast<Reloc*>(n)->relocsect.symbol;
    if (stage == 1)
        __builtin_prefetch(sym);
    else if (sym)
        __builtin_prefetch(sym->relsect);
    return n->next;
}
// True the first time this link sees a section group (COMDAT) of this
// signature: the module keeps the group's sections; false for every later
// one, whose sections the module drops in favour of the first. With
// `claim` false (an archive member, read before anyone knows whether it
// joins the link) the group is kept unless a module claimed it, and is not
// claimed: a member never decides for the link which copy it gets.
bool keep_section_group(GlobalVars* gv, const char* signature, bool claim = true);
// An archive member joins the link: of its COMDAT groups (Section.group)
// it keeps those no module in the link has yet, and drops the others with
// the symbols they define and the relocations that point into them.
void decide_section_groups(GlobalVars* gv, ObjectUnit* obj);

// ---------------------------------------------------------------- joining (joining.cpp)
int cmpsecflags(GlobalVars* gv, LinkedSection* ls, uint8_t secflags);
void merge_sec_attrs(LinkedSection* ls, Section* sec, uint8_t upper_flags);
LinkedSection* get_matching_lnksec(GlobalVars* gv, Section* sec, LinkedSection* exclude);
unsigned long allocate_common(GlobalVars* gv, Section* sec, unsigned long address);
LinkedSection* smalldata_section(GlobalVars* gv);
void get_text_data_bss(GlobalVars* gv, LinkedSection** result);
void text_data_bss_gaps(LinkedSection** result);

// ---------------------------------------------------------------- relocation (relocation.cpp)
int64_t writesection(GlobalVars* gv, uint8_t* dest, Reloc* r, int64_t value);
int64_t readsection(GlobalVars* gv, uint8_t rtype, uint8_t* src, uint16_t bpos, uint16_t bsiz, int64_t mask);
void sort_relocs(list* l);
void calc_relocs(GlobalVars* gv, LinkedSection* ls);

// Some machines encode a relocation in ways bit fields cannot express: an
// ARM call to Thumb code becomes BLX, a Thumb-2 branch stores bits of the
// displacement XORed with its sign. A reader marks such relocations with
// RELF_FIXUP and puts its fix-up function into the link's TargetState; it
// is then called for each marked relocation:
//  - with `place` set, through reloc_fixup_value, just before the value a
//    relocation finally gets is written (linker_relocate, calc_relocs; then
//    `place->final` is true), or before a writer stores the addend of a
//    relocation that the output keeps (false). The function may change the
//    value and the bits of the instruction outside the fields
//    (`place->avail` bytes from `field` belong to the section). It returns
//    false when it reported that the value cannot be used; nothing is to be
//    written then.
//  - with `place` null, from writesection, whenever any value goes into the
//    fields: it may set bits the fields cannot express, inside the bytes
//    the fields touch.
struct FixupPlace {
    const char* objname; // module, or the output file for calc_relocs
    const char* secname;
    uint32_t offset;
    const char* target; // name of the symbol or section referred to
    uint64_t avail;
    bool final;
};
using reloc_fixup_fn = bool (*)(GlobalVars* gv, Reloc* r, uint8_t* field, int64_t* value, const FixupPlace* place);
// What a format keeps for the time of one link (GlobalVars::target_state):
// its fix-up, and in a record that extends this one whatever else it needs.
struct TargetState {
    reloc_fixup_fn reloc_fixup;
    // Optional: in a relocatable output, whether a marked relocation the
    // link could resolve stays for the next link instead, which must see it
    // (an ARM call into the other instruction set that only a stub made by
    // the final link can switch). `field` has `avail` bytes.
    bool (*reloc_stays)(GlobalVars* gv, const Reloc* r, const uint8_t* field, uint64_t avail) = nullptr;
    // Optional: in a relocatable output, the local symbol that a relocation
    // relative to an output section is written against instead of the
    // section's symbol, with the addend that goes with it in `addend` (which
    // comes with the section-relative one); null to keep the section. An ARM
    // call names the Thumb function it goes to, which a section symbol
    // cannot say to the next link.
    const Symbol* (*reloc_symbol)(GlobalVars* gv, const Reloc* r, int64_t* addend) = nullptr;
    // The sections of modules marked OUF_BEHIND that the layout places right
    // behind an input section wherever it places that one, in this order
    // (the branch stubs of a group of calling sections behind its last).
    std::unordered_map<const Section*, std::vector<Section*>> behind;
};
// Calls the fix-up for a marked relocation; true for all others.
bool reloc_fixup_value(GlobalVars* gv, Reloc* r, uint8_t* field, int64_t* value, const FixupPlace& place);

// ---------------------------------------------------------------- constructors (xtors.cpp)
void collect_constructors(GlobalVars* gv);
void add_priptrs(GlobalVars* gv, ObjectUnit* obj);
void make_constructors(GlobalVars* gv);
const char* xtors_secname(uint8_t type, const char* script_secname, const char* def);
int sasc_xtors_pri(const char* text);
void set_ctors_type(GlobalVars* gv, uint8_t type, const char* scriptname, int line, const char* secname);

// ---------------------------------------------------------------- output (output.cpp)
void print_symbol(FILE* f, Symbol* sym);
void fixlnksymbols(GlobalVars* gv, LinkedSection* home);
int64_t entry_address(GlobalVars* gv);
Symbol* bss_entry(ObjectUnit* obj, const char* secname, Symbol* sym);

// ---------------------------------------------------------------- dynamic-link glue (dynlink.cpp)
ObjectUnit* make_dynobj(GlobalVars* gv);
void init_dynlink(GlobalVars* gv);
Symbol* dyn_entry(GlobalVars* gv, void* item, int kind);
Symbol* dyn_ext_entry(GlobalVars* gv, Symbol* sym, uint8_t* rtype, int kind);
void dyn_reloc_entry(GlobalVars* gv, Reloc* r, int kind);
