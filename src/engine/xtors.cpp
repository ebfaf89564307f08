// Constructor and destructor tables for compilers that only name their
// init/exit functions with a fixed prefix and a priority: the functions are
// collected from every module, kept sorted, and when the program refers to a
// list symbol the tables are built in the artificial module "INITEXIT".
#include "linker.h"

#include <cstdlib>
#include <cstring>

namespace {
// One naming scheme: the list symbols a program refers to, and the prefixes that mark a function
// as belonging to one list or the other. The two prefixes of a scheme must differ, because
// scan_module takes the first that matches and tries the constructor prefix first.
struct Scheme {
    const char* ctor_list;
    const char* dtor_list;
    const char* ctor_prefix;
    const char* dtor_prefix;
    bool sasc; // priority 30000 - n, no count word
};
} // namespace

// Indexed by collect_ctors_type; 0 and 1 collect nothing.
static const Scheme schemes[] = {
    /* 0 none    */ {nullptr, nullptr, nullptr, nullptr, false},
    /* 1 gnu     */ {nullptr, nullptr, nullptr, nullptr, false},
    /* 2 tosk    */ {"___CTOR_LIST__", "___DTOR_LIST__", "__INIT", "__EXIT", false},
    /* 3 toskelf */ {"__CTOR_LIST__", "__DTOR_LIST__", "_INIT", "_EXIT", false},
    /* 4 sasc    */ {"___CTOR_LIST__", "___DTOR_LIST__", "__STI", "__STD", true},
};

// Picks the section for a list's entries. Without a script name, SAS/C puts both lists into
// "__MERGED" and the other types use def. A script name of ".ctors" or ".dtors" also yields def,
// so each list keeps a section of its own; any other name is shared by both lists.
const char* xtors_secname(uint8_t type, const char* script_secname, const char* def)
{
    if (!script_secname)
        return type == CCDT_SASC ? "__MERGED" : def;
    if (!strcmp(script_secname, ".ctors") || !strcmp(script_secname, ".dtors"))
        return def;
    return script_secname;
}

static bool underscore_digit(const char* t) { return t[0] == '_' && t[1] >= '0' && t[1] <= '9'; }

// Priorities sort ascending, so the subtraction makes a larger number run earlier in the table:
// "_100_x" gives 29900 and "_200_x" gives 29800. atoi stops at the first non-digit. A name without
// "_" and a digit gets 0.
int sasc_xtors_pri(const char* text) { return underscore_digit(text) ? 30000 - atoi(text + 1) : 0; }

static int tosk_pri(const char* text) { return underscore_digit(text) ? atoi(text + 1) : 0; }

void set_ctors_type(GlobalVars* gv, uint8_t type, const char* scriptname, int line, const char* secname)
{
    // Repeating the same type is accepted; changing from one type to another is reported.
    if (gv->collect_ctors_type != CCDT_NONE && gv->collect_ctors_type != type)
        error(71, scriptname, line);
    gv->collect_ctors_type = type;
    // A null secname leaves an earlier section name in force.
    if (secname)
        gv->collect_ctors_secname = secname;
}

// A global absolute linker symbol of value 0 for a list, made only once.
static Symbol* add_xtor_sym(GlobalVars* gv, const char* name)
{
    if (Symbol* s = findlnksymbol(gv, name))
        return s;
    return addlnksymbol(gv, name, 0, SYM_ABS, 0, SYMI_OBJECT, SYMB_GLOBAL, 0);
}

// Appends one entry per matching global symbol to the object's own list, in symbol order. Sorting
// is left to add_priptrs. With toskelf, "_INIT_5_foo" leaves rest at "_5_foo" and so gets priority
// 5.
static void scan_module(GlobalVars* gv, ObjectUnit* obj, const Scheme& sc)
{
    size_t cl = strlen(sc.ctor_prefix), dl = strlen(sc.dtor_prefix);
    const char* ctorsec = xtors_secname(gv->collect_ctors_type, gv->collect_ctors_secname, ".ctors");
    const char* dtorsec = xtors_secname(gv->collect_ctors_type, gv->collect_ctors_secname, ".dtors");
    for (Symbol* s : each_objsym(obj)) {
        if (s->bind != SYMB_GLOBAL)
            continue;
        const char *secname, *listname, *rest;
        if (!strncmp(s->name, sc.ctor_prefix, cl)) {
            secname = ctorsec;
            listname = sc.ctor_list;
            rest = s->name + cl;
        } else if (!strncmp(s->name, sc.dtor_prefix, dl)) {
            secname = dtorsec;
            listname = sc.dtor_list;
            rest = s->name + dl;
        } else {
            continue;
        }
        PriPointer* pp = newrec<PriPointer>();
        pp->secname = secname;
        pp->listname = listname;
        pp->priority = sc.sasc ? sasc_xtors_pri(rest) : tosk_pri(rest);
        // The entry points at the symbol's name without copying it, so that string must outlive
        // the entry.
        pp->xtorname = s->name;
        pp->addend = 0;
        addtail(&obj->pripointers, &pp->n);
    }
}

void collect_constructors(GlobalVars* gv)
{
    if (gv->dest_object)
        return;
    uint8_t type = gv->collect_ctors_type;
    // These types have null prefixes in the schemes table, which scan_module would pass to strlen.
    if (type == CCDT_NONE || type == CCDT_GNU)
        return;
    // Checked before type is used as an index into schemes.
    if (type > CCDT_SASC)
        ierror("collect_constructors(): Unsupported type: %u\n", type);
    const Scheme& sc = schemes[type];
    gv->ctor_symbol = add_xtor_sym(gv, sc.ctor_list);
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        // Selected objects are part of the link already, so their entries go straight into the
        // global sorted list.
        scan_module(gv, obj, sc);
        add_priptrs(gv, obj);
    }
    gv->dtor_symbol = add_xtor_sym(gv, sc.dtor_list);
    // Entries of library objects stay on the objects themselves here; they count towards a table
    // once add_priptrs has been called for that object.
    for (ObjectUnit* obj : each<ObjectUnit>(gv->libobjects))
        scan_module(gv, obj, sc);
}

// True when `a` goes in front of `b`: section name descending, then list
// name descending, then priority ascending.
static bool goes_before(const PriPointer* a, const PriPointer* b)
{
    // Comparing section and list before priority keeps the entries of one list together, so
    // priority decides just within a list.
    int c = strcmp(a->secname, b->secname);
    if (c != 0)
        return c > 0;
    c = strcmp(a->listname, b->listname);
    if (c != 0)
        return c > 0;
    return a->priority < b->priority;
}

// Moves the object's entries into the global list by insertion. Each is unlinked first, which
// leaves the object's list empty, so a second call adds nothing twice.
void add_priptrs(GlobalVars* gv, ObjectUnit* obj)
{
    while (node* n = remhead(&obj->pripointers)) {
        PriPointer* pp = reinterpret_cast<PriPointer*>(n);
        PriPointer* at = nullptr;
        // The comparison is strict, so an entry lands behind those with an equal key and the order
        // of arrival is kept.
        for (PriPointer* t : each<PriPointer>(gv->pripointers))
            if (goes_before(pp, t)) {
                at = t;
                break;
            }
        if (at)
            insertbefore(&pp->n, &at->n);
        else
            addtail(&gv->pripointers, &pp->n);
    }
}

// Removes a list symbol from the linker symbol table.
static void unlink_lnksymbol(GlobalVars* gv, Symbol* sym)
{
    if (!gv->lnksyms)
        ierror("%slnksyms==NULL", "unlink_lnksymbol(): ");
    // Walks the links rather than the symbols, so the head of a hash chain is removed in the same
    // way as a later member.
    for (Symbol** p = &gv->lnksyms[elf_hash(sym->name) & (LNKSYMHTABSIZE - 1)]; *p; p = &(*p)->obj_chain)
        if (*p == sym) {
            *p = sym->obj_chain;
            sym->obj_chain = nullptr;
            return;
        }
    ierror("%s%s could not be found in linker-symbols list", "unlink_lnksymbol(): ", sym->name);
}

static int count_entries(GlobalVars* gv, const char* listname)
{
    int n = 0;
    for (PriPointer* pp : each<PriPointer>(gv->pripointers))
        if (!strcmp(pp->listname, listname))
            n++;
    return n;
}

// The section name of a list's entries, which must all agree.
static const char* table_secname(GlobalVars* gv, const char* listname, const char* def)
{
    const char* name = nullptr;
    for (PriPointer* pp : each<PriPointer>(gv->pripointers)) {
        if (strcmp(pp->listname, listname))
            continue;
        if (!name)
            name = pp->secname;
        else if (strcmp(name, pp->secname))
            error(125);
    }
    // A list without entries still gets a table, so it needs a section name too.
    return name ? name : xtors_secname(gv->collect_ctors_type, gv->collect_ctors_secname, def);
}

// Places one table in obj and turns list_sym from an absolute symbol into a relocatable one at the
// table's start. The space must already be reserved in the object's buffer at table_offset.
static void write_constructors(GlobalVars* gv, ObjectUnit* obj, Symbol* list_sym, int count,
                               unsigned long table_offset, const char* secname)
{
    bool sasc = gv->collect_ctors_type == CCDT_SASC;
    int esize = dest_fmt(gv)->addr_bits / 8;
    // Starts with the fixed words: the terminator, plus the count word unless SAS/C. The loop
    // below adds one word per entry.
    uint32_t h = static_cast<uint32_t>(esize * (sasc ? 1 : 2));
    uint8_t* table = obj->lnkfile->data + table_offset;

    Section* sec = find_sect_name(obj, secname);
    uint32_t at; // offset of the table within the section
    if (sec) {
        // When both lists share a section, the destructor table follows the constructor table.
        // With 4-byte addresses and three constructors the first takes 8 + 12 = 20 bytes, so at is
        // 20, equal to the table_offset passed in, and sec->data + at hits the reserved space.
        at = sec->size;
        sec->size += h;
    } else {
        sec = add_section(obj, secname, table, h, ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 2, false);
        at = 0;
    }

    // Must come before the symbol is given to the object, while obj_chain still links it into the
    // linker symbol chain.
    unlink_lnksymbol(gv, list_sym);
    list_sym->relsect = sec;
    list_sym->type = SYM_RELOC;
    list_sym->value = at;
    list_sym->size = h;
    add_objsymbol(obj, list_sym);
    addglobsym(gv, list_sym);

    uint32_t pos = at;
    if (!sasc) {
        writetaddr(gv, sec->data + pos, count);
        pos += esize;
    }
    // The list is sorted, so the table comes out in priority order. The final word is not written
    // and keeps its zero from alloczero as the terminator.
    for (PriPointer* pp : each<PriPointer>(gv->pripointers)) {
        if (strcmp(pp->listname, list_sym->name))
            continue;
        writetaddr(gv, sec->data + pos, pp->addend);
        // The function's address is left to a relocation by name, as wide as one table word.
        Reloc* r = newreloc(gv, sec, pp->xtorname, nullptr, 0, pos, R_ABS, 0);
        addreloc(sec, r, 0, static_cast<uint16_t>(esize * 8), -1);
        pos += esize;
        sec->size += esize;
        list_sym->size += esize;
    }
}

void make_constructors(GlobalVars* gv)
{
    if (gv->dest_object)
        return;
    Symbol* ctor = gv->ctor_symbol && (gv->ctor_symbol->flags & SYMF_REFERENCED) ? gv->ctor_symbol : nullptr;
    Symbol* dtor = gv->dtor_symbol && (gv->dtor_symbol->flags & SYMF_REFERENCED) ? gv->dtor_symbol : nullptr;
    // A list symbol that is no longer a linker symbol already has its table.
    if (ctor && ctor->relsect)
        ctor = nullptr;
    if (dtor && dtor->relsect)
        dtor = nullptr;
    if (!ctor && !dtor)
        return;

    bool sasc = gv->collect_ctors_type == CCDT_SASC;
    int esize = dest_fmt(gv)->addr_bits / 8;
    // Must match the fixed words counted in write_constructors, or the tables would overrun the
    // buffer or leave a gap.
    int extra = sasc ? 1 : 2;
    int nctor = ctor ? count_entries(gv, ctor->name) : 0;
    int ndtor = dtor ? count_entries(gv, dtor->name) : 0;
    unsigned long ctor_bytes = ctor ? static_cast<unsigned long>(nctor + extra) * esize : 0;
    unsigned long dtor_bytes = dtor ? static_cast<unsigned long>(ndtor + extra) * esize : 0;
    const char* ctor_sec = ctor ? table_secname(gv, ctor->name, ".ctors") : nullptr;
    const char* dtor_sec = dtor ? table_secname(gv, dtor->name, ".dtors") : nullptr;

    // One buffer holds both tables back to back, constructors first; write_constructors depends on
    // this when they share a section.
    uint8_t* buf = static_cast<uint8_t*>(alloczero(ctor_bytes + dtor_bytes));
    ObjectUnit* obj = art_objunit(gv, "INITEXIT", buf, ctor_bytes + dtor_bytes);
    obj->lnkfile->type = ID_OBJECT;
    if (ctor)
        write_constructors(gv, obj, ctor, nctor, 0, ctor_sec);
    if (dtor)
        write_constructors(gv, obj, dtor, ndtor, ctor_bytes, dtor_sec);
    add_objunit(gv, obj, false);
}
