// The dynamic tables of ELF output, for every machine and both classes:
// .interp, .dynsym/.dynstr/.hash, the symbol versions the program needs,
// the global offset table, the linkage table built from the machine's
// template, copy relocations and .dynamic. Entries are asked for while
// symbols are resolved; the tables get their sizes in dyncreate, before the
// layout, and their contents when the file is written.
#include "elf.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t DT_PLTRELSZ = 2, DT_PLTGOT = 3, DT_HASH = 4, DT_STRTAB = 5, DT_SYMTAB = 6, DT_RELA = 7,
                   DT_RELASZ = 8, DT_RELAENT = 9, DT_STRSZ = 10, DT_SYMENT = 11, DT_INIT = 12, DT_FINI = 13,
                   DT_REL = 17, DT_RELSZ = 18, DT_RELENT = 19, DT_PLTREL = 20, DT_DEBUG = 21,
                   DT_JMPREL = 23, DT_INIT_ARRAY = 25, DT_FINI_ARRAY = 26, DT_INIT_ARRAYSZ = 27,
                   DT_FINI_ARRAYSZ = 28, DT_RUNPATH = 29, DT_FLAGS = 30, DF_STATIC_TLS = 0x10, DT_PREINIT_ARRAY = 32, DT_PREINIT_ARRAYSZ = 33,
                   DT_VERSYM = 0x6ffffff0, DT_GNU_HASH = 0x6ffffef5, DT_VERNEED = 0x6ffffffe, DT_VERNEEDNUM = 0x6fffffff;
constexpr uint32_t DF_ORIGIN = 0x1, DF_BIND_NOW = 0x8, DT_FLAGS_1 = 0x6ffffffb, DF_1_NOW = 0x1, DF_1_NODELETE = 0x8,
                   DF_1_INITFIRST = 0x20, DF_1_NOOPEN = 0x40, DF_1_ORIGIN = 0x80,
                   DF_1_PIE = 0x08000000;

// One .dynsym entry after the null symbol.
struct DynSym {
    Symbol* sym;
    uint32_t name;
    bool definition;     // the output defines it (an export, a copied object)
    Symbol* plt;         // an import whose address is this linkage-table entry
    const char* library; // the shared object an import came from
    uint16_t version;    // .gnu.version index
};

// How a .dynamic entry gets its value when the file is written.
enum class DynVal : uint8_t { Value, SecAddr, SecSize, LnkAddr, LnkSize, SymAddr };
struct DynEntry {
    uint32_t tag;
    DynVal how;
    uint64_t value;
    Section* sec;
    const char* name; // output section or symbol
};

// A dynamic relocation that names no symbol, with what its value is about:
// `sym`, or `target` + `addend` (an R_DTPMOD is about the output itself).
// R_TPOFF: the offset in the output's thread-local block; R_NONE: the
// IRELATIVE relocation of an indirect function's slot, the resolver's
// address.
struct OwnDynReloc {
    Section* sec;
    uint32_t offset;
    uint8_t rtype;
    Symbol* sym;
    Section* target;
    int64_t addend;
};

struct PltEntry {
    Symbol* target;
    uint32_t index;
};

struct DynState {
    const ElfClassDyn* cls = nullptr;
    const ElfDynMachine* mach = nullptr;
    bool rela = false;
    Section *interp = nullptr, *hash = nullptr, *gnuhash = nullptr, *dynsym = nullptr, *dynstr = nullptr, *versym = nullptr,
            *verneed = nullptr, *dynamic = nullptr, *got = nullptr, *gotplt = nullptr, *plt = nullptr,
            *reldyn = nullptr, *relplt = nullptr;
    StrTabList strtab{};
    std::vector<DynSym> syms;
    std::unordered_map<const Symbol*, uint32_t> index; // Symbol -> .dynsym index
    std::unordered_map<const Symbol*, Symbol*> gotslots, pltslots, tpslots;
    std::map<std::pair<const Section*, int64_t>, Symbol*> localtpslots;
    std::unordered_map<const Symbol*, Symbol*> ipltslots;
    std::unordered_map<const Symbol*, Symbol*> tlspairs;
    std::map<std::pair<const Section*, int64_t>, Symbol*> localtlspairs; // (null, 0): the local-dynamic pair
    std::vector<uint32_t> tlsmodule;                                      // .got offsets of module words
    std::vector<OwnDynReloc> owndyn;
    bool static_tls = false; // initial-exec slots of a shared object or of imports
    Section *iplt = nullptr, *igotplt = nullptr, *reliplt = nullptr;
    uint32_t iplt_capacity = 0, igotplt_capacity = 0, reliplt_capacity = 0;
    std::map<std::pair<const Section*, int64_t>, Symbol*> localslots;
    std::vector<const char*> needed;
    std::vector<PltEntry> pltentries;
    std::vector<DynEntry> entries;
    uint32_t ngot = 0, ndynrel = 0, nverneed = 0;
    uint32_t nslots = 0; // symbols made for slots, for their names
    // The data objects of the shared objects copies were made from, by
    // place: the names of one object (environ, __environ) move together.
    std::unordered_map<const ObjectUnit*, std::map<std::pair<const Section*, int64_t>, std::vector<Symbol*>>> objects_at;
};

DynState ds;

} // namespace

static uint32_t relent() { return ds.rela ? ds.cls->rela : ds.cls->rel; }

static Section* dynsec(GlobalVars* gv, const char* name, uint8_t type, uint8_t protection, uint8_t align)
{
    uint8_t flags = SF_ALLOC | (type == ST_BSS ? SF_UNINITIALIZED : 0);
    return add_section(make_dynobj(gv), name, nullptr, 0, type, flags, protection, align, true);
}

uint32_t elf_num_buckets(uint32_t n)
{
    static const uint32_t buckets[] = {1,   3,    17,   37,   67,   97,    131,   197,
                                       263, 521,  1031, 2053, 4099, 8209,  16411, 32771};
    uint32_t best = 1;
    for (uint32_t b : buckets)
        if (b <= n)
            best = b;
    return best;
}

void elf_initdynlink(GlobalVars* gv, const ElfClassDyn* cls)
{
    ds.cls = cls;
    elf_endianess = dest_fmt(gv)->endianness;
    ds.rela = gv->reloctab_format == RTAB_ADDEND;
    if (!ds.strtab.bytes)
        elf_initstrlist(&ds.strtab);
    if (ds.dynamic)
        return;
    if (!gv->dest_sharedobj || gv->pie) {
        ds.interp = dynsec(gv, ".interp", ST_DATA, SP_READ, 0);
        const char* path = gv->interpreter ? gv->interpreter : "/usr/lib/ld.so.1";
        size_t len = strlen(path) + 1;
        ds.interp->data = static_cast<uint8_t*>(alloc(len));
        memcpy(ds.interp->data, path, len);
        ds.interp->size = static_cast<uint32_t>(len);
    }
    // --hash-style: the System V table unless only the GNU one is asked for
    if (gv->hash_style != HASH_GNU)
        ds.hash = dynsec(gv, ".hash", ST_DATA, SP_READ, cls->word == 8 ? 3 : 2);
    if (gv->hash_style & HASH_GNU)
        ds.gnuhash = dynsec(gv, ".gnu.hash", ST_DATA, SP_READ, cls->word == 8 ? 3 : 2);
    ds.dynsym = dynsec(gv, ".dynsym", ST_DATA, SP_READ, cls->word == 8 ? 3 : 2);
    ds.dynstr = dynsec(gv, ".dynstr", ST_DATA, SP_READ, 0);
    ds.dynamic = dynsec(gv, ".dynamic", ST_DATA, SP_READ | SP_WRITE, cls->word == 8 ? 3 : 2);
    elf_makelnksym(gv, ELF_DYNAMICSYM);
}

// ---------------------------------------------------------------- dynamic symbols

static uint32_t add_dynsym(Symbol* sym, bool definition)
{
    if (auto it = ds.index.find(sym); it != ds.index.end()) {
        if (definition)
            ds.syms[it->second - 1].definition = true;
        return it->second;
    }
    DynSym d{};
    d.sym = sym;
    d.name = elf_addstrlist(&ds.strtab, sym->name);
    d.definition = definition;
    if (!definition && sym->relsect && sym->relsect->obj)
        d.library = sym->relsect->obj->objname;
    ds.syms.push_back(d);
    uint32_t idx = static_cast<uint32_t>(ds.syms.size());
    ds.index[sym] = idx;
    sym->flags |= definition ? SYMF_DYNEXPORT : SYMF_DYNIMPORT;
    return idx;
}

static bool from_shared_object(const Symbol* sym)
{
    return sym->relsect && sym->relsect->obj && sym->relsect->obj->lnkfile &&
           sym->relsect->obj->lnkfile->type == ID_SHAREDOBJ;
}

// What the dynamic linker finds: a symbol of a shared object, or one that
// nothing defines in the link of a shared object.
static bool is_import(const Symbol* sym) { return sym->type == SYM_UNDEF || from_shared_object(sym); }

// A definition of a shared object that another module may preempt.
static bool is_preemptible_def(GlobalVars* gv, const Symbol* sym)
{
    return gv->dest_sharedobj && !gv->pie && !is_import(sym) && (sym->bind == SYMB_GLOBAL || sym->bind == SYMB_WEAK) &&
           sym->type == SYM_RELOC && !(sym->flags & (SYMF_LNKSYM | SYMF_HIDDEN));
}

// ---------------------------------------------------------------- GOT and PLT

static Symbol* slot_symbol(GlobalVars* gv, Section* table, uint32_t offset, uint32_t size)
{
    char name[64];
    snprintf(name, sizeof name, " %s@%u", table->name, ds.nslots++);
    const char* copyname = allocstring(name);
    addsymbol(gv, table, copyname, nullptr, offset, SYM_RELOC, 0, SYMI_OBJECT, SYMB_LOCAL, size, false);
    Symbol* s = findlocsymbol(gv, table->obj, copyname);
    if (!s)
        ierror("elf_dynentry(): slot symbol %s disappeared", copyname);
    s->flags |= SYMF_REFERENCED;
    return s;
}

// A section-relative absolute word at `offset` of `sec` pointing to
// `target` + `addend`.
static void abs_reloc(GlobalVars* gv, Section* sec, uint32_t offset, Section* target, int64_t addend, uint8_t bits)
{
    Reloc* r = newreloc(gv, sec, nullptr, target, 0, offset, R_ABS, addend);
    addreloc(sec, r, 0, bits, -1);
}

// A reference by name to `sym` at `offset` of `sec`, already resolved.
static Reloc* sym_reloc(GlobalVars* gv, Section* sec, uint32_t offset, Symbol* sym, uint8_t rtype, uint8_t flags)
{
    Reloc* r = newreloc(gv, sec, sym->name, nullptr, 0, offset, rtype, 0);
    r->relocsect.symbol = sym;
    r->flags |= flags;
    addreloc(sec, r, 0, static_cast<uint16_t>(ds.cls->word * 8), -1);
    return r;
}

static void need_base(GlobalVars* gv)
{
    if (!find_any_symbol(gv, nullptr, elf_symnames[ELF_GLOBOFFSTAB]))
        elf_makelnksym(gv, ELF_GLOBOFFSTAB);
}

static bool slots_in_plt() { return ds.mach->gotplt_header == 0; }

static void need_got(GlobalVars* gv);

static void need_gotplt(GlobalVars* gv)
{
    if (slots_in_plt()) {
        need_got(gv); // the GOT base lies in .got
        return;
    }
    if (ds.gotplt)
        return;
    ds.gotplt = dynsec(gv, ".got.plt", ST_DATA, SP_READ | SP_WRITE, ds.cls->word == 8 ? 3 : 2);
    ds.gotplt->size = ds.mach->gotplt_header * ds.cls->word;
    need_base(gv);
}

static void need_got(GlobalVars* gv)
{
    if (!slots_in_plt())
        need_gotplt(gv);
    if (!ds.got) {
        ds.got = dynsec(gv, ".got", ST_DATA, SP_READ | SP_WRITE, ds.cls->word == 8 ? 3 : 2);
        ds.ngot = ds.mach->got_header;
        ds.got->size = ds.ngot * ds.cls->word;
    }
    need_base(gv);
}

static void count_dynrel() { ds.ndynrel++; }

// A GOT slot holding the address of `sym`: filled by the dynamic linker for
// a symbol of a shared object, by the linker for one the output defines.
static Symbol* got_entry(GlobalVars* gv, Symbol* sym)
{
    if (sym->name && !strcmp(sym->name, elf_symnames[ELF_GLOBOFFSTAB])) {
        need_gotplt(gv); // the base itself, for GOTPC
        return sym;
    }
    need_got(gv);
    if (auto it = ds.gotslots.find(sym); it != ds.gotslots.end())
        return it->second;
    uint32_t off = ds.ngot++ * ds.cls->word;
    ds.got->size = ds.ngot * ds.cls->word;
    Symbol* slot = slot_symbol(gv, ds.got, off, ds.cls->word);
    if ((is_import(sym) || is_preemptible_def(gv, sym)) && gv->dynamic) {
        sym_reloc(gv, ds.got, off, sym, R_GLOBDAT, RELF_DYN);
        add_dynsym(sym, !is_import(sym));
        count_dynrel();
    } else {
        sym_reloc(gv, ds.got, off, sym, R_ABS, 0);
    }
    ds.gotslots[sym] = slot;
    return slot;
}

// The global symbol a module defines at `offset` of `sec`, if any: a
// reader turns references to a module's own symbols into section-relative
// ones, but in a shared object such a symbol may be preempted (by a copy in
// the program, say), so its GOT slot must name it.
static Symbol* global_at(const Section* sec, int64_t offset)
{
    static std::unordered_map<const ObjectUnit*, std::map<std::pair<const Section*, int64_t>, Symbol*>> defs;
    ObjectUnit* obj = sec->obj;
    if (!obj || !obj->objsyms)
        return nullptr;
    auto [it, fresh] = defs.try_emplace(obj);
    if (fresh)
        for (Symbol* s : each_objsym(obj))
            if (s->type == SYM_RELOC && (s->bind == SYMB_GLOBAL || s->bind == SYMB_WEAK) && s->relsect)
                it->second.try_emplace({s->relsect, s->value}, s);
    auto f = it->second.find({sec, offset});
    return f == it->second.end() ? nullptr : f->second;
}

static Symbol* got_local_entry(GlobalVars* gv, Reloc* r)
{
    if (gv->dest_sharedobj)
        if (Symbol* g = global_at(r->relocsect.ptr, r->addend); g && is_preemptible_def(gv, g))
            return got_entry(gv, g);
    need_got(gv);
    auto key = std::make_pair(static_cast<const Section*>(r->relocsect.ptr), r->addend);
    if (auto it = ds.localslots.find(key); it != ds.localslots.end())
        return it->second;
    uint32_t off = ds.ngot++ * ds.cls->word;
    ds.got->size = ds.ngot * ds.cls->word;
    Symbol* slot = slot_symbol(gv, ds.got, off, ds.cls->word);
    abs_reloc(gv, ds.got, off, r->relocsect.ptr, r->addend, static_cast<uint8_t>(ds.cls->word * 8));
    ds.localslots[key] = slot;
    return slot;
}

// How a thread-local slot gets its value: the linker writes it for data of
// a program (its block is the first module's, at an offset from the thread
// pointer fixed at link time); the dynamic linker fills it with a
// relocation naming the symbol where another module defines the data or may
// preempt it, and with one naming no symbol for a shared object's own data.
enum class TlsSlot { Program, Own, Symbolic, None };

static TlsSlot tls_slot_kind(GlobalVars* gv, const Symbol* sym, const Section* sec)
{
    bool symbolic = sym && gv->dynamic && (is_import(sym) || is_preemptible_def(gv, sym));
    if (!symbolic && !gv->dest_sharedobj)
        return TlsSlot::Program;
    if (ds.mach->r_dtpmod && ds.mach->r_tpoff && ds.mach->r_dtpoff)
        return symbolic ? TlsSlot::Symbolic : TlsSlot::Own;
    const ObjectUnit* obj = sym ? (sym->relsect ? sym->relsect->obj : nullptr) : (sec ? sec->obj : nullptr);
    const char* name = sym ? sym->name : sec ? sec->name : "";
    error(148, obj ? getobjname(const_cast<ObjectUnit*>(obj)) : "", sym || !sec ? "" : sec->name, 0, name,
          gv->dest_sharedobj ? "shared objects" : "symbols of shared objects");
    return TlsSlot::None;
}

// A symbolic dynamic relocation of `sym` at `offset` of .got.
static void dyn_sym_reloc(GlobalVars* gv, uint32_t offset, Symbol* sym, uint8_t rtype)
{
    sym_reloc(gv, ds.got, offset, sym, rtype, RELF_DYN);
    add_dynsym(sym, !is_import(sym));
    count_dynrel();
}

// A dynamic relocation without a symbol at `offset` of `sec`, whose value
// the linker knows once the output is placed.
static void own_dyn_reloc(Section* sec, uint32_t offset, uint8_t rtype, Symbol* sym, Section* target, int64_t addend)
{
    ds.owndyn.push_back({sec, offset, rtype, sym, target, addend});
    count_dynrel();
}

// A GOT slot holding the offset of thread-local data from the thread
// pointer: of a symbol, or of a section and offset.
static Symbol* tpoff_slot(GlobalVars* gv, Symbol* sym, Section* sec, int64_t offset)
{
    TlsSlot kind = tls_slot_kind(gv, sym, sec);
    if (kind == TlsSlot::None)
        return nullptr;
    auto key = std::make_pair(static_cast<const Section*>(sec), offset);
    if (sym) {
        if (auto it = ds.tpslots.find(sym); it != ds.tpslots.end())
            return it->second;
    } else if (auto it = ds.localtpslots.find(key); it != ds.localtpslots.end()) {
        return it->second;
    }
    need_got(gv);
    uint32_t off = ds.ngot++ * ds.cls->word;
    ds.got->size = ds.ngot * ds.cls->word;
    Symbol* slot = slot_symbol(gv, ds.got, off, ds.cls->word);
    if (kind != TlsSlot::Program)
        ds.static_tls = true; // the module needs its block in the static area
    if (kind == TlsSlot::Symbolic) {
        dyn_sym_reloc(gv, off, sym, R_TPOFF);
    } else if (kind == TlsSlot::Own) {
        own_dyn_reloc(ds.got, off, R_TPOFF, sym, sec, offset);
    } else if (sym) {
        sym_reloc(gv, ds.got, off, sym, R_TPOFF, 0);
    } else {
        Reloc* r = newreloc(gv, ds.got, nullptr, sec, 0, off, R_TPOFF, offset);
        addreloc(ds.got, r, 0, static_cast<uint16_t>(ds.cls->word * 8), -1);
    }
    if (sym)
        ds.tpslots[sym] = slot;
    else
        ds.localtpslots[key] = slot;
    return slot;
}

// The linkage-table entry of an indirect function `sym` of a program: code
// in .iplt that jumps through a slot of .igot.plt, and an IRELATIVE
// relocation in .rel(a).iplt, between __rel(a)_iplt_start and _end, with
// which the program's start-up code calls the resolver and fills the slot.
// The relocation entry is made of absolute relocations the linker applies.
static Symbol* iplt_entry(GlobalVars* gv, Symbol* sym)
{
    if (auto it = ds.ipltslots.find(sym); it != ds.ipltslots.end())
        return it->second;
    const ElfDynMachine* m = ds.mach;
    if (!m->r_irelative || !m->iplt.code)
        return nullptr;
    // an entry that jumps through an absolute address cannot move
    bool absolute = false;
    for (int i = 0; i < m->iplt.nfields; i++)
        absolute |= m->iplt.fields[i].kind == PLTF_SLOT;
    if (gv->dest_sharedobj && absolute) {
        error(149, gv->dest_name, sym->name, dest_fmt(gv)->name);
        ds.ipltslots[sym] = nullptr; // said once
        return nullptr;
    }
    uint32_t word = ds.cls->word;
    uint8_t bits = static_cast<uint8_t>(word * 8);
    if (!ds.iplt) {
        ds.iplt = dynsec(gv, ".iplt", ST_CODE, SP_READ | SP_EXEC, m->plt_align);
        ds.igotplt = dynsec(gv, ".igot.plt", ST_DATA, SP_READ | SP_WRITE, word == 8 ? 3 : 2);
        // a dynamic link's IRELATIVE relocations are dynamic ones
        if (!gv->dynamic)
            ds.reliplt = dynsec(gv, ds.rela ? ".rela.iplt" : ".rel.iplt", ST_DATA, SP_READ, word == 8 ? 3 : 2);
    }
    uint32_t n = static_cast<uint32_t>(ds.ipltslots.size());
    uint32_t entry = n * m->iplt.size, slot = n * word, rel = n * relent();
    // the contents grow by doubling, so that n entries copy O(n) bytes
    auto grow = [](Section* sec, uint32_t size, uint32_t& capacity) {
        if (size > capacity) {
            uint32_t more = std::max({size, 2 * capacity, 64u});
            uint8_t* d = static_cast<uint8_t*>(alloczero(more));
            if (sec->data && sec->size)
                memcpy(d, sec->data, sec->size);
            sec->data = d;
            capacity = more;
        }
        sec->size = size;
    };
    grow(ds.iplt, entry + m->iplt.size, ds.iplt_capacity);
    grow(ds.igotplt, slot + word, ds.igotplt_capacity);
    if (ds.reliplt)
        grow(ds.reliplt, rel + relent(), ds.reliplt_capacity);
    bool be = elf_endianess == 1;
    memcpy(ds.iplt->data + entry, m->iplt.code, m->iplt.size);
    for (int i = 0; i < m->iplt.nfields; i++) {
        const ElfPltField& f = m->iplt.fields[i];
        if (f.kind == PLTF_SLOT_PC) {
            Reloc* r = newreloc(gv, ds.iplt, nullptr, ds.igotplt, 0, entry + f.offset, R_PC, int64_t(slot) + f.addend);
            addreloc(ds.iplt, r, 0, 32, -1);
        } else if (f.kind == PLTF_SLOT) {
            abs_reloc(gv, ds.iplt, entry + f.offset, ds.igotplt, int64_t(slot) + f.addend, 32);
        }
    }
    if (ds.reliplt) {
        // r_offset, r_info and the addend (RELA: in the entry; REL: in the slot)
        uint8_t entrybuf[24] = {}; // the widest entry (ELF64 RELA); a REL entry is its front
        ds.cls->initreloc(entrybuf, 0, 0, 0, m->r_irelative, be);
        memcpy(ds.reliplt->data + rel, entrybuf, relent());
        abs_reloc(gv, ds.reliplt, rel, ds.igotplt, slot, bits);
        Reloc* a = newreloc(gv, ds.rela ? ds.reliplt : ds.igotplt, sym->name, nullptr, 0,
                            ds.rela ? rel + 2 * word : slot, R_ABS, 0);
        a->relocsect.symbol = sym;
        addreloc(ds.rela ? ds.reliplt : ds.igotplt, a, 0, bits, -1);
    } else {
        own_dyn_reloc(ds.igotplt, slot, R_NONE, sym, nullptr, 0);
    }
    Symbol* e = slot_symbol(gv, ds.iplt, entry, m->iplt.size);
    e->info = SYMI_FUNC;
    ds.ipltslots[sym] = e;
    return e;
}

// The GOT pair of a thread-local symbol (general-dynamic: of `sym`, or of
// `sec` and `offset` for a local one) or of the output's own block
// (local-dynamic: neither): the module, and the offset in its block.
static Symbol* tls_pair(GlobalVars* gv, Symbol* sym, Section* sec, int64_t offset)
{
    TlsSlot kind = tls_slot_kind(gv, sym, sec);
    if (kind == TlsSlot::None)
        return nullptr;
    auto key = std::make_pair(static_cast<const Section*>(sec), offset);
    if (sym) {
        if (auto it = ds.tlspairs.find(sym); it != ds.tlspairs.end())
            return it->second;
    } else if (auto it = ds.localtlspairs.find(key); it != ds.localtlspairs.end()) {
        return it->second;
    }
    need_got(gv);
    uint32_t word = ds.cls->word;
    uint32_t off = ds.ngot * word;
    ds.ngot += 2;
    ds.got->size = ds.ngot * word;
    Symbol* slot = slot_symbol(gv, ds.got, off, 2 * word);
    if (kind == TlsSlot::Symbolic) {
        dyn_sym_reloc(gv, off, sym, R_DTPMOD);
        dyn_sym_reloc(gv, off + word, sym, R_DTPOFF);
    } else {
        if (kind == TlsSlot::Own)
            own_dyn_reloc(ds.got, off, R_DTPMOD, nullptr, nullptr, 0);
        else
            ds.tlsmodule.push_back(off); // filled with 1 once .got has contents
        if (sym) {
            sym_reloc(gv, ds.got, off + word, sym, R_DTPOFF, 0);
        } else if (sec) {
            Reloc* r = newreloc(gv, ds.got, nullptr, sec, 0, off + word, R_DTPOFF, offset);
            addreloc(ds.got, r, 0, static_cast<uint16_t>(word * 8), -1);
        }
    }
    if (sym)
        ds.tlspairs[sym] = slot;
    else
        ds.localtlspairs[key] = slot;
    return slot;
}

static uint32_t plt_offset(uint32_t index) { return ds.mach->plt0.size + index * ds.mach->plt.size; }

// A linkage-table entry for a function of a shared object, with its
// .got.plt slot and jump-slot relocation.
static Symbol* plt_entry(GlobalVars* gv, Symbol* sym)
{
    if (auto it = ds.pltslots.find(sym); it != ds.pltslots.end())
        return it->second;
    if (!gv->dynamic)
        return sym;
    const ElfDynMachine* m = ds.mach;
    uint32_t index = static_cast<uint32_t>(ds.pltentries.size());
    uint32_t entry = plt_offset(index);
    uint32_t word = ds.cls->word;
    if (slots_in_plt()) {
        // the dynamic linker writes the code; the entry is the jump slot
        need_got(gv);
        if (!ds.plt)
            ds.plt = dynsec(gv, ".plt", ST_BSS, SP_READ | SP_WRITE | SP_EXEC, m->plt_align);
        ds.plt->size = plt_offset(index + 1) + (index + 1) * m->plt_tail;
        ds.pltentries.push_back({sym, index});
        sym_reloc(gv, ds.plt, entry, sym, R_JMPSLOT, RELF_PLT);
        add_dynsym(sym, false);
        Symbol* slot = slot_symbol(gv, ds.plt, entry, m->plt.size);
        slot->info = SYMI_FUNC;
        ds.pltslots[sym] = slot;
        return slot;
    }
    need_gotplt(gv);
    if (!ds.plt) {
        ds.plt = dynsec(gv, ".plt", ST_CODE, SP_READ | SP_EXEC, m->plt_align);
        ds.plt->size = m->plt0.size;
    }
    uint32_t slotoff = (m->gotplt_header + index) * word;
    ds.plt->size = entry + m->plt.size;
    ds.gotplt->size = slotoff + word;
    ds.pltentries.push_back({sym, index});

    // the slot: a jump-slot relocation, and until it is bound the address
    // of the entry's lazy part
    sym_reloc(gv, ds.gotplt, slotoff, sym, R_JMPSLOT, RELF_PLT);
    abs_reloc(gv, ds.gotplt, slotoff, ds.plt, m->lazy_plt0 ? 0 : entry + m->lazy_offset,
              static_cast<uint8_t>(word * 8));
    add_dynsym(sym, false);

    const ElfPltCode& code = gv->dest_sharedobj ? m->pic_plt : m->plt;
    for (int i = 0; i < code.nfields; i++) {
        const ElfPltField& f = code.fields[i];
        uint32_t at = entry + f.offset;
        switch (f.kind) {
        case PLTF_SLOT:
            abs_reloc(gv, ds.plt, at, ds.gotplt, slotoff + f.addend, 32);
            break;
        case PLTF_GOTPLT:
            abs_reloc(gv, ds.plt, at, ds.gotplt, f.addend, 32);
            break;
        case PLTF_PLT0_PC:
        case PLTF_SLOT_PC: {
            bool plt0 = f.kind == PLTF_PLT0_PC;
            Reloc* r = newreloc(gv, ds.plt, nullptr, plt0 ? ds.plt : ds.gotplt, 0, at, R_PC,
                                plt0 ? int64_t(f.addend) : int64_t(slotoff) + f.addend);
            addreloc(ds.plt, r, 0, 32, -1);
            break;
        }
        default: // constants, written with the code
            break;
        }
    }
    Symbol* slot = slot_symbol(gv, ds.plt, entry, m->plt.size);
    slot->info = SYMI_FUNC;
    ds.pltslots[sym] = slot;
    return slot;
}

// A data object of a shared object that the program addresses absolutely:
// it gets a copy in the program's .bss, which the dynamic linker fills and
// which the shared object then uses too.
static Symbol* bss_copy(GlobalVars* gv, Symbol* sym)
{
    if (!from_shared_object(sym))
        return sym;
    ObjectUnit* lib = sym->relsect->obj;
    const Section* home = sym->relsect;
    int64_t at = sym->value;
    Symbol* moved = bss_entry(make_dynobj(gv), dest_fmt(gv)->bssname ? dest_fmt(gv)->bssname : ".bss", sym);
    if (!moved)
        return sym;
    moved->relsect->alignment = static_cast<uint8_t>(moved->size >= 8 && ds.cls->word == 8 ? 3 : 2);
    sym_reloc(gv, moved->relsect, 0, moved, R_COPY, RELF_DYN);
    uint32_t idx = add_dynsym(moved, true);
    ds.syms[idx - 1].library = lib->objname;
    count_dynrel();

    // The other names of the object move with it and are exported at the
    // copy, so that the shared object's own uses of them (libc's __environ
    // beside environ) see the copy too.
    auto [it, fresh] = ds.objects_at.try_emplace(lib);
    if (fresh)
        for (Symbol* s : each_objsym(lib))
            if (s->type == SYM_RELOC && s->relsect && (s->bind == SYMB_GLOBAL || s->bind == SYMB_WEAK))
                it->second[{s->relsect, s->value}].push_back(s);
    auto same = it->second.find({home, at});
    if (same == it->second.end())
        return moved;
    for (Symbol* alias : same->second) {
        if (alias == moved || alias->relsect != home || find_global_entry(gv, alias->name, nullptr, nullptr) != alias)
            continue;
        unlink_objsymbol(alias);
        alias->value = 0;
        alias->relsect = moved->relsect;
        alias->obj_chain = nullptr;
        add_objsymbol(moved->relsect->obj, alias);
        uint32_t ai = add_dynsym(alias, true);
        ds.syms[ai - 1].library = lib->objname;
    }
    return moved;
}

Symbol* elf_dynentry(GlobalVars* gv, void* item, int kind, const ElfDynMachine* mach)
{
    ds.mach = mach;
    if (!ds.cls) {
        ds.cls = mach->elf64 ? &elf64_dyn : &elf32_dyn; // GOT slots of a static link
        ds.rela = gv->reloctab_format == RTAB_ADDEND;
        elf_endianess = dest_fmt(gv)->endianness;
    }
    if (!ds.strtab.bytes)
        elf_initstrlist(&ds.strtab);
    switch (kind) {
    case GOT_ENTRY:
        return got_entry(gv, static_cast<Symbol*>(item));
    case GOT_LOCAL_ENTRY:
        return got_local_entry(gv, static_cast<Reloc*>(item));
    case TPOFF_ENTRY:
        return tpoff_slot(gv, static_cast<Symbol*>(item), nullptr, 0);
    case IPLT_ENTRY:
        return iplt_entry(gv, static_cast<Symbol*>(item));
    case TLSGD_ENTRY:
        return tls_pair(gv, static_cast<Symbol*>(item), nullptr, 0);
    case TLSGD_LOCAL_ENTRY: {
        Reloc* r = static_cast<Reloc*>(item);
        return tls_pair(gv, nullptr, r->relocsect.ptr, r->addend);
    }
    case TLSLD_ENTRY:
        return tls_pair(gv, nullptr, nullptr, 0);
    case TPOFF_LOCAL_ENTRY: {
        Reloc* r = static_cast<Reloc*>(item);
        return tpoff_slot(gv, nullptr, r->relocsect.ptr, r->addend);
    }
    case PLT_ENTRY:
        return plt_entry(gv, static_cast<Symbol*>(item));
    case PLT_ADDR_ENTRY: {
        Symbol* sym = static_cast<Symbol*>(item);
        Symbol* slot = plt_entry(gv, sym);
        if (slot != sym)
            ds.syms[ds.index[sym] - 1].plt = slot;
        return slot;
    }
    case BSS_ENTRY:
        return bss_copy(gv, static_cast<Symbol*>(item));
    case SYM_ENTRY: {
        Symbol* sym = static_cast<Symbol*>(item);
        add_dynsym(sym, !from_shared_object(sym));
        return sym;
    }
    case STR_ENTRY:
        elf_addstrlist(&ds.strtab, static_cast<const char*>(item));
        return nullptr;
    case NEEDED_ENTRY: {
        const char* name = static_cast<const char*>(item);
        for (const char* n : ds.needed)
            if (!strcmp(n, name))
                return nullptr;
        ds.needed.push_back(name);
        elf_addstrlist(&ds.strtab, name);
        return nullptr;
    }
    default:
        ierror("elf_dynentry(): entry kind %d is not supported", kind);
    }
}

uint32_t elf_verneednum() { return ds.nverneed; }

Section* elf_gotplt_section() { return ds.gotplt; }

// ---------------------------------------------------------------- dyncreate

static void entry(uint32_t tag, DynVal how, uint64_t value, Section* sec = nullptr, const char* name = nullptr)
{
    ds.entries.push_back({tag, how, value, sec, name});
}

static bool has_input_section(GlobalVars* gv, const char* prefix)
{
    size_t n = strlen(prefix);
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        for (Section* sec : each<Section>(obj->sections))
            if (!(obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ) && !strncmp(sec->name, prefix, n) && (sec->name[n] == 0 || sec->name[n] == '.') && sec->size)
                return true;
    return false;
}

static bool defined_symbol(GlobalVars* gv, const char* name)
{
    Symbol* s = findsymbol(gv, nullptr, name);
    return s && s->type != SYM_UNDEF && !from_shared_object(s);
}

// The versions of the imports, grouped by shared object in the order the
// objects became needed: .gnu.version gets each symbol's index, and
// .gnu.version_r the list of versions per object.
static void number_versions(GlobalVars* gv)
{
    std::vector<std::pair<const char*, std::vector<const char*>>> need; // library -> versions
    for (DynSym& d : ds.syms) {
        d.version = 1;
        if (!d.sym->version || !d.library)
            continue;
        auto lib = need.begin();
        while (lib != need.end() && strcmp(lib->first, d.library))
            ++lib;
        if (lib == need.end()) {
            need.push_back({d.library, {}});
            lib = need.end() - 1;
        }
        auto v = lib->second.begin();
        while (v != lib->second.end() && strcmp(*v, d.sym->version))
            ++v;
        if (v == lib->second.end())
            lib->second.push_back(d.sym->version);
    }
    if (need.empty())
        return;
    // the order of DT_NEEDED, then the order of appearance
    std::vector<std::pair<const char*, std::vector<const char*>>> ordered;
    for (const char* n : ds.needed)
        for (auto& l : need)
            if (!strcmp(l.first, n))
                ordered.push_back(l);
    for (auto& l : need) {
        bool listed = false;
        for (auto& o : ordered)
            listed |= !strcmp(o.first, l.first);
        if (!listed)
            ordered.push_back(l);
    }
    uint32_t count = 0;
    for (auto& l : ordered)
        count += 1 + static_cast<uint32_t>(l.second.size());
    ds.verneed = dynsec(gv, ".gnu.version_r", ST_DATA, SP_READ, 2);
    ds.verneed->size = count * 16;
    ds.verneed->data = static_cast<uint8_t*>(alloczero(ds.verneed->size));
    bool be = elf_endianess == 1;
    uint8_t* p = ds.verneed->data;
    uint16_t next_index = 2;
    std::map<std::pair<std::string, std::string>, uint16_t> indexes;
    for (size_t i = 0; i < ordered.size(); i++) {
        auto& l = ordered[i];
        write16(be, p, 1);
        write16(be, p + 2, static_cast<uint16_t>(l.second.size()));
        write32(be, p + 4, elf_addstrlist(&ds.strtab, l.first));
        write32(be, p + 8, 16);
        write32(be, p + 12, i + 1 < ordered.size() ? 16 * (1 + static_cast<uint32_t>(l.second.size())) : 0);
        p += 16;
        for (size_t j = 0; j < l.second.size(); j++) {
            const char* v = l.second[j];
            uint16_t idx = next_index++;
            indexes[{l.first, v}] = idx;
            write32(be, p, elf_hash(v));
            write16(be, p + 4, 0);
            write16(be, p + 6, idx);
            write32(be, p + 8, elf_addstrlist(&ds.strtab, v));
            write32(be, p + 12, j + 1 < l.second.size() ? 16 : 0);
            p += 16;
        }
    }
    ds.nverneed = static_cast<uint32_t>(ordered.size());
    for (DynSym& d : ds.syms)
        if (d.sym->version && d.library)
            d.version = indexes[{d.library, d.sym->version}];
    ds.versym = dynsec(gv, ".gnu.version", ST_DATA, SP_READ, 1);
    ds.versym->size = 2 * (static_cast<uint32_t>(ds.syms.size()) + 1);
    ds.versym->data = static_cast<uint8_t*>(alloczero(ds.versym->size));
    for (size_t i = 0; i < ds.syms.size(); i++)
        write16(be, ds.versym->data + 2 * (i + 1), ds.syms[i].version);
}

static uint8_t* zeroed(Section* sec)
{
    if (sec && !sec->data)
        sec->data = static_cast<uint8_t*>(alloczero(sec->size ? sec->size : 1));
    return sec ? sec->data : nullptr;
}

// The code of the linkage table, with the constants of each entry.
static void write_plt(GlobalVars* gv)
{
    if (!ds.plt || slots_in_plt())
        return;
    bool be = elf_endianess == 1;
    const ElfDynMachine* m = ds.mach;
    const ElfPltCode& p0 = gv->dest_sharedobj ? m->pic_plt0 : m->plt0;
    const ElfPltCode& pn = gv->dest_sharedobj ? m->pic_plt : m->plt;
    uint8_t* d = zeroed(ds.plt);
    if (!p0.code)
        return; // written with the addresses
    memcpy(d, p0.code, p0.size);
    for (int i = 0; i < p0.nfields; i++) {
        const ElfPltField& f = p0.fields[i];
        if (f.kind == PLTF_GOTPLT) {
            abs_reloc(gv, ds.plt, f.offset, ds.gotplt, f.addend, 32);
        } else if (f.kind == PLTF_GOTPLT_PC) {
            Reloc* r = newreloc(gv, ds.plt, nullptr, ds.gotplt, 0, f.offset, R_PC, f.addend);
            addreloc(ds.plt, r, 0, 32, -1);
        }
    }
    for (const PltEntry& e : ds.pltentries) {
        uint32_t at = plt_offset(e.index);
        memcpy(d + at, pn.code, pn.size);
        for (int i = 0; i < pn.nfields; i++) {
            const ElfPltField& f = pn.fields[i];
            if (f.kind == PLTF_RELOFF)
                write32(be, d + at + f.offset, e.index * relent() + f.addend);
            else if (f.kind == PLTF_RELINDEX)
                write32(be, d + at + f.offset, e.index + f.addend);
            else if (f.kind == PLTF_SLOT_GOTOFF)
                write32(be, d + at + f.offset, (m->gotplt_header + e.index) * ds.cls->word + f.addend);
        }
    }
}

static bool whole_word(const Reloc* r)
{
    return r->insert && !r->insert->next && r->insert->bpos == 0 && r->insert->bsiz == ds.cls->word * 8;
}

// In a shared object: references to what another module defines or may
// preempt stay symbolic (imports for names nothing defines), and every other
// absolute address is counted for a relative relocation. The count is an
// upper bound; entries left over stay R_*_NONE.
static void shared_references(GlobalVars* gv)
{
    std::unordered_map<std::string, Symbol*> undefined;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ)
            continue;
        for (Section* sec : each<Section>(obj->sections)) {
            if (!(sec->flags & SF_ALLOC))
                continue;
            bool own_table = sec == ds.gotplt || sec == ds.plt;
            // the address of a preemptible symbol that the reader made
            // section-relative names the symbol again
            for (node *nd = sec->relocs.first(), *next; (next = nd->next) != nullptr; nd = next) {
                Reloc* r = reinterpret_cast<Reloc*>(nd);
                if (r->rtype != R_ABS || !whole_word(r) || own_table)
                    continue;
                count_dynrel();
                Symbol* g = r->relocsect.ptr ? global_at(r->relocsect.ptr, r->addend) : nullptr;
                if (!g || !is_preemptible_def(gv, g))
                    continue;
                remnode(nd);
                r->xrefname = g->name;
                r->relocsect.symbol = g;
                r->addend = 0;
                r->flags |= RELF_DYN;
                add_dynsym(g, true);
                addtail(&sec->xrefs, nd);
            }
            for (Reloc* r : each<Reloc>(sec->xrefs)) {
                if (r->flags & (RELF_DYN | RELF_PLT))
                    continue;
                Symbol* sym = r->relocsect.symbol;
                if (!sym) {
                    if (r->rtype == R_PC && ds.mach->branches_via_plt && !whole_word(r))
                        r->rtype = R_PLTPC;
                    bool plt = r->rtype == R_PLTPC || r->rtype == R_PLT;
                    bool got = r->rtype == R_GOT || r->rtype == R_GOTPC;
                    if (!plt && !got && !(r->rtype == R_ABS && whole_word(r)))
                        continue; // no dynamic relocation can resolve it
                    auto it = undefined.find(r->xrefname);
                    if (it == undefined.end()) {
                        sym = newrec<Symbol>();
                        sym->name = r->xrefname;
                        sym->type = SYM_UNDEF;
                        sym->bind = (r->flags & RELF_WEAK) ? SYMB_WEAK : SYMB_GLOBAL;
                        sym->info = r->rtype == R_PLTPC || r->rtype == R_PLT ? SYMI_FUNC : SYMI_NOTYPE;
                        undefined[r->xrefname] = sym;
                    } else {
                        sym = it->second;
                    }
                    r->relocsect.symbol = sym;
                    // thread-local data of another module: its pair or
                    // the slot of its thread-pointer offset
                    if (r->flags & (RELF_TLSGD | RELF_TPOFF)) {
                        sym->info = SYMI_OBJECT;
                        sym->flags |= SYMF_TLS;
                        Symbol* e = (r->flags & RELF_TLSGD) ? tls_pair(gv, sym, nullptr, 0)
                                                            : tpoff_slot(gv, sym, nullptr, 0);
                        if (e)
                            r->relocsect.symbol = e;
                        continue;
                    }
                    switch (r->rtype) {
                    case R_PLTPC:
                    case R_PLT:
                        r->relocsect.symbol = plt_entry(gv, sym);
                        continue;
                    case R_GOT:
                    case R_GOTPC:
                        r->relocsect.symbol = got_entry(gv, sym);
                        continue;
                    default:
                        break;
                    }
                }
                if (r->rtype != R_ABS || !whole_word(r))
                    continue;
                if (is_import(sym) || is_preemptible_def(gv, sym)) {
                    r->flags |= RELF_DYN;
                    add_dynsym(sym, !is_import(sym));
                }
                count_dynrel();
            }
        }
    }
}

// The GNU hash of a name (DT_GNU_HASH).
uint32_t elf_gnu_hash(const char* name)
{
    uint32_t h = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
        h = h * 33 + *p;
    return h;
}

// .gnu.hash: the symbols the output defines come last in .dynsym, sorted by
// bucket (in their order within one), with the imports whose address is a
// linkage-table entry; the other imports stay in front of them, outside the
// table. Then: nbucket, symoffset (the first hashed index),
// the size of the Bloom filter in words of the ELF class and its second
// shift, the filter, the buckets (first index of each) and one chain word
// per hashed symbol, its hash with bit 0 set on the last of a bucket.
static void make_gnu_hash(bool be)
{
    std::vector<DynSym> imports, defs;
    // an import with the address of its linkage-table entry is what the
    // dynamic linker must find for references from elsewhere (the address of
    // the function is that entry everywhere)
    for (const DynSym& d : ds.syms)
        (d.definition || d.plt ? defs : imports).push_back(d);
    uint32_t count = static_cast<uint32_t>(defs.size());
    uint32_t nbucket = count ? std::max<uint32_t>(1, elf_num_buckets(count)) : 1;
    std::vector<uint32_t> hashes(defs.size());
    for (size_t i = 0; i < defs.size(); i++)
        hashes[i] = elf_gnu_hash(defs[i].sym->name);
    std::vector<size_t> order(defs.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return hashes[a] % nbucket < hashes[b] % nbucket; });
    ds.syms = imports;
    for (size_t i : order)
        ds.syms.push_back(defs[i]);
    ds.index.clear();
    for (size_t i = 0; i < ds.syms.size(); i++)
        ds.index[ds.syms[i].sym] = static_cast<uint32_t>(i + 1);

    uint32_t word = ds.cls->word, bits = word * 8;
    uint32_t shift = word == 8 ? 6 : 5;
    uint32_t maskwords = 1; // a power of 2, about 12 bits per symbol
    while (maskwords * bits < count * 12)
        maskwords <<= 1;
    uint32_t symoffset = static_cast<uint32_t>(imports.size()) + 1;
    ds.gnuhash->size = 16 + word * maskwords + 4 * nbucket + 4 * count;
    uint8_t* h = ds.gnuhash->data = static_cast<uint8_t*>(alloczero(ds.gnuhash->size));
    write32(be, h, nbucket);
    write32(be, h + 4, symoffset);
    write32(be, h + 8, maskwords);
    write32(be, h + 12, shift);
    uint8_t* bloom = h + 16;
    uint8_t* buckets = bloom + word * maskwords;
    uint8_t* chains = buckets + 4 * nbucket;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t hv = hashes[order[k]];
        uint8_t* w = bloom + word * ((hv / bits) & (maskwords - 1));
        uint64_t set = (uint64_t(1) << (hv % bits)) | (uint64_t(1) << ((hv >> shift) % bits));
        if (word == 8)
            write64(be, w, read64(be, w) | set);
        else
            write32(be, w, read32(be, w) | static_cast<uint32_t>(set));
        uint32_t b = hv % nbucket;
        if (!read32(be, buckets + 4 * b))
            write32(be, buckets + 4 * b, symoffset + k);
        bool last = k + 1 == count || hashes[order[k + 1]] % nbucket != b;
        write32(be, chains + 4 * k, (hv & ~1u) | (last ? 1 : 0));
    }
}

void elf_dyncreate(GlobalVars* gv)
{
    if (!gv->dynobj)
        ierror("%s no dynobj", "elf32_dyncreate():");
    if (gv->dest_sharedobj && ds.dynamic)
        shared_references(gv);
    if (uint8_t* got = zeroed(ds.got))
        for (uint32_t off : ds.tlsmodule) // the program is the first module
            ds.cls->word == 8 ? write64(elf_endianess == 1, got + off, 1) : write32(elf_endianess == 1, got + off, 1);
    if (ds.gotplt) {
        zeroed(ds.gotplt);
        if (ds.dynamic)
            abs_reloc(gv, ds.gotplt, 0, ds.dynamic, 0, static_cast<uint8_t>(ds.cls->word * 8));
    }
    write_plt(gv);
    if (!gv->dynamic || !ds.dynamic)
        return;

    bool be = elf_endianess == 1;
    for (const char* n : ds.needed)
        entry(DT_NEEDED, DynVal::Value, elf_addstrlist(&ds.strtab, n));
    if (gv->dest_sharedobj && gv->soname)
        entry(DT_SONAME, DynVal::Value, elf_addstrlist(&ds.strtab, gv->soname));
    for (LibPath* rp : each<LibPath>(gv->rpaths))
        entry(DT_RUNPATH, DynVal::Value, elf_addstrlist(&ds.strtab, rp->path));
    if (defined_symbol(gv, "_init"))
        entry(DT_INIT, DynVal::SymAddr, 0, nullptr, "_init");
    if (defined_symbol(gv, "_fini"))
        entry(DT_FINI, DynVal::SymAddr, 0, nullptr, "_fini");
    static const struct {
        const char* name;
        uint32_t addr, size;
    } arrays[] = {{".preinit_array", DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ},
                  {".init_array", DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                  {".fini_array", DT_FINI_ARRAY, DT_FINI_ARRAYSZ}};
    for (const auto& a : arrays)
        if (has_input_section(gv, a.name)) {
            entry(a.addr, DynVal::LnkAddr, 0, nullptr, a.name);
            entry(a.size, DynVal::LnkSize, 0, nullptr, a.name);
        }

    if (ds.gnuhash)
        make_gnu_hash(be);
    number_versions(gv);

    // .hash: the dynamic symbols in index order, each chain in that order
    uint32_t nsyms = static_cast<uint32_t>(ds.syms.size()) + 1;
    uint32_t nbucket = elf_num_buckets(nsyms);
    if (ds.hash) {
        ds.hash->size = 4 * (nbucket + nsyms + 2);
        ds.hash->data = static_cast<uint8_t*>(alloczero(ds.hash->size));
        uint8_t* h = ds.hash->data;
        write32(be, h, nbucket);
        write32(be, h + 4, nsyms);
        std::vector<uint32_t> tail(nbucket, 0);
        std::vector<bool> used(nbucket, false);
        for (uint32_t i = 1; i < nsyms; i++) {
            uint32_t b = elf_hash(ds.syms[i - 1].sym->name) % nbucket;
            if (!used[b])
                write32(be, h + 8 + 4 * b, i);
            else
                write32(be, h + 8 + 4 * (nbucket + tail[b]), i);
            used[b] = true;
            tail[b] = i;
        }
    }
    ds.dynsym->size = ds.cls->sym * nsyms;
    ds.dynsym->data = static_cast<uint8_t*>(alloczero(ds.dynsym->size));

    if (ds.ndynrel) {
        ds.reldyn = dynsec(gv, ds.rela ? ".rela.dyn" : ".rel.dyn", ST_DATA, SP_READ, 2);
        ds.reldyn->size = ds.ndynrel * relent();
        zeroed(ds.reldyn);
    }
    if (!ds.pltentries.empty()) {
        ds.relplt = dynsec(gv, ds.rela ? ".rela.plt" : ".rel.plt", ST_DATA, SP_READ, 2);
        ds.relplt->size = static_cast<uint32_t>(ds.pltentries.size()) * relent();
        zeroed(ds.relplt);
    }

    if (ds.hash)
        entry(DT_HASH, DynVal::SecAddr, 0, ds.hash);
    if (ds.gnuhash)
        entry(DT_GNU_HASH, DynVal::SecAddr, 0, ds.gnuhash);
    entry(DT_STRTAB, DynVal::SecAddr, 0, ds.dynstr);
    entry(DT_SYMTAB, DynVal::SecAddr, 0, ds.dynsym);
    size_t strsz_at = ds.entries.size();
    entry(DT_STRSZ, DynVal::Value, 0);
    entry(DT_SYMENT, DynVal::Value, ds.cls->sym);
    if (!gv->dest_sharedobj || gv->pie)
        entry(DT_DEBUG, DynVal::Value, 0);
    if (Section* pltgot = ds.gotplt ? ds.gotplt : ds.plt)
        entry(DT_PLTGOT, DynVal::SecAddr, 0, pltgot);
    if (ds.relplt) {
        entry(DT_PLTRELSZ, DynVal::SecSize, 0, ds.relplt);
        entry(DT_PLTREL, DynVal::Value, ds.rela ? DT_RELA : DT_REL);
        entry(DT_JMPREL, DynVal::SecAddr, 0, ds.relplt);
    }
    if (ds.reldyn) {
        entry(ds.rela ? DT_RELA : DT_REL, DynVal::SecAddr, 0, ds.reldyn);
        entry(ds.rela ? DT_RELASZ : DT_RELSZ, DynVal::SecSize, 0, ds.reldyn);
        entry(ds.rela ? DT_RELAENT : DT_RELENT, DynVal::Value, relent());
    }
    if (ds.versym) {
        entry(DT_VERNEED, DynVal::SecAddr, 0, ds.verneed);
        entry(DT_VERNEEDNUM, DynVal::Value, ds.nverneed);
        entry(DT_VERSYM, DynVal::SecAddr, 0, ds.versym);
    }
    // initial-exec code of a shared object: it cannot be loaded later;
    // the -z keywords that tell the dynamic linker how to load the output
    uint32_t flags = 0, flags1 = 0;
    if (ds.static_tls && gv->dest_sharedobj && !gv->pie)
        flags |= DF_STATIC_TLS;
    if (gv->zflags & Z_NOW) {
        flags |= DF_BIND_NOW;
        flags1 |= DF_1_NOW;
    }
    if (gv->zflags & Z_ORIGIN) {
        flags |= DF_ORIGIN;
        flags1 |= DF_1_ORIGIN;
    }
    if (gv->zflags & Z_NODELETE)
        flags1 |= DF_1_NODELETE;
    if (gv->zflags & Z_NODLOPEN)
        flags1 |= DF_1_NOOPEN;
    if (gv->zflags & Z_INITFIRST)
        flags1 |= DF_1_INITFIRST;
    if (gv->pie)
        flags1 |= DF_1_PIE;
    if (flags)
        entry(DT_FLAGS, DynVal::Value, flags);
    if (flags1)
        entry(DT_FLAGS_1, DynVal::Value, flags1);
    entry(DT_NULL, DynVal::Value, 0);

    // every string is in the table now
    ds.entries[strsz_at].value = ds.strtab.size;
    ds.dynstr->size = ds.strtab.size;
    ds.dynstr->data = static_cast<uint8_t*>(alloczero(ds.strtab.size));
    elf_putstrtab(ds.dynstr->data, &ds.strtab);
    ds.dynamic->size = ds.cls->dyn * static_cast<uint32_t>(ds.entries.size());
    ds.dynamic->data = static_cast<uint8_t*>(alloczero(ds.dynamic->size));
}

// ---------------------------------------------------------------- writing

static uint64_t sec_addr(const Section* s) { return s && s->lnksec ? uint64_t(s->lnksec->base) + s->offset : 0; }

// The bytes of member `s` in its output section.
static uint8_t* out_data(const Section* s)
{
    if (!s || !s->lnksec || uint64_t(s->offset) + s->size > held_size(s->lnksec))
        return nullptr;
    return s->lnksec->data + s->offset;
}

static void put_word(uint8_t* p, uint64_t v, bool be)
{
    if (ds.cls->word == 8)
        write64(be, p, v);
    else
        write32(be, p, static_cast<uint32_t>(v));
}

static uint32_t dyn_type(GlobalVars* gv, uint8_t rtype)
{
    const ElfDynMachine* m = ds.mach;
    switch (rtype) {
    case R_GLOBDAT:
        return m->r_glob_dat;
    case R_JMPSLOT:
        return m->r_jmp_slot;
    case R_COPY:
        return m->r_copy;
    case R_LOADREL:
        return m->r_relative;
    case R_ABS:
        return m->r_abs;
    case R_TPOFF:
        return m->r_tpoff;
    case R_DTPOFF:
        return m->r_dtpoff;
    case R_DTPMOD:
        return m->r_dtpmod;
    default:
        error(32, dest_fmt(gv)->name, reloc_name(rtype), 0, 0, 0LL, ".dynamic", 0);
        return 0;
    }
}

void elf_dynwrite(GlobalVars* gv, bool be)
{
    if (!gv->dynamic || !ds.dynamic)
        return;
    bool lost = false;
    for (Section* s : {ds.interp, ds.hash, ds.gnuhash, ds.dynsym, ds.dynstr, ds.versym, ds.verneed, ds.dynamic, ds.got, ds.gotplt,
                       ds.plt, ds.reldyn, ds.relplt})
        if (s && s->size && !s->lnksec) {
            error(146, s->name, gv->dest_name);
            lost = true;
        }
    if (lost)
        return;
    uint8_t* reldyn = out_data(ds.reldyn);
    uint8_t* relplt = out_data(ds.relplt);
    uint32_t ndyn = 0, nplt = 0;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        node* nd = ls->xrefs.first();
        while (nd->next) {
            node* next = nd->next;
            Reloc* r = reinterpret_cast<Reloc*>(nd);
            if (r->flags & (RELF_DYN | RELF_PLT)) {
                bool plt = r->flags & RELF_PLT;
                uint32_t& n = plt ? nplt : ndyn;
                uint8_t* table = plt ? relplt : reldyn;
                uint32_t limit = plt ? (ds.relplt ? ds.relplt->size : 0) : (ds.reldyn ? ds.reldyn->size : 0);
                if (!table || (n + 1) * relent() > limit)
                    ierror("%s %s lost", "elf32_makedynamic():", plt ? ".rel.plt" : ".rel.dyn");
                Symbol* sym = r->relocsect.symbol;
                auto it = sym ? ds.index.find(sym) : ds.index.end();
                if (it == ds.index.end())
                    ierror("%s no symbol <%s> in dyn.table", "elf32_putdynreloc():", sym ? sym->name : "?");
                uint8_t buf[32] = {};
                ds.cls->initreloc(buf, uint64_t(ls->base) + r->offset, r->addend, it->second,
                                  dyn_type(gv, r->rtype), be);
                memcpy(table + n * relent(), buf, relent());
                // with REL the field holds the addend
                if (r->rtype == R_ABS && uint64_t(r->offset) + ds.cls->word <= held_size(ls))
                    put_word(ls->data + r->offset, ds.rela ? 0 : static_cast<uint64_t>(r->addend), be);
                n++;
                remnode(nd);
            }
            nd = next;
        }
    }

    // the absolute addresses of a shared object move with it
    if (gv->dest_sharedobj) {
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
            if (!(ls->flags & SF_ALLOC))
                continue;
            bool has_gotplt = ds.gotplt && ds.gotplt->lnksec == ls;
            bool has_plt = ds.plt && ds.plt->lnksec == ls;
            for (Reloc* r : each<Reloc>(ls->relocs)) {
                if (r->rtype != R_ABS || !whole_word(r) || !r->relocsect.lnk)
                    continue;
                if (has_gotplt && r->offset >= ds.gotplt->offset && r->offset < ds.gotplt->offset + ds.gotplt->size)
                    continue;
                if (has_plt && r->offset >= ds.plt->offset && r->offset < ds.plt->offset + ds.plt->size)
                    continue;
                if (!reldyn || (ndyn + 1) * relent() > ds.reldyn->size)
                    ierror("%s %s lost", "elf32_makedynamic():", ".rel.dyn");
                uint8_t buf[32] = {};
                ds.cls->initreloc(buf, uint64_t(ls->base) + r->offset,
                                  int64_t(r->relocsect.lnk->base) + r->addend, 0, ds.mach->r_relative, be);
                memcpy(reldyn + ndyn * relent(), buf, relent());
                ndyn++;
            }
        }
    }

    // then the relocations without a symbol; IRELATIVE last, as their
    // resolvers may use what the others fill
    for (bool irelative : {false, true})
        for (const OwnDynReloc& o : ds.owndyn) {
            if ((o.rtype == R_NONE) != irelative)
                continue;
            uint8_t* word = out_data(o.sec);
            if (!reldyn || !word || (ndyn + 1) * relent() > ds.reldyn->size || o.offset + ds.cls->word > o.sec->size)
                ierror("%s %s lost", "elf32_makedynamic():", ".rel.dyn");
            int64_t about = o.sym ? o.sym->value : o.target ? int64_t(sec_addr(o.target)) + o.addend : 0;
            int64_t addend = o.rtype == R_TPOFF ? about - int64_t(gv->tls_start) : o.rtype == R_NONE ? about : 0;
            uint32_t type = o.rtype == R_NONE ? ds.mach->r_irelative : dyn_type(gv, o.rtype);
            uint8_t buf[32] = {};
            ds.cls->initreloc(buf, sec_addr(o.sec) + o.offset, addend, 0, type, be);
            memcpy(reldyn + ndyn * relent(), buf, relent());
            put_word(word + o.offset, ds.rela ? 0 : static_cast<uint64_t>(addend), be); // REL: the field's addend
            ndyn++;
        }

    if (ds.mach && ds.mach->write_plt && ds.plt)
        if (uint8_t* p = out_data(ds.plt)) {
            uint64_t plt = sec_addr(ds.plt), gotplt = sec_addr(ds.gotplt);
            ds.mach->write_plt(p, -1, {plt, gotplt, plt, gotplt, 0}, be);
            for (const PltEntry& e : ds.pltentries) {
                uint32_t at = plt_offset(e.index);
                uint64_t slot = gotplt + (ds.mach->gotplt_header + e.index) * ds.cls->word;
                ds.mach->write_plt(p + at, static_cast<int32_t>(e.index),
                                   {plt + at, slot, plt, gotplt, e.index * relent()}, be);
            }
        }

    // .dynsym
    if (uint8_t* d = out_data(ds.dynsym)) {
        for (size_t i = 0; i < ds.syms.size(); i++) {
            const DynSym& s = ds.syms[i];
            uint8_t type = elf_getinfo(s.sym);
            if (type == STT_GNU_IFUNC)
                elf_uses_gnu_osabi();
            uint8_t bind = elf_getbind(s.sym);
            int64_t value = 0;
            uint16_t shndx = SHN_UNDEF;
            if (s.definition) {
                value = elf_symvalue(gv, s.sym, type);
                shndx = elf_getshndx(gv, s.sym, type);
            } else if (s.plt) {
                value = s.plt->value;
            }
            if (bind != STB_WEAK)
                bind = STB_GLOBAL;
            uint64_t size = s.definition ? s.sym->size : 0;
            ds.cls->initsym(d + ds.cls->sym * (i + 1), s.name, value, size, bind, type, shndx, be);
        }
    }

    // .dynamic
    if (uint8_t* d = out_data(ds.dynamic)) {
        uint32_t w = ds.cls->word;
        for (size_t i = 0; i < ds.entries.size(); i++) {
            const DynEntry& e = ds.entries[i];
            uint64_t v = e.value;
            switch (e.how) {
            case DynVal::Value:
                break;
            case DynVal::SecAddr:
                v = sec_addr(e.sec);
                break;
            case DynVal::SecSize:
                v = e.sec ? e.sec->size : 0;
                break;
            case DynVal::LnkAddr:
            case DynVal::LnkSize:
                if (LinkedSection* ls = find_lnksec(gv, e.name, 0, 0, 0, 0))
                    v = e.how == DynVal::LnkAddr ? ls->base : ls->size;
                break;
            case DynVal::SymAddr:
                if (Symbol* s = findsymbol(gv, nullptr, e.name))
                    v = static_cast<uint64_t>(s->value);
                break;
            }
            put_word(d + i * 2 * w, e.tag, be);
            put_word(d + i * 2 * w + w, v, be);
        }
    }
}
