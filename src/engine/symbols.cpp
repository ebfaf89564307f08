// The three symbol tables (per module, global, linker symbols), the rules
// that decide between competing definitions, lookup with indirect symbols,
// symbol tracing (-y) and the context line in front of diagnostics.
#include "linker.h"

#include "../base/hashtab.h"
#include "../base/parallel.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

static inline uint32_t objbucket(const char* name) { return elf_hash(name) & (OBJSYMHTABSIZE - 1); }
static inline uint32_t globbucket(const char* name) { return elf_hash(name) & (SYMHTABSIZE - 1); }
static inline uint32_t lnkbucket(const char* name) { return elf_hash(name) & (LNKSYMHTABSIZE - 1); }

static uint8_t filetype_of(const Symbol* sym)
{
    if (sym->relsect && sym->relsect->obj && sym->relsect->obj->lnkfile)
        return sym->relsect->obj->lnkfile->type;
    return ID_UNKNOWN;
}

// Objects, executables and artificial modules are "explicit" inputs whose
// duplicate definitions are errors; archive members and shared objects queue
// silently behind an existing definition.
static bool explicit_module(const Symbol* sym)
{
    uint8_t t = filetype_of(sym);
    return t >= ID_OBJECT && t <= ID_ARTIFICIAL;
}

static const char* file_path(const Symbol* sym)
{
    if (sym->relsect && sym->relsect->obj && sym->relsect->obj->lnkfile)
        return sym->relsect->obj->lnkfile->pathname;
    return "";
}

static const char* module_name(const Symbol* sym)
{
    return sym->relsect && sym->relsect->obj ? sym->relsect->obj->objname : "ldscript";
}

// Name with the underscore mangling of the file `sec` comes from.
static const char* mangled(Section* sec, const char* name)
{
    uint16_t f = sec && sec->obj && sec->obj->lnkfile ? sec->obj->lnkfile->flags : 0;
    if ((f & LFF_DELUSCORE) && name[0] == '_')
        return name + 1;
    if (f & LFF_ADDUSCORE) {
        size_t n = strlen(name);
        char* s = static_cast<char*>(alloc(n + 2));
        s[0] = '_';
        memcpy(s + 1, name, n + 1);
        return s;
    }
    return name;
}

bool check_protection(GlobalVars* gv, const char* name)
{
    for (SymNames* s = gv->prot_syms; s; s = s->next)
        if (!strcmp(s->name, name))
            return true;
    return false;
}

bool trace_sym_access(GlobalVars* gv, const char* name)
{
    if (!gv->trace_syms)
        return false;
    for (SymNames* s = gv->trace_syms[elf_hash(name) & (TRSYMHTABSIZE - 1)]; s; s = s->next)
        if (!strcmp(s->name, name))
            return true;
    return false;
}

static void trace_definition(GlobalVars* gv, Symbol* sym)
{
    if (sym->relsect && sym->relsect->obj && trace_sym_access(gv, sym->name))
        fprintf(stderr, "Symbol %s defined in section %s in %s\n", sym->name, sym->relsect->name,
                sym->relsect->obj->objname);
}

// The first symbol named `name` in a module's table; `ehash` is the
// name's elf_hash.
static Symbol* first_objsym(const ObjSymTab* t, const char* name, uint32_t ehash)
{
    if (t->names.slots) {
        Symbol** p = t->names.find(name);
        return p ? *p : nullptr;
    }
    for (Symbol* s = t->chains[ehash & (OBJSYMHTABSIZE - 1)]; s; s = s->obj_chain)
        if (!strcmp(s->name, name))
            return s;
    return nullptr;
}

static Symbol* first_objsym(const ObjSymTab* t, const char* name)
{
    return t->names.slots ? first_objsym(t, name, 0) : first_objsym(t, name, elf_hash(name));
}

static void index_objsym(ObjSymTab* t, Symbol* sym)
{
    bool added;
    Symbol*& first = t->names.insert(sym->name, &added);
    if (added || !first)
        first = sym;
}

// Appends to the end of a module's bucket chain; `ehash` is the elf_hash
// of the symbol's name.
static void link_objsymbol(ObjectUnit* obj, Symbol* sym, uint32_t ehash)
{
    ObjSymTab* t = obj->objsyms;
    uint32_t b = ehash & (OBJSYMHTABSIZE - 1);
    sym->obj_chain = nullptr;
    if (t->tails[b])
        t->tails[b]->obj_chain = sym;
    else
        t->chains[b] = sym;
    t->tails[b] = sym;
    if (t->names.slots) {
        index_objsym(t, sym);
    } else if (++t->count >= OBJSYMINDEXMIN) {
        for (Symbol* s : each_objsym(obj))
            index_objsym(t, s);
    }
}

static void link_objsymbol(ObjectUnit* obj, Symbol* sym) { link_objsymbol(obj, sym, elf_hash(sym->name)); }

void add_objsymbol(ObjectUnit* obj, Symbol* sym)
{
    if (first_objsym(obj->objsyms, sym->name))
        ierror("add_objsymbol(): %s defined twice", sym->name);
    link_objsymbol(obj, sym);
}

Symbol* findlocsymbol(GlobalVars*, ObjectUnit* obj, const char* name) { return first_objsym(obj->objsyms, name); }

void unlink_objsymbol(Symbol* sym)
{
    if (!sym->relsect || !sym->relsect->obj)
        ierror("%s %s has no object or section", "unlink_objsymbol():", sym->name);
    ObjSymTab* t = sym->relsect->obj->objsyms;
    uint32_t b = objbucket(sym->name);
    Symbol* pred = nullptr;
    for (Symbol** p = &t->chains[b]; *p; pred = *p, p = &(*p)->obj_chain) {
        if (*p != sym)
            continue;
        *p = sym->obj_chain;
        if (t->tails[b] == sym)
            t->tails[b] = pred;
        if (Symbol** first = t->names.find(sym->name); first && *first == sym) {
            Symbol* n = sym->obj_chain;
            while (n && strcmp(n->name, sym->name))
                n = n->obj_chain;
            *first = n;
        }
        sym->obj_chain = nullptr;
        return;
    }
    ierror("%s %s could not be found in any object", "unlink_objsymbol():", sym->name);
}

// ---------------------------------------------------------------- global table index
//
// The global table's 65536 chains are the order everybody sees (commons are
// allocated and symbols exported in bucket order), but the low 16 bits of
// the ELF hash depend mostly on the last four characters of a name, so
// names like foo_init and bar_init share a chain and real links get long
// chains. Lookups therefore go through an index from name to the first
// chain entry of that name and their count (an open-addressing table whose
// slots hold the name's hash, so that a lookup rarely reads a key), and
// appends through a tail pointer per bucket. All changes of the chains are
// made here; the index is rebuilt from the chains whenever it was made for
// another table.

namespace {
// A slot of the index: 16 bytes, as the name is not kept beside the
// first entry, but read from it. A slot once taken is never empty again:
// when the last entry of a name leaves the table, `first` stays at it
// (records are never freed, and their names stay), with count 0.
struct NameSlot {
    Symbol* first; // first chain entry of this name; null: an empty slot
    uint32_t hash;
    uint32_t count;
};
static_assert(sizeof(NameSlot) == 16);

// Open addressing over NameSlots, doubled at three quarters full, like
// NameTable; empty while it has no slots.
struct GlobalNames {
    NameSlot* slots;
    uint32_t mask; // capacity - 1, once there are slots
    uint32_t count;

    NameSlot* find(const char* name, uint32_t hash) const
    {
        if (!slots)
            return nullptr;
        for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
            NameSlot& s = slots[i];
            if (!s.first)
                return nullptr;
            if (s.hash == hash && !strcmp(s.first->name, name))
                return &s;
        }
    }
    NameSlot* find(const char* name) const { return find(name, name_hash(name)); }
    void prefetch_slot(uint32_t hash) const
    {
        if (slots)
            __builtin_prefetch(&slots[hash & mask]);
    }
    // The slot a lookup of `hash` stops at unless names of equal hashes
    // differ: an empty one or one holding the hash.
    const NameSlot* probe(uint32_t hash) const
    {
        if (!slots)
            return nullptr;
        for (uint32_t i = hash & mask;; i = (i + 1) & mask)
            if (!slots[i].first || slots[i].hash == hash)
                return &slots[i];
    }
    // The slot of `sym`'s name; a new one has `sym` as its first entry
    // and count 0.
    NameSlot& insert(Symbol* sym)
    {
        const uint32_t hash = name_hash(sym->name);
        if (!slots || (count + 1) * 4 > (mask + 1) * 3)
            grow();
        uint32_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            NameSlot& s = slots[i];
            if (!s.first)
                break;
            if (s.hash == hash && !strcmp(s.first->name, sym->name))
                return s;
        }
        count++;
        slots[i] = {sym, hash, 0};
        return slots[i];
    }
    void release()
    {
        if (slots)
            free_pages(slots, (size_t(mask) + 1) * sizeof(NameSlot));
        slots = nullptr;
        mask = 0;
        count = 0;
    }

private:
    void grow()
    {
        uint32_t cap = slots ? 2 * (mask + 1) : 16;
        slots = rehash_slots(slots, mask, cap, [](const NameSlot& s) { return s.first != nullptr; });
        mask = cap - 1;
    }
};

struct GlobalIndex {
    Symbol** table = nullptr;
    GlobalNames names = {};
    std::vector<Symbol*> tails; // last symbol of each bucket
    bool shlib_entries = false; // a symbol of a shared object was entered
    bool released = false;      // given back by release_global_index()
    // Buckets a common symbol was entered into: the allocation of commons
    // walks only these chains, not the whole table.
    std::vector<uint8_t> common_buckets;
};
} // namespace

static GlobalIndex* gindex_ptr;
// Counts the changes of the global table's chains and index, so that
// answers found on the table as it was can be told from current ones.
static uint64_t global_changes;

static GlobalIndex& gindex(GlobalVars* gv)
{
    if (!gindex_ptr)
        gindex_ptr = new GlobalIndex;
    GlobalIndex& gi = *gindex_ptr;
    if (gi.table != gv->symbols || gi.released) {
        if (in_parallel_work())
            ierror("%s the global index is rebuilt in parallel work", "gindex():");
        global_changes++;
        gi.released = false;
        gi.table = gv->symbols;
        gi.names.release();
        gi.tails.assign(SYMHTABSIZE, nullptr);
        gi.common_buckets.assign(SYMHTABSIZE, 0);
        gi.shlib_entries = false;
        if (gv->symbols)
            for (int b = 0; b < SYMHTABSIZE; b++)
                for (Symbol* s = gv->symbols[b]; s; s = s->glob_chain) {
                    NameSlot& slot = gi.names.insert(s);
                    if (!slot.count++)
                        slot.first = s;
                    gi.tails[b] = s;
                    gi.shlib_entries |= (s->flags & SYMF_SHLIB) != 0;
                    gi.common_buckets[b] |= s->type == SYM_COMMON;
                }
    }
    return gi;
}

// Lookups after release_global_index() that walk a chain before the index
// is made again: a chain can be long, and a writer that looks up every
// symbol it writes must not walk one for each.
constexpr uint32_t kChainLookups = 256;
static uint32_t chain_lookups;

// The index slot of `name`, or null. After release_global_index(), a
// lookup that changes nothing walks the name's chain instead and describes
// what it found in `scratch`: the few lookups of the usual writer (the
// entry symbol) are not worth the index made again; more of them are.
static const NameSlot* find_slot(GlobalVars* gv, const char* name, NameSlot& scratch)
{
    if (!gindex_ptr || !gindex_ptr->released || gindex_ptr->table != gv->symbols ||
        (!in_parallel_work() && chain_lookups++ >= kChainLookups))
        return gindex(gv).names.find(name);
    scratch = {nullptr, 0, 0};
    for (Symbol* s = gv->symbols[globbucket(name)]; s; s = s->glob_chain)
        if (!strcmp(s->name, name) && !scratch.count++)
            scratch.first = s;
    return scratch.count ? &scratch : nullptr;
}

// The chain entries of `name`, whose index slot is `slot`, in chain order.
static void entries_of(const NameSlot* slot, const char* name, std::vector<Symbol*>& out)
{
    out.clear();
    if (!slot || !slot->count)
        return;
    Symbol* s = slot->first;
    out.push_back(s);
    for (s = s->glob_chain; s && out.size() < slot->count; s = s->glob_chain)
        if (!strcmp(s->name, name))
            out.push_back(s);
}

uint32_t prefetch_global(GlobalVars* gv, const char* name)
{
    uint32_t hash = name_hash(name);
    if (gv->symbols)
        gindex(gv).names.prefetch_slot(hash);
    return hash;
}

void prefetch_global_entry(GlobalVars* gv, uint32_t hash, int stage)
{
    if (!gv->symbols)
        return;
    const auto* slot = gindex(gv).names.probe(hash);
    if (!slot || !slot->first)
        return;
    if (stage == 2) {
        __builtin_prefetch(slot->first);
    } else {
        // (the name the lookup compares is read through the entry)
        __builtin_prefetch(slot->first->name);
        __builtin_prefetch(slot->first->relsect);
    }
}

Symbol* find_global_entry(GlobalVars* gv, const char* name, bool (*pick)(Symbol*, void*), void* arg)
{
    if (!gv->symbols)
        return nullptr;
    NameSlot scratch;
    const NameSlot* slot = find_slot(gv, name, scratch);
    if (!slot)
        return nullptr;
    uint32_t left = slot->count;
    for (Symbol* s = slot->first; s && left; s = s->glob_chain) {
        if (strcmp(s->name, name))
            continue;
        if (!pick || pick(s, arg))
            return s;
        left--;
    }
    return nullptr;
}

// Appends `sym` to its bucket; `slot` is its name's index slot, `ehash`
// the name's elf_hash.
static void chain_append(GlobalVars* gv, Symbol* sym, NameSlot& slot, uint32_t ehash)
{
    GlobalIndex& gi = gindex(gv);
    global_changes++;
    uint32_t b = ehash & (SYMHTABSIZE - 1);
    sym->glob_chain = nullptr;
    if (gi.tails[b])
        gi.tails[b]->glob_chain = sym;
    else
        gv->symbols[b] = sym;
    gi.tails[b] = sym;
    gi.shlib_entries |= (sym->flags & SYMF_SHLIB) != 0;
    gi.common_buckets[b] |= sym->type == SYM_COMMON;
    if (!slot.count++)
        slot.first = sym;
}

// The first chain entry of `sym`'s name behind `sym`.
static Symbol* next_of_name(Symbol* sym)
{
    Symbol* n = sym->glob_chain;
    while (n && strcmp(n->name, sym->name))
        n = n->glob_chain;
    return n;
}

// Link pointing at `sym` in its bucket, and the symbol in front of it.
static Symbol** chain_link(GlobalVars* gv, Symbol* sym, Symbol** pred)
{
    *pred = nullptr;
    for (Symbol** link = &gv->symbols[globbucket(sym->name)]; *link; link = &(*link)->glob_chain) {
        if (*link == sym)
            return link;
        *pred = *link;
    }
    ierror("addglobsym(): %s is not in the global symbol table", sym->name);
}

static void chain_remove(GlobalVars* gv, Symbol* sym)
{
    GlobalIndex& gi = gindex(gv);
    global_changes++;
    Symbol* pred;
    Symbol** link = chain_link(gv, sym, &pred);
    uint32_t b = globbucket(sym->name);
    *link = sym->glob_chain;
    if (gi.tails[b] == sym)
        gi.tails[b] = pred;
    NameSlot* slot = gi.names.find(sym->name);
    slot->count--;
    if (slot->first == sym && slot->count)
        slot->first = next_of_name(sym);
    sym->glob_chain = nullptr;
}

// `sym` takes the place of `old` in the chain.
static void chain_replace(GlobalVars* gv, Symbol* old, Symbol* sym)
{
    GlobalIndex& gi = gindex(gv);
    global_changes++;
    Symbol* pred;
    Symbol** link = chain_link(gv, old, &pred);
    uint32_t b = globbucket(old->name);
    sym->glob_chain = old->glob_chain;
    *link = sym;
    old->glob_chain = nullptr;
    if (gi.tails[b] == old)
        gi.tails[b] = sym;
    gi.shlib_entries |= (sym->flags & SYMF_SHLIB) != 0;
    gi.common_buckets[b] |= sym->type == SYM_COMMON;
    NameSlot* slot = gi.names.find(old->name);
    if (slot->first == old)
        slot->first = sym;
}

// Common symbol `sym` beats common `old`: larger size without a smaller
// alignment, or equal size with a larger alignment.
static bool common_wins(const Symbol* sym, const Symbol* old)
{
    if (sym->size > old->size && sym->value >= old->value)
        return true;
    return sym->size == old->size && sym->value > old->value;
}

// `sym` takes the place of `old` in the global table; `old` leaves its
// module's table (its memory stays in the arena).
static void replace_global(GlobalVars* gv, Symbol* old, Symbol* sym)
{
    chain_replace(gv, old, sym);
    if (old->relsect && old->relsect->obj)
        unlink_objsymbol(old);
    trace_definition(gv, sym);
}

bool global_bucket_has_commons(GlobalVars* gv, int bucket)
{
    return gv->symbols && gindex(gv).common_buckets[static_cast<size_t>(bucket)];
}

// The objects' definitions that assignments of the script override.
static std::unordered_map<const Symbol*, Symbol*> overridden;

Symbol* overridden_definition(const Symbol* sym)
{
    auto it = overridden.find(sym);
    return it == overridden.end() ? nullptr : it->second;
}

// addglobsym, with the elf_hash of the symbol's name.
static int addglobsym(GlobalVars* gv, Symbol* sym, uint32_t ehash)
{
    // (a symbol entered again may have become common meanwhile)
    if (sym->type == SYM_COMMON && gv->symbols)
        gindex(gv).common_buckets[ehash & (SYMHTABSIZE - 1)] = 1;
    // The name's slot is entered (empty) if it is new: one probe of the
    // index for the usual first definition of a name.
    NameSlot* slot = &gindex(gv).names.insert(sym);
    if (!slot->count) {
        chain_append(gv, sym, *slot, ehash);
        trace_definition(gv, sym);
        return 1;
    }
    static std::vector<Symbol*> same;
    entries_of(slot, sym->name, same);
    for (Symbol* old : same) {
        // 1. an assignment of the script overrides an object's definition
        //    (the first one read), which the script still sees in front
        //    of the assignment
        if (old->flags & SYMF_ASSIGNED) {
            if (!(old->flags & SYMF_OVERRIDES) && sym->type != SYM_UNDEF) {
                old->flags |= SYMF_OVERRIDES;
                overridden[old] = sym;
            }
            return 0;
        }
        // 1a. the same absolute value twice is no conflict
        if (old->type == SYM_ABS && sym->type == SYM_ABS && old->value == sym->value)
            return 0;
        // 2. a PROVIDE of the linker script gives way to a definition of an
        //    object or archive member, and is no definition of its own
        //    when the name is defined already
        if ((old->flags & SYMF_PROVIDED) && sym->relsect && filetype_of(sym) != ID_SHAREDOBJ) {
            replace_global(gv, old, sym);
            return 1;
        }
        if (sym->flags & SYMF_PROVIDED)
            return 0;
        // 3. linker-made definitions without a section cannot be replaced
        if (!old->relsect || !sym->relsect) {
            if (explicit_module(sym))
                error(19, file_path(sym), sym->name, module_name(sym), module_name(old));
            return 0;
        }
        // 4. the definition of an object beats that of a shared object read
        //    before it (an archive member queues behind it, and is not
        //    pulled in for the name)
        if (filetype_of(old) == ID_SHAREDOBJ && explicit_module(sym)) {
            replace_global(gv, old, sym);
            return 1;
        }
        // 5. a weak definition yields to any strong one; of two archive
        //    members' weak definitions (COMDAT copies) each stays known, so
        //    that a member that joins the link finds its own
        if (old->bind == SYMB_WEAK) {
            if (sym->bind == SYMB_WEAK) {
                if (filetype_of(sym) == ID_LIBARCH && filetype_of(old) == ID_LIBARCH)
                    continue;
                return 0;
            }
            replace_global(gv, old, sym);
            return 1;
        }
        // 6. a weak definition never replaces a global one
        if (sym->bind == SYMB_WEAK)
            return 0;
        // 7. two global definitions from explicit inputs
        if (explicit_module(sym)) {
            if (old->type == SYM_COMMON && sym->type == SYM_COMMON) {
                if (common_wins(sym, old)) {
                    replace_global(gv, old, sym);
                    return 1;
                }
                return 0;
            }
            error(19, file_path(sym), sym->name, module_name(sym), module_name(old));
            return 0;
        }
        // 8. archive members and shared objects queue behind
    }
    chain_append(gv, sym, gindex(gv).names.insert(sym), ehash);
    trace_definition(gv, sym);
    return 1;
}

int addglobsym(GlobalVars* gv, Symbol* sym) { return addglobsym(gv, sym, elf_hash(sym->name)); }

// A fresh symbol record, not yet linked into any table.
static Symbol* newsymbol(Section* sec, const char* name, const char* indir_name, int64_t value, uint8_t type,
                         uint8_t flags, uint8_t info, uint8_t bind, uint32_t size)
{
    Symbol* sym = newrec<Symbol>();
    sym->name = name;
    sym->indir_name = indir_name;
    sym->value = value;
    sym->relsect = sec;
    sym->type = type;
    sym->flags = flags;
    sym->info = info;
    sym->bind = bind;
    sym->size = size;
    return sym;
}

// addsymbol, which also says through `made` which record it entered into
// the module's table (null when it made none).
static Symbol* add_symbol(GlobalVars* gv, Section* sec, const char* name, const char* indir_name, int64_t value,
                          uint8_t type, uint8_t flags, uint8_t info, uint8_t bind, uint32_t size, bool check_dup,
                          Symbol** made)
{
    *made = nullptr;
    ObjectUnit* obj = sec->obj;
    uint32_t ehash = elf_hash(name); // one hash for the module's table and the global one
    if (Symbol* old = first_objsym(obj->objsyms, name, ehash)) {
        if (check_dup)
            obj_error(gv, obj, 56, obj->lnkfile ? obj->lnkfile->pathname : "", name, obj->objname);
        return old;
    }
    Symbol* sym = newsymbol(sec, name, indir_name, value, type, flags, info, bind, size);
    if (type == SYM_COMMON) {
        int a = lshiftcnt(static_cast<uint64_t>(value));
        if (a > sec->alignment)
            sec->alignment = static_cast<uint8_t>(a);
    }
    if (check_protection(gv, name))
        sym->flags |= SYMF_PROTECTED;
    if (bind == SYMB_GLOBAL || bind == SYMB_WEAK) {
        sym->name = mangled(sec, name);
        if (sym->name != name)
            ehash = elf_hash(sym->name);
        if (!addglobsym(gv, sym, ehash))
            return nullptr;
    }
    link_objsymbol(obj, sym, ehash);
    *made = sym;
    return nullptr;
}

Symbol* addsymbol(GlobalVars* gv, Section* sec, const char* name, const char* indir_name, int64_t value,
                  uint8_t type, uint8_t flags, uint8_t info, uint8_t bind, uint32_t size, bool check_dup)
{
    Symbol* made;
    return add_symbol(gv, sec, name, indir_name, value, type, flags, info, bind, size, check_dup, &made);
}

Symbol* define_symbol(GlobalVars* gv, Section* sec, const char* name, int64_t value, uint8_t type, uint8_t flags,
                      uint8_t info, uint8_t bind, uint32_t size)
{
    Symbol* made;
    add_symbol(gv, sec, name, nullptr, value, type, flags, info, bind, size, true, &made);
    return made;
}

void addlocsymbol(GlobalVars* gv, Section* sec, const char* name, const char* indir_name, int64_t value,
                  uint8_t type, uint8_t flags, uint8_t info, uint32_t size)
{
    Symbol* sym = newsymbol(sec, name, indir_name, value, type, flags, info, SYMB_LOCAL, size);
    if (check_protection(gv, name))
        sym->flags |= SYMF_PROTECTED;
    link_objsymbol(sec->obj, sym);
}

// One step of the generic lookup, without following indirect symbols.
static Symbol* lookup_global(GlobalVars* gv, Section* sec, const char* name)
{
    NameSlot scratch;
    const NameSlot* slot = find_slot(gv, name, scratch);
    if (!slot || !slot->count)
        return nullptr;
    // A name defined once (the usual case) has that one answer for every
    // module, found without reading the entry.
    if (slot->count == 1)
        return slot->first;
    static std::vector<Symbol*> same;
    entries_of(slot, name, same);
    if (same.empty())
        return nullptr;
    if (!sec)
        return same.back(); // without a module to prefer, the last entry wins
    Symbol* own = nullptr;
    for (Symbol* s : same)
        // A definition without a section has no module and is never "own".
        if (s->relsect && s->relsect->obj == sec->obj)
            own = s;
    return own ? own : same.front();
}

Symbol global_unknown_answer;

void release_global_index()
{
    if (!gindex_ptr || gindex_ptr->released)
        return;
    GlobalIndex& gi = *gindex_ptr;
    gi.names.release();
    std::vector<Symbol*>().swap(gi.tails);
    std::vector<uint8_t>().swap(gi.common_buckets);
    gi.released = true;
    chain_lookups = 0;
}

uint64_t freeze_globals(GlobalVars* gv)
{
    if (gv->symbols)
        gindex(gv);
    return global_changes;
}

uint64_t global_table_changes() { return global_changes; }

Symbol* frozen_findsymbol(GlobalVars* gv, const char* name)
{
    if (dest_fmt(gv)->findsymbol)
        return &global_unknown_answer;
    if (!gv->symbols)
        return nullptr;
    const NameSlot* slot = gindex_ptr->names.find(name);
    if (!slot || !slot->count)
        return nullptr;
    return slot->count == 1 ? slot->first : &global_unknown_answer;
}

Symbol* findsymbol(GlobalVars* gv, Section* sec, const char* name)
{
    TargetFormat* tf = dest_fmt(gv);
    if (tf->findsymbol)
        return tf->findsymbol(gv, sec, name);
    if (!gv->symbols)
        return nullptr;

    Symbol* sym = lookup_global(gv, sec, name);
    if (!sym || sym->type != SYM_INDIR)
        return sym;

    // Follow the chain of indirect symbols. A second pointer moving at half
    // the speed meets the first one exactly when the chain loops.
    Symbol* slow = sym;
    bool move_slow = false;
    while (sym && sym->type == SYM_INDIR) {
        sym = sym->indir_name ? lookup_global(gv, sec, sym->indir_name) : nullptr;
        if (move_slow)
            slow = lookup_global(gv, sec, slow->indir_name);
        move_slow = !move_slow;
        if (sym && sym == slow) {
            static std::unordered_set<const Symbol*> reported;
            if (reported.insert(slow).second)
                error(131, name);
            return nullptr;
        }
    }
    return sym;
}

Symbol* addlnksymbol(GlobalVars* gv, const char* name, int64_t value, uint8_t type, uint8_t flags, uint8_t info,
                     uint8_t bind, uint32_t size)
{
    if (!gv->lnksyms)
        gv->lnksyms = reinterpret_cast<Symbol**>(alloc_hashtable(LNKSYMHTABSIZE));
    Symbol* sym = newsymbol(nullptr, name, nullptr, value, type, flags, info, bind, size);
    Symbol** p = &gv->lnksyms[lnkbucket(name)];
    while (*p)
        p = &(*p)->obj_chain;
    *p = sym;
    return sym;
}

Symbol* findlnksymbol(GlobalVars* gv, const char* name)
{
    if (!gv->lnksyms)
        return nullptr;
    for (Symbol* s = gv->lnksyms[lnkbucket(name)]; s; s = s->obj_chain)
        if (!strcmp(s->name, name))
            return s;
    return nullptr;
}

Symbol* find_any_symbol(GlobalVars* gv, Section* sec, const char* name)
{
    if (Symbol* s = findsymbol(gv, sec, name))
        return s;
    return findlnksymbol(gv, name);
}

void reenter_global_objsyms(GlobalVars* gv, ObjectUnit* obj)
{
    // The module's global symbols are taken from its table first (the
    // changes below touch only the global table and other modules' tables),
    // so that their lookups can be hinted some symbols ahead, as each one
    // misses the cache on its index slot and then on the entry found.
    static std::vector<Symbol*> globals;
    static std::vector<uint32_t> hashes;
    globals.clear();
    for (Symbol* sym : each_objsym(obj))
        if (sym->bind == SYMB_GLOBAL)
            globals.push_back(sym);
    if (globals.empty() || !gv->symbols)
        return;
    hashes.resize(globals.size());
    for (size_t i = 0; i < globals.size(); i++)
        hashes[i] = name_hash(globals[i]->name);
    GlobalNames& names = gindex(gv).names;
    constexpr size_t SLOT_AHEAD = 8, ENTRY_AHEAD = 4;
    for (size_t i = 0; i < globals.size(); i++) {
        if (i + SLOT_AHEAD < globals.size())
            names.prefetch_slot(hashes[i + SLOT_AHEAD]);
        if (i + ENTRY_AHEAD < globals.size())
            if (const auto* slot = names.probe(hashes[i + ENTRY_AHEAD]); slot && slot->first)
                __builtin_prefetch(slot->first);
        Symbol* sym = globals[i];
        NameSlot* slot = names.find(sym->name, hashes[i]);
        Symbol* old = !slot || !slot->count ? nullptr : slot->first;
        if (!old || old == sym)
            continue;
        if (old->type == SYM_COMMON && sym->type == SYM_COMMON) {
            if (common_wins(sym, old)) {
                // out of its queued place, into the first one
                chain_remove(gv, sym);
                replace_global(gv, old, sym);
            }
        } else if (explicit_module(sym) && !(old->flags & SYMF_ASSIGNED)) {
            error(19, file_path(sym), sym->name, module_name(sym), module_name(old));
        }
    }
}

void hide_shlib_symbols(GlobalVars* gv)
{
    if (!gv->symbols)
        return;
    GlobalIndex& gi = gindex(gv);
    if (!gi.shlib_entries)
        return; // (a link without shared objects has nothing to hide)
    global_changes++;
    for (int b = 0; b < SYMHTABSIZE; b++) {
        Symbol* kept = nullptr; // the bucket's new tail
        for (Symbol** p = &gv->symbols[b]; *p;) {
            Symbol* s = *p;
            if ((s->flags & SYMF_SHLIB) && !(s->flags & SYMF_REFERENCED)) {
                NameSlot* slot = gi.names.find(s->name);
                slot->count--;
                if (slot->first == s && slot->count)
                    slot->first = next_of_name(s);
                *p = s->glob_chain;
                s->glob_chain = nullptr;
            } else {
                kept = s;
                p = &s->glob_chain;
            }
        }
        gi.tails[b] = kept;
    }
}

// The sections already on a list of references: an open-addressing set of
// addresses that remembers its used slots, so that starting afresh costs
// what the last list held.
namespace {
struct SectionSet {
    std::vector<const Section*> slots;
    std::vector<uint32_t> used;

    void clear()
    {
        for (uint32_t i : used)
            slots[i] = nullptr;
        used.clear();
    }
    // False when `s` is in the set already.
    bool insert(const Section* s)
    {
        if ((used.size() + 1) * 2 > slots.size())
            grow();
        size_t mask = slots.size() - 1;
        for (size_t i = slot_of(s) & mask;; i = (i + 1) & mask) {
            if (slots[i] == s)
                return false;
            if (!slots[i]) {
                slots[i] = s;
                used.push_back(static_cast<uint32_t>(i));
                return true;
            }
        }
    }

private:
    static size_t slot_of(const Section* s)
    {
        return size_t((reinterpret_cast<uintptr_t>(s) >> 4) * 0x9e3779b97f4a7c15ull >> 32);
    }
    void grow()
    {
        std::vector<const Section*> old;
        for (uint32_t i : used)
            old.push_back(slots[i]);
        slots.assign(slots.empty() ? 64 : 2 * slots.size(), nullptr);
        used.clear();
        for (const Section* s : old)
            insert(s);
    }
};
} // namespace

// A section's references are collected one section after the other, so
// the sections of the list filled last and its tail are kept: a target is
// checked and appended in constant time. Another list, or one emptied in
// between, starts the set afresh from the list's contents.
void addrelref(RelRef** list, Section* sec)
{
    static RelRef** cur = nullptr;
    static RelRef** tail = nullptr;
    static SectionSet seen;
    if (list != cur || !*list) {
        cur = list;
        seen.clear();
        for (tail = list; *tail; tail = &(*tail)->next)
            seen.insert((*tail)->refsec);
    }
    if (!seen.insert(sec))
        return;
    RelRef* r = newrec<RelRef>();
    r->refsec = sec;
    *tail = r;
    tail = &r->next;
}

bool discard_symbol(GlobalVars* gv, Symbol* sym)
{
    if (sym->flags & SYMF_PROTECTED)
        return false;
    if (gv->strip_symbols == 2)
        return true;
    if (sym->bind != SYMB_LOCAL)
        return false;
    if (gv->discard_local == 2)
        return true;
    if (gv->discard_local == 1) {
        const char* n = sym->name;
        if ((n[0] == 'L' || n[0] == 'l' || n[0] == '.') && isdigit(static_cast<unsigned char>(n[1])))
            return true;
    }
    return false;
}

// Context line in front of a diagnostic about `offset` in `sec`: the sized
// symbol that contains the offset, else the highest global (or weak) symbol
// not above it, else the highest local one. Local labels inside a function
// therefore never hide the function's own name.
static void function_name_later(void* sec, unsigned long offset)
{
    print_function_name(static_cast<Section*>(sec), offset);
}

void print_function_name(Section* sec, unsigned long offset)
{
    static Symbol* last = nullptr;
    if (!sec || !sec->obj)
        return;
    // Parallel work names the function when its messages are replayed: the
    // line is left out after one about the same function.
    if (defer_message_call(function_name_later, sec, offset))
        return;
    ObjectUnit* obj = sec->obj;
    Symbol* found = nullptr;
    Symbol* best_global = nullptr;
    Symbol* best_local = nullptr;
    for (Symbol* s : each_objsym(obj)) {
        if (s->relsect != sec || s->type != SYM_RELOC || s->info > SYMI_FUNC)
            continue;
        uint64_t v = static_cast<uint64_t>(s->value);
        if (s->size) {
            if (offset >= v && offset < v + s->size) {
                found = s;
                break;
            }
            continue;
        }
        if (v > offset)
            continue;
        Symbol*& best = s->bind == SYMB_LOCAL ? best_local : best_global;
        if (!best || s->value > best->value)
            best = s;
    }
    if (!found)
        found = best_global ? best_global : best_local;
    if (found && found != last) {
        last = found;
        const char* infotxt = found->info == SYMI_FUNC ? "function " : found->info == SYMI_OBJECT ? "object " : "";
        fprintf(stderr, "%s: In %s\"%s\":\n", getobjname(obj), infotxt, found->name);
    }
}

// ---------------------------------------------------------------- section groups

// The signatures of the section groups kept so far (COMDAT: of several
// modules that define the same inline function or template instance, the
// first one read supplies it). Per link: a new link has a new symbol table.
namespace {
struct KeptGroups {
    Symbol** table = nullptr;
    std::unordered_set<std::string_view> signatures;
};
} // namespace

bool keep_section_group(GlobalVars* gv, const char* signature, bool claim)
{
    static KeptGroups* kept = new KeptGroups;
    if (kept->table != gv->symbols) {
        kept->table = gv->symbols;
        kept->signatures.clear();
    }
    if (!claim)
        return !kept->signatures.count(signature);
    return kept->signatures.insert(signature).second;
}

void decide_section_groups(GlobalVars* gv, ObjectUnit* obj)
{
    std::unordered_map<std::string_view, bool> keeps; // signature -> this module keeps it
    std::unordered_set<const Section*> dropped;
    for (node *nd = obj->sections.first(), *next; (next = nd->next) != nullptr; nd = next) {
        Section* sec = reinterpret_cast<Section*>(nd);
        if (!sec->group)
            continue;
        auto [it, fresh] = keeps.try_emplace(sec->group, false);
        if (fresh)
            it->second = keep_section_group(gv, sec->group);
        sec->group = nullptr;
        if (!it->second) {
            remnode(nd);
            dropped.insert(sec);
        }
    }
    if (dropped.empty())
        return;
    std::vector<Symbol*> gone;
    for (Symbol* s : each_objsym(obj))
        if (dropped.count(s->relsect))
            gone.push_back(s);
    std::vector<Symbol*> same;
    for (Symbol* s : gone) {
        unlink_objsymbol(s);
        if (s->bind == SYMB_LOCAL)
            continue;
        entries_of(gindex(gv).names.find(s->name), s->name, same);
        if (std::find(same.begin(), same.end(), s) != same.end())
            chain_remove(gv, s);
    }
    // what the module's other sections say about the dropped code (its
    // unwinding entries, its debugging information) has no target any more
    for (Section* sec : each<Section>(obj->sections))
        for (node *nd = sec->relocs.first(), *next; (next = nd->next) != nullptr; nd = next)
            if (dropped.count(reinterpret_cast<Reloc*>(nd)->relocsect.ptr))
                remnode(nd);
}
