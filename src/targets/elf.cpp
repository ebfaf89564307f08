// The ELF common layer: identification of ELF files and archives, import of
// sections and symbols into the core model, the linker symbols every ELF
// target knows, and the output building blocks the ELF writers share
// (string and symbol tables, section headers, segment placement, contents
// and relocation tables).
#include "elf.h"
#include "../base/parallel.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

const uint8_t ELFid[4] = {0x7f, 'E', 'L', 'F'};

const char* const elf_symnames[ELF_NUM_SYMNAMES] = {
    "_SDA_BASE_",
    "_SDA2_BASE_",
    "__CTOR_LIST__",
    "__DTOR_LIST__",
    "_GLOBAL_OFFSET_TABLE_",
    "_PROCEDURE_LINKAGE_TABLE_",
    "_DYNAMIC",
};

// ---------------------------------------------------------------- relocation tables of the machines

bool elf_same_field(const Reloc* r, const ElfRelocRow& row)
{
    const RelocInsert* ri = r->insert;
    return ri && !ri->next && ri->bpos == row.bpos && ri->bsiz == row.bsiz && ri->mask == row.mask;
}

ElfRelocTable::ElfRelocTable(std::span<const ElfRelocRow> rows)
{
    for (const ElfRelocRow& row : rows) {
        if (row.type >= by_type_.size())
            by_type_.resize(row.type + 1);
        by_type_[row.type] = &row;
        if (row.rtype == R_NONE || row.write == ElfWrite::Never)
            continue;
        if (row.rtype >= written_.size())
            written_.resize(row.rtype + 1);
        written_[row.rtype].push_back(&row);
    }
}

const ElfRelocRow* ElfRelocTable::row(uint32_t type) const
{
    return type < by_type_.size() ? by_type_[type] : nullptr;
}

int ElfRelocTable::take(uint32_t type, RelocInsert* ri) const
{
    const ElfRelocRow* r = row(type);
    if (!r)
        return ELF_RELOC_UNKNOWN;
    if (r->rtype == R_NONE)
        return R_NONE;
    ri->bpos = r->bpos;
    ri->bsiz = r->bsiz;
    ri->mask = r->mask;
    return r->rtype;
}

const ElfRelocRow* ElfRelocTable::find(const Reloc* r, elf_form_match same_form) const
{
    if (r->rtype >= written_.size())
        return nullptr;
    for (const ElfRelocRow* row : written_[r->rtype])
        if (row->write == ElfWrite::AnyField || same_form(r, *row))
            return row;
    return nullptr;
}

// ---------------------------------------------------------------- writer state

int8_t elf_endianess = -1;
uint32_t elfoffset;
uint32_t elf_file_hdr_gap;
list shdrlist;
uint32_t elfshdridx;
uint32_t secsyms;
SymTabList elfsymlist, elfdsymlist;
StrTabList elfshstrlist = {};
StrTabList elfstringlist = {};
StrTabList elfdstrlist = {};
uint32_t elfsymtabidx, elfstrtabidx, elfshstrtabidx;

// The order in which output section contents lie in the file, decided by
// elf_makeshdrs and followed by the content writers, so that the computed
// offsets and the written bytes cannot disagree. `segment` is the PT_LOAD
// segment a section was placed with, null for sections outside segments.
struct FilePiece {
    LinkedSection* ls;
    Phdr* segment;
    bool nobits;
};
static std::vector<FilePiece> fileorder;
// Set once elf_segmentcheck has placed the segments (executable layout);
// without it the sections are laid out back to back as in an object.
static bool segments_placed;

// ---------------------------------------------------------------- recognition

static bool elf_header_matches(const uint8_t* p, unsigned long plen, int cls, int encoding, uint32_t version)
{
    if (plen < 24 || memcmp(p, ELFid, 4) != 0)
        return false;
    if (p[EI_CLASS] != cls || p[EI_DATA] != encoding || p[EI_VERSION] != version)
        return false;
    return read32(encoding == ELFDATA2MSB, p + 20) == version;
}

int elf_identify(TargetFormat* tf, const char* filename, uint8_t* data, unsigned long length, int cls,
                 int encoding, uint32_t machine, uint32_t version)
{
    if (length <= 23)
        return 0;
    const uint8_t* p = data;
    unsigned long plen = length;
    bool is_archive = false;
    ArchiveInfo ai;
    if (ar_init(&ai, data, length, filename)) {
        if (!ar_extract(&ai)) {
            error(38, filename);
            return -1;
        }
        is_archive = true;
        p = ai.data;
        plen = ai.size;
    }
    if (length <= (cls == ELFCLASS32 ? 51u : 63u))
        return 0;
    if (!elf_header_matches(p, plen, cls, encoding, version))
        return 0;
    bool be = encoding == ELFDATA2MSB;
    if (read16(be, p + 18) != machine)
        return 0;
    switch (read16(be, p + 16)) {
    case ET_EXEC:
        if (is_archive)
            fatal(40, filename, tf->name);
        return ID_EXECUTABLE;
    case ET_DYN:
        if (is_archive)
            fatal(39, filename, tf->name);
        return ID_SHAREDOBJ;
    case ET_REL:
        return is_archive ? ID_LIBARCH : ID_OBJECT;
    default:
        fatal(41, filename, tf->name);
    }
}

static void check_ar_member(TargetFormat* tf, const char* filename, const uint8_t* member, unsigned long size,
                            int cls, int encoding, uint32_t version, const uint32_t* machines, int count)
{
    if (count < 1)
        ierror("elf_check_ar_type(): no machine numbers given for %s", tf->name);
    unsigned long hdrsize = cls == ELFCLASS32 ? ELF32_EHDR_SIZE : 64;
    if (size < hdrsize || !elf_header_matches(member, size, cls, encoding, version))
        fatal(41, filename, tf->name);
    bool be = encoding == ELFDATA2MSB;
    uint16_t m = read16(be, member + 18);
    bool known = false;
    for (int i = 0; i < count; i++)
        if (machines[i] == m)
            known = true;
    if (!known)
        fatal(41, filename, tf->name);
    switch (read16(be, member + 16)) {
    case ET_REL:
        return;
    case ET_EXEC:
        fatal(40, filename, tf->name);
    case ET_DYN:
        fatal(39, filename, tf->name);
    default:
        fatal(41, filename, tf->name);
    }
}

void elf_check_ar_type(TargetFormat* tf, const char* filename, const uint8_t* member, unsigned long size,
                       int cls, int encoding, uint32_t version, int count, ...)
{
    uint32_t machines[16];
    if (count < 1 || count > 16)
        ierror("elf_check_ar_type(): %d machine numbers given for %s", count, tf->name);
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; i++)
        machines[i] = static_cast<uint32_t>(va_arg(ap, int));
    va_end(ap);
    check_ar_member(tf, filename, member, size, cls, encoding, version, machines, count);
}

void elf32_readinput(GlobalVars* gv, LinkFile* lf, TargetFormat* tf, const char* opname, int encoding,
                     const uint32_t* machines, int nmachines, elf32_parse_fn parse, elf2quarn conv)
{
    elf_readinput_class(gv, lf, tf, opname, ELFCLASS32, encoding, machines, nmachines, parse, conv);
}

void elf_readinput_class(GlobalVars* gv, LinkFile* lf, TargetFormat* tf, const char* opname, int cls, int encoding,
                         const uint32_t* machines, int nmachines, elf32_parse_fn parse, elf2quarn conv)
{
    if (lf->type == ID_LIBARCH) {
        ArchiveInfo ai;
        if (!ar_init(&ai, lf->data, lf->length, lf->pathname))
            ierror("%s(): archive %s corrupted since last access", opname, lf->pathname);
        while (ar_extract(&ai)) {
            lf->objname = allocstring(ai.name);
            check_ar_member(tf, lf->filename, ai.data, ai.size, cls, encoding, EV_CURRENT, machines, nmachines);
            parse(gv, lf, ai.data, ai.size, conv);
        }
    } else {
        lf->objname = lf->filename;
        parse(gv, lf, lf->data, lf->length, conv);
    }
}

static void plain_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv)
{
    elf32_parse(gv, lf, file, length, conv);
}

static void plain_parse64(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv)
{
    elf64_parse(gv, lf, file, length, conv);
}

void elf_readconv(GlobalVars* gv, LinkFile* lf, const char* opname, int cls, int encoding,
                  const uint32_t* machines, int nmachines, elf2quarn conv)
{
    elf_readinput_class(gv, lf, fff[lf->format], opname, cls, encoding, machines, nmachines,
                        cls == ELFCLASS64 ? plain_parse64 : plain_parse, conv);
}

// ---------------------------------------------------------------- import of sections and symbols

static bool has_prefix(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

Section* elf_add_section(GlobalVars* gv, ObjectUnit* obj, const char* name, uint8_t* data, uint32_t size,
                         uint32_t sh_type, uint32_t sh_flags, uint8_t alignment)
{
    if (gv->strip_symbols && (has_prefix(name, ".debug") || has_prefix(name, ".line") || has_prefix(name, ".stab")))
        return nullptr;
    uint8_t type, flags = 0, prot;
    if (sh_type == SHT_NOBITS) {
        type = ST_BSS;
        flags = SF_UNINITIALIZED;
        prot = SP_READ;
        data = nullptr;
    } else {
        LinkFile* lf = obj->lnkfile;
        uintptr_t start = reinterpret_cast<uintptr_t>(lf->data);
        uintptr_t q = reinterpret_cast<uintptr_t>(data);
        if (q < start || q - start > lf->length || size > lf->length - (q - start))
            fatal(49, lf->pathname, name, lf->objname);
        if (sh_flags & SHF_EXECINSTR) {
            type = ST_CODE;
            prot = SP_READ | SP_EXEC;
        } else {
            type = ST_DATA;
            prot = SP_READ;
        }
    }
    if (sh_flags & SHF_WRITE)
        prot |= SP_WRITE;
    if (sh_flags & SHF_ALLOC)
        flags |= SF_ALLOC;
    if (sh_flags & SHF_TLS)
        flags |= SF_TLS;
    if (has_prefix(name, ".gnu.linkonce"))
        flags |= 0x08;
    return add_section(obj, name, data, size, type, flags, prot, alignment, false);
}

// Symbol types and bindings of the GNU extensions: an indirect function
// (the address a resolver function returns at run time) and a definition
// that the dynamic linker keeps unique across the process.
constexpr uint8_t STT_GNU_IFUNC_TYPE = 10;
constexpr uint8_t STT_COMMON_TYPE = 5;
constexpr uint8_t STB_GNU_UNIQUE_BIND = 10;

Symbol* elf_add_symbol(GlobalVars* gv, ObjectUnit* obj, const char* name, uint8_t symflags, uint32_t shndx,
                       uint32_t symtab_type, uint8_t st_type, uint8_t st_bind, int64_t value, uint32_t size,
                       Section* const* secs, uint32_t nsecs)
{
    LinkFile* lf = obj->lnkfile;
    if (symflags & SYMF_SHLIB)
        for (const char* sn : elf_symnames)
            if (!strcmp(name, sn))
                return nullptr;
    Section* sec;
    uint8_t type;
    if (shndx == SHN_UNDEF)
        return nullptr; // undefined symbols become external references of the relocations
    if (shndx == SYMIDX_ABS) {
        sec = abs_section(obj);
        type = SYM_ABS;
    } else if (shndx == SYMIDX_COMMON) {
        sec = common_section(gv, obj);
        type = SYM_COMMON;
    } else if (symtab_type == SHT_DYNSYM) {
        sec = abs_section(obj);
        type = SYM_RELOC;
    } else if (st_type == STT_FILE) {
        // A source file name has no address, whatever section it names.
        sec = abs_section(obj);
        type = SYM_ABS;
    } else {
        sec = shndx < nsecs ? secs[shndx] : nullptr;
        type = SYM_RELOC;
        if (!sec) {
            if (st_type == STT_SECTION)
                return nullptr;
            fatal(53, lf->pathname, name, lf->objname, static_cast<int>(shndx));
        }
    }
    if (st_type == STT_SECTION)
        return nullptr;

    // A shared object's symbols are only names and addresses to the link:
    // an indirect function is called like any function (through the PLT,
    // the dynamic linker resolves it), and of the kinds quarn cannot link
    // with only those that are referenced are refused, when they are.
    bool shared = symtab_type == SHT_DYNSYM;
    bool ifunc = false, tls = false;
    int refuse = 0; // message for the symbol, if any
    if (shared && st_type == STT_GNU_IFUNC_TYPE) {
        st_type = SYMI_FUNC;
    } else if (shared && st_type == STT_COMMON_TYPE) {
        st_type = SYMI_OBJECT;
    } else if (!shared && st_type == STT_TLS && shndx < nsecs && secs[shndx] && (secs[shndx]->flags & SF_TLS)) {
        // thread-local data of the module: an object in its TLS template
        st_type = SYMI_OBJECT;
    } else if (shared && st_type == STT_TLS) {
        st_type = SYMI_OBJECT; // marked SYMF_TLS below
        tls = true;
    } else if (!shared && st_type == STT_GNU_IFUNC_TYPE && dest_fmt(gv)->flags & TFF_IFUNC) {
        st_type = SYMI_FUNC;
        ifunc = true;
    } else if (st_type > STT_FILE) {
        refuse = st_type == STT_TLS ? 136 : 54;
        if (!shared) {
            // Reported only if the module joins the link: an archive member
            // that nobody needs may use what quarn does not support.
            if (refuse == 136)
                obj_error(gv, obj, 136, lf->pathname, name, lf->objname);
            else
                obj_error(gv, obj, 54, lf->pathname, static_cast<int>(st_type), name, lf->objname);
            refuse = 0;
        }
    }
    uint8_t elf_type = st_type;
    if (st_type > STT_FILE)
        st_type = SYMI_NOTYPE;

    uint8_t bind;
    int bad_bind = 0;
    switch (st_bind) {
    case STB_GLOBAL:
    case STB_GNU_UNIQUE_BIND:
        bind = SYMB_GLOBAL;
        break;
    case STB_WEAK:
        bind = SYMB_WEAK;
        break;
    case STB_LOCAL:
        bind = SYMB_LOCAL;
        break;
    default:
        // An exported name with a binding nobody knows: a shared object
        // offers it like a global one and is refused only if it is used.
        bad_bind = st_bind;
        if (!shared)
            obj_error(gv, obj, 55, lf->pathname, name, static_cast<int>(st_bind), lf->objname);
        bind = shared ? SYMB_GLOBAL : SYMB_LOCAL;
        break;
    }
    if (bind == SYMB_LOCAL) {
        addlocsymbol(gv, sec, name, nullptr, value, type, symflags, st_type, size);
        if (ifunc)
            if (Symbol* l = findlocsymbol(gv, obj, name))
                l->flags |= SYMF_IFUNC;
        return nullptr;
    }
    Symbol* sym = define_symbol(gv, sec, name, value, type, symflags, st_type, bind, size);
    if (sym && ifunc)
        sym->flags |= SYMF_IFUNC;
    if (sym && tls && sym->relsect && sym->relsect->obj == obj)
        sym->flags |= SYMF_TLS;
    if (sym && refuse == 136)
        sym_error(gv, sym, 136, lf->pathname, name, lf->objname);
    else if (sym && refuse == 54)
        sym_error(gv, sym, 54, lf->pathname, static_cast<int>(elf_type), name, lf->objname);
    if (sym && bad_bind && shared)
        sym_error(gv, sym, 55, lf->pathname, name, bad_bind, lf->objname);
    return sym;
}

// ---------------------------------------------------------------- thread pointer

uint64_t elf_tls_tp_behind(uint64_t start, uint64_t memsz, uint64_t align)
{
    return (start + memsz + align - 1) & ~(align - 1);
}

uint64_t elf_tls_tp_in_front(uint64_t start, uint64_t align, uint64_t tcb, uint64_t bias)
{
    uint64_t firstbyte = (0 - start) & (align - 1);
    uint64_t off = (tcb + align - 1) & ~(align - 1);
    if (off - tcb < firstbyte)
        off += align;
    return start - (off - firstbyte) + bias;
}

// ---------------------------------------------------------------- relaxed thread-local code

void elf_drop_reloc(Reloc* r, const ElfRelocSym& sym)
{
    r->rtype = R_NONE;
    if (r->xrefname && sym.target) {
        remnode(&r->n);
        r->xrefname = nullptr;
        r->relocsect.ptr = sym.target;
        r->addend = 0;
        addtail(&sym.target->relocs, &r->n);
    }
}

namespace {
struct RelaxedCall {
    const Section* target;
    uint32_t from, to;
};
// (of the section whose relocations the thread is reading)
thread_local RelaxedCall relaxed_call;
} // namespace

void elf_relaxed_sequence(const Section* target, uint32_t from, uint32_t to) { relaxed_call = {target, from, to}; }

bool elf_relaxed_call(Reloc* r, const ElfRelocSym& sym, const char* resolver)
{
    if (!sym.target || relaxed_call.target != sym.target || r->offset < relaxed_call.from ||
        r->offset >= relaxed_call.to || !r->xrefname || strcmp(r->xrefname, resolver))
        return false;
    elf_drop_reloc(r, sym);
    return true;
}

// ---------------------------------------------------------------- linker symbols and joining

// True for a name made of letters, digits and underscores that does not
// start with a digit.
static bool is_c_identifier(const char* s)
{
    if (!*s || (*s >= '0' && *s <= '9'))
        return false;
    for (; *s; s++)
        if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_'))
            return false;
    return true;
}

Symbol* elf_lnksym(GlobalVars* gv, Section*, Reloc* xref)
{
    if (gv->dest_object || !xref->xrefname)
        return nullptr;
    for (int i = 0; i < ELF_NUM_SYMNAMES; i++)
        if (!strcmp(xref->xrefname, elf_symnames[i]))
            return elf_makelnksym(gv, i);
    const char* name = xref->xrefname;
    bool start = has_prefix(name, "__start_"), stop = has_prefix(name, "__stop_");
    const char* sec = name + (start ? 8 : 7);
    // the section may come with an archive member that joins the link later
    if ((start || stop) && is_c_identifier(sec)) {
        Symbol* sym = addlnksymbol(gv, name, 0, SYM_ABS, SYMF_LNKSYM, SYMI_NOTYPE, SYMB_GLOBAL, 0);
        sym->lnksym_id = start ? ELF_SECSTART : ELF_SECSTOP;
        return sym;
    }
    return nullptr;
}

Symbol* elf_makelnksym(GlobalVars* gv, int index)
{
    if (index < 0 || index >= ELF_NUM_SYMNAMES)
        ierror("elf_makelnksym(): illegal symbol index %d", index);
    TargetFormat* tf = dest_fmt(gv);
    Symbol* sym = addlnksymbol(gv, elf_symnames[index], 0, SYM_ABS, SYMF_LNKSYM, SYMI_OBJECT, SYMB_GLOBAL, 0);
    sym->lnksym_id = index;
    switch (index) {
    case ELF_SDABASE:
    case ELF_SDA2BASE:
        sym->type = SYM_RELOC;
        sym->value = static_cast<int64_t>(tf->baseoff);
        break;
    case ELF_GLOBOFFSTAB:
        sym->value = tf->gotoff;
        gv->got_base_name = elf_symnames[ELF_GLOBOFFSTAB];
        break;
    case ELF_PROCLINKTAB:
        gv->plt_base_name = elf_symnames[ELF_PROCLINKTAB];
        break;
    default:
        break;
    }
    return sym;
}

static Section* first_member(LinkedSection* ls)
{
    if (!ls || ls->sections.empty())
        return nullptr;
    return reinterpret_cast<Section*>(ls->sections.first());
}

void elf_setlnksym(GlobalVars* gv, Symbol* sym)
{
    if (!(sym->flags & SYMF_LNKSYM))
        return;
    LinkedSection* ls;
    switch (sym->lnksym_id) {
    case ELF_SDABASE:
    case ELF_SDA2BASE: {
        bool two = sym->lnksym_id == ELF_SDA2BASE;
        ls = find_lnksec(gv, two ? ".sdata2" : ".sdata", ST_DATA, 0, 0, 0);
        if (!ls)
            ls = find_lnksec(gv, two ? ".sbss2" : ".sbss", ST_BSS, 0, 0, 0);
        if (!ls)
            ls = smalldata_section(gv);
        if (Section* s = first_member(ls))
            sym->relsect = s;
        break;
    }
    case ELF_GLOBOFFSTAB:
        // the words of the dynamic linker, where the machine has .got.plt
        if (Section* gp = elf_gotplt_section(); gp && gp->lnksec) {
            sym->type = SYM_RELOC;
            sym->relsect = gp;
            break;
        }
        [[fallthrough]];
    case ELF_CTORS:
    case ELF_DTORS:
    case ELF_PROCLINKTAB: {
        static const char* const names[] = {".ctors", ".dtors", ".got", ".plt"};
        ls = find_lnksec(gv, names[sym->lnksym_id - ELF_CTORS], 0, 0, 0, 0);
        if (Section* s = first_member(ls)) {
            sym->type = SYM_RELOC;
            sym->relsect = s;
        }
        break;
    }
    case ELF_DYNAMICSYM:
        if ((ls = find_lnksec(gv, ".dynamic", 0, 0, 0, 0)) != nullptr)
            sym->value = ls->base;
        break;
    case ELF_SECSTART:
    case ELF_SECSTOP: {
        const char* sec = sym->name + (sym->lnksym_id == ELF_SECSTART ? 8 : 7);
        // relative to the section's first piece, so that a shared object's
        // addresses of them get relative relocations
        ls = find_lnksec(gv, sec, 0, 0, 0, 0);
        if (Section* first = first_member(ls)) {
            sym->type = SYM_RELOC;
            sym->relsect = first;
            sym->value = -int64_t(first->offset) + (sym->lnksym_id == ELF_SECSTOP ? int64_t(ls->size) : 0);
        }
        break;
    }
    default:
        break;
    }
    sym->flags &= ~SYMF_LNKSYM;
}

int elf_targetlink(GlobalVars*, LinkedSection*, Section*) { return 0; }

int elf_sdata_targetlink(GlobalVars* gv, LinkedSection* ls, Section* sec)
{
    if (gv->dest_object || gv->use_ldscript)
        return 0;
    if (has_prefix(ls->name, ".sdata") && has_prefix(sec->name, ".sbss") && ls->name[6] == sec->name[5])
        return 1;
    if (has_prefix(ls->name, ".sbss") && has_prefix(sec->name, ".sdata") && ls->name[5] == sec->name[6])
        return 1;
    return 0;
}

// ---------------------------------------------------------------- string tables

void elf_resetstrlist(StrTabList* t)
{
    if (t->slots)
        free_pages(t->slots, (size_t(t->mask) + 1) * sizeof(StrTabList::Slot));
    t->slots = nullptr;
    t->mask = t->count = 0;
    free(t->bytes);
    t->bytes = nullptr;
    t->size = t->capacity = 0;
}

void elf_initstrlist(StrTabList* t)
{
    elf_resetstrlist(t);
    elf_addstrlist(t, "");
}

// The index doubled, at three quarters full; or made `cap` slots large.
static void grow_strindex(StrTabList* t, uint32_t cap = 0)
{
    if (!cap)
        cap = t->slots ? 2 * (t->mask + 1) : 1024;
    auto* fresh = static_cast<StrTabList::Slot*>(alloc_pages(size_t(cap) * sizeof(StrTabList::Slot)));
    for (uint32_t j = 0; t->slots && j <= t->mask; j++) {
        if (!t->slots[j].at)
            continue;
        uint32_t i = t->slots[j].hash & (cap - 1);
        while (fresh[i].at)
            i = (i + 1) & (cap - 1);
        fresh[i] = t->slots[j];
    }
    if (t->slots)
        free_pages(t->slots, (size_t(t->mask) + 1) * sizeof(StrTabList::Slot));
    t->slots = fresh;
    t->mask = cap - 1;
}

uint32_t elf_addstrlist(StrTabList* t, const char* s) { return elf_addstrlist_hashed(t, s, name_hash(s)); }

void elf_prefetch_str(const StrTabList* t, uint32_t hash)
{
    if (t->slots)
        __builtin_prefetch(&t->slots[hash & t->mask]);
}

uint32_t elf_addstrlist_hashed(StrTabList* t, const char* s, uint32_t hash)
{
    if (!t->bytes) {
        t->capacity = 4096;
        t->bytes = static_cast<char*>(malloc(t->capacity));
        if (!t->bytes)
            hashtab_out_of_memory();
        t->bytes[0] = 0;
        t->size = 1;
        grow_strindex(t);
        t->slots[name_hash("") & t->mask] = {name_hash(""), 1};
        t->count = 1;
    }
    if ((t->count + 1) * 4 > (t->mask + 1) * 3)
        grow_strindex(t);
    uint32_t i = hash & t->mask;
    for (; t->slots[i].at; i = (i + 1) & t->mask)
        if (t->slots[i].hash == hash && !strcmp(t->bytes + t->slots[i].at - 1, s))
            return t->slots[i].at - 1;
    size_t len = strlen(s) + 1;
    if (t->size + len > t->capacity) {
        while (t->size + len > t->capacity)
            t->capacity *= 2;
        char* grown = static_cast<char*>(realloc(t->bytes, t->capacity));
        if (!grown)
            hashtab_out_of_memory();
        t->bytes = grown;
    }
    memcpy(t->bytes + t->size, s, len);
    uint32_t offset = t->size;
    t->size += static_cast<uint32_t>(len);
    t->slots[i] = {hash, offset + 1};
    t->count++;
    return offset;
}

uint32_t elf_addshdrstr(const char* s) { return elf_addstrlist(&elfshstrlist, s); }
uint32_t elf_addstr(const char* s) { return elf_addstrlist(&elfstringlist, s); }

void elf_putstrtab(uint8_t* dest, StrTabList* t)
{
    if (!t->bytes)
        return;
    memcpy(dest, t->bytes, t->size);
    elf_resetstrlist(t);
}

void elf_writestrtab(FILE* f, StrTabList* t)
{
    if (!t->bytes)
        return;
    fwritex(f, t->bytes, t->size);
    elf_resetstrlist(t);
}

// ---------------------------------------------------------------- symbol tables

void elf_initsymlist(SymTabList* l, StrTabList* strtab, uint64_t entsize, initsym_fn initsym)
{
    free(l->raw);
    free(l->names);
    free(l->same_name);
    l->raw = nullptr;
    l->names = nullptr;
    l->same_name = nullptr;
    l->capacity = 0;
    l->index.release();
    l->indexed = false;
    l->ready = true;
    l->strtab = strtab;
    l->entsize = entsize;
    l->initsym = initsym;
    l->count = 0;
    l->global_index = 0;
    elf_addsym(l, "", 0, 0, 0, 0, 0);
}

void elf_initsymtabs(uint64_t entsize, initsym_fn initsym)
{
    if (!elfsymlist.ready)
        elf_initsymlist(&elfsymlist, &elfstringlist, entsize, initsym);
    if (!elfdsymlist.ready)
        elf_initsymlist(&elfdsymlist, &elfdstrlist, entsize, initsym);
}

// The binding and section index of an entry, as encoded (Elf32_Sym or Elf64_Sym).
static uint8_t entry_bind(SymTabList* l, uint32_t i) { return elf_symentry(l, i)[l->entsize == 16 ? 12 : 4] >> 4; }
static uint16_t entry_shndx(SymTabList* l, uint32_t i)
{
    return read16(elf_endianess == 1, elf_symentry(l, i) + (l->entsize == 16 ? 14 : 6));
}

static void index_entry(SymTabList* l, uint32_t i)
{
    SymNameChain& chain = l->index.insert(l->names[i]);
    if (chain.last)
        l->same_name[chain.last - 1] = i + 1;
    else
        chain.first = i + 1;
    chain.last = i + 1;
}

template <class T> static T* grown(T* p, size_t n)
{
    T* q = static_cast<T*>(realloc(p, n * sizeof(T)));
    if (!q)
        hashtab_out_of_memory();
    return q;
}

// Room for one more entry.
static void reserve_entry(SymTabList* l)
{
    if (l->count < l->capacity)
        return;
    uint32_t old = l->capacity;
    l->capacity = old ? 2 * old : 1024;
    l->raw = grown(l->raw, size_t(l->capacity) * l->entsize);
    l->names = grown(l->names, l->capacity);
    if (l->indexed) {
        l->same_name = grown(l->same_name, l->capacity);
        memset(l->same_name + old, 0, (l->capacity - old) * sizeof(uint32_t));
    }
}

// Set once a symbol of a GNU type is written: the file then says it
// follows the GNU ABI (EI_OSABI), as readers expect of indirect functions.
static bool gnu_osabi = false;

void elf_uses_gnu_osabi() { gnu_osabi = true; }

uint32_t elf_addsym(SymTabList* l, const char* name, int64_t value, uint64_t size, uint8_t bind, uint8_t type,
                    uint16_t shndx)
{
    return name ? elf_addsym_hashed(l, name, name_hash(name), value, size, bind, type, shndx) : 0;
}

uint32_t elf_addsym_hashed(SymTabList* l, const char* name, uint32_t hash, int64_t value, uint64_t size,
                           uint8_t bind, uint8_t type, uint16_t shndx)
{
    if (!name)
        return 0;
    if (type == STT_GNU_IFUNC_TYPE)
        gnu_osabi = true;
    if (!l->ready)
        ierror("elf_addsym(): symbol table not initialised");
    reserve_entry(l);
    uint32_t i = l->count++;
    l->names[i] = name;
    uint8_t* raw = elf_symentry(l, i);
    memset(raw, 0, l->entsize);
    l->initsym(raw, elf_addstrlist_hashed(l->strtab, name, hash), value, size, bind, type, shndx, elf_endianess == 1);
    if (l->indexed)
        index_entry(l, i);
    return i;
}

// The first entry named `name` (number plus one, 0 for none); the others
// follow through same_name.
static uint32_t first_named(SymTabList* l, const char* name)
{
    if (!l->ready)
        return 0;
    if (!l->indexed) {
        l->same_name = static_cast<uint32_t*>(calloc(l->capacity ? l->capacity : 1, sizeof(uint32_t)));
        if (!l->same_name)
            hashtab_out_of_memory();
        for (uint32_t i = 0; i < l->count; i++)
            index_entry(l, i);
        l->indexed = true;
    }
    SymNameChain* chain = l->index.find(name);
    return chain ? chain->first : 0;
}

uint32_t elf_findsymidx(SymTabList* l, const char* name, uint16_t shndx)
{
    for (uint32_t n = first_named(l, name); n; n = l->same_name[n - 1])
        if (entry_shndx(l, n - 1) == shndx)
            return n - 1;
    return 0;
}

uint32_t elf_findlocalidx(SymTabList* l, const char* name, uint16_t shndx, int64_t value)
{
    for (uint32_t n = first_named(l, name); n; n = l->same_name[n - 1]) {
        const uint32_t i = n - 1;
        const uint8_t* e = elf_symentry(l, i);
        const bool be = elf_endianess == 1;
        const uint64_t v = l->entsize == 16 ? read32(be, e + 4) : read64(be, e + 8);
        if (entry_bind(l, i) == STB_LOCAL && entry_shndx(l, i) == shndx && v == uint64_t(value))
            return i;
    }
    return 0;
}

uint32_t elf_findsym(SymTabList* l, const char* name)
{
    uint32_t n = first_named(l, name);
    return n ? n - 1 : 0;
}

uint32_t elf_extsymidx(SymTabList* l, const char* name)
{
    uint32_t idx = elf_findsymidx(l, name, SHN_COMMON);
    if (!idx)
        idx = elf_findsymidx(l, name, SHN_UNDEF);
    if (!idx)
        idx = elf_addsym(l, name, 0, 0, STB_GLOBAL, STT_NOTYPE, SHN_UNDEF);
    return idx;
}

// The symbol index for a reference to `name` from a relocation: like
// elf_extsymidx, but an undefined symbol that only weak references use is
// written as weak, so that a later link does not require a definition, and
// a reference to a global or weak symbol this file defines uses that entry
// instead of adding an undefined one of the same name.
static uint32_t ext_symidx(SymTabList* l, const char* name, bool weak)
{
    uint32_t idx = elf_findsymidx(l, name, SHN_COMMON);
    if (idx)
        return idx;
    uint32_t defined = 0; // number plus one
    for (uint32_t n = first_named(l, name); n; n = l->same_name[n - 1]) {
        uint32_t i = n - 1;
        if (entry_shndx(l, i) == SHN_UNDEF) {
            if (!weak && entry_bind(l, i) != STB_GLOBAL) // a strong reference makes the symbol required
                l->initsym(elf_symentry(l, i), elf_addstrlist(l->strtab, name), 0, 0, STB_GLOBAL, STT_NOTYPE,
                           SHN_UNDEF, elf_endianess == 1);
            return i;
        }
        if (!defined && entry_bind(l, i) != STB_LOCAL)
            defined = n;
    }
    if (defined)
        return defined - 1;
    return elf_addsym(l, name, 0, 0, weak ? STB_WEAK : STB_GLOBAL, STT_NOTYPE, SHN_UNDEF);
}

uint8_t elf_getinfo(Symbol* sym)
{
    switch (sym->info) {
    case SYMI_OBJECT:
        // an object in a thread-local template, or another module's
        // thread-local data
        if ((sym->type == SYM_RELOC && sym->relsect && (sym->relsect->flags & SF_TLS)) || (sym->flags & SYMF_TLS))
            return STT_TLS;
        return sym->info;
    case SYMI_FUNC:
        return (sym->flags & SYMF_IFUNC) ? STT_GNU_IFUNC_TYPE : sym->info;
    case SYMI_NOTYPE:
    case SYMI_FILE:
        return sym->info;
    case SYMI_SECTION:
        ierror("elf_getinfo(): STT_SECTION symbol detected");
    default:
        ierror("elf_getinfo(): Illegal symbol info: %d", sym->info);
    }
}

int64_t elf_symvalue(GlobalVars* gv, const Symbol* sym, uint8_t elf_type)
{
    if (elf_type == STT_TLS && !gv->dest_object)
        return sym->value - int64_t(gv->tls_start); // the offset in the template
    return sym->value;
}

uint8_t elf_getbind(Symbol* sym)
{
    switch (sym->bind) {
    case SYMB_LOCAL:
        return STB_LOCAL;
    case SYMB_GLOBAL:
        return STB_GLOBAL;
    case SYMB_WEAK:
        return STB_WEAK;
    default:
        ierror("elf_getbind(): Illegal symbol binding: %d", sym->bind);
    }
}

uint16_t elf_getshndx(GlobalVars* gv, Symbol* sym, uint8_t elf_type)
{
    switch (sym->type) {
    case SYM_UNDEF:
        return SHN_UNDEF;
    case SYM_ABS:
        return SHN_ABS;
    case SYM_COMMON:
        return SHN_COMMON;
    case SYM_RELOC:
        // a source file's name has no address, whatever section defined it
        if (elf_type == STT_FILE)
            return SHN_ABS;
        if (elf_type > STT_FUNC && elf_type != STT_TLS && elf_type != STT_GNU_IFUNC_TYPE)
            ierror("elf_getshndx(): %s is relocatable, but not a function or object (type %d)", sym->name, elf_type);
        if (!sym->relsect || !sym->relsect->lnksec)
            ierror("elf_getshndx(): %s has no output section", sym->name);
        return static_cast<uint16_t>(sym->relsect->lnksec->index);
    case SYM_INDIR:
        error(33, dest_fmt(gv)->name, sym->name, sym_bind[sym->bind & 3], "indirect", sym_info[sym->info % 5]);
        return 0;
    default:
        ierror("elf_getshndx(): Illegal symbol type: %d", sym->type);
    }
}

// Whether a symbol of an output section stays out of every symbol table.
static bool left_out(GlobalVars* gv, Symbol* sym)
{
    return discard_symbol(gv, sym) ||
           // the linker's names of GOT and PLT slots (" .got@3") are its own
           (sym->bind == SYMB_LOCAL && sym->name[0] == ' ' && sym->relsect && sym->relsect->obj == gv->dynobj);
}

void elf_classify_symbols(GlobalVars* gv, ElfSymbolClasses& c)
{
    initlist(&c.files);
    initlist(&c.locals);
    initlist(&c.weaks);
    initlist(&c.globals);
    c.count = 0;
    auto classify = [&](list* syms) {
        for (Symbol* sym : each<Symbol>(*syms)) {
            uint8_t bind = elf_getbind(sym);
            uint8_t info = elf_getinfo(sym);
            if (left_out(gv, sym))
                continue;
            remnode(&sym->n);
            c.count++;
            if (bind == STB_LOCAL)
                addtail(info == STT_FILE ? &c.files : &c.locals, &sym->n);
            else
                addtail(bind == STB_WEAK ? &c.weaks : &c.globals, &sym->n);
        }
    };
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        classify(&ls->symbols);
    // absolute symbols whose output section was left out with nothing else
    // to go to
    classify(&gv->lone_symbols);
}

void elf_addsymclass(GlobalVars* gv, SymTabList* l, list* syms, uint8_t bind)
{
    // In blocks: the names' hashes on all threads, then the entries in
    // order, the symbol and the string index slot asked for a few entries
    // ahead.
    constexpr size_t BLOCK = 131072, AHEAD = 8;
    std::vector<Symbol*> block;
    std::vector<uint32_t> hashes;
    block.reserve(BLOCK);
    while (!syms->empty()) {
        block.clear();
        for (node* n = syms->first(); n->next && block.size() < BLOCK; n = n->next)
            block.push_back(reinterpret_cast<Symbol*>(n));
        hashes.resize(block.size());
        parallel_for(block.size(), 4096, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; i++)
                hashes[i] = block[i]->name ? name_hash(block[i]->name) : 0;
        });
        for (size_t i = 0; i < block.size(); i++) {
            if (i + 2 * AHEAD < block.size())
                __builtin_prefetch(block[i + 2 * AHEAD]);
            if (i + AHEAD < block.size())
                elf_prefetch_str(l->strtab, hashes[i + AHEAD]);
            Symbol* sym = block[i];
            uint8_t info = elf_getinfo(sym);
            remnode(&sym->n);
            uint32_t k = elf_addsym_hashed(l, sym->name, hashes[i], elf_symvalue(gv, sym, info), sym->size, bind,
                                           info, elf_getshndx(gv, sym, info));
            // a hidden symbol stays hidden for the link that reads this file
            if (k && (sym->flags & SYMF_HIDDEN) && gv->dest_object)
                elf_symentry(l, k)[l->entsize == 16 ? 13 : 5] = STV_HIDDEN; // st_other of Elf32_Sym / Elf64_Sym
        }
    }
}

void elf_reserve_symbols(SymTabList* l, size_t more)
{
    if (!more || more > UINT32_MAX / 2 - l->count)
        return; // (a table that large fails on its own when it is written)
    const uint32_t need = l->count + static_cast<uint32_t>(more);
    if (need > l->capacity) {
        const uint32_t old = l->capacity;
        l->capacity = need;
        l->raw = grown(l->raw, size_t(l->capacity) * l->entsize);
        l->names = grown(l->names, l->capacity);
        if (l->indexed) {
            l->same_name = grown(l->same_name, l->capacity);
            memset(l->same_name + old, 0, (l->capacity - old) * sizeof(uint32_t));
        }
    }
    StrTabList* t = l->strtab;
    if (!t || !t->slots)
        return;
    // every name may be new: the slots an index of that many strings grows to
    const uint64_t strings = uint64_t(t->count) + more + 1;
    uint64_t cap = uint64_t(t->mask) + 1;
    while (strings * 4 > cap * 3)
        cap *= 2;
    if (cap > uint64_t(t->mask) + 1 && cap <= (uint64_t(1) << 31))
        grow_strindex(t, static_cast<uint32_t>(cap));
}

void elf_writesymtab(FILE* f, SymTabList* l)
{
    if (l->raw)
        fwritex(f, l->raw, size_t(l->count) * l->entsize);
}

// ---------------------------------------------------------------- output layout

bool elf_phdr_valid(Phdr* p) { return (p->flags & PHDR_USED) && p->start != -1 && p->lma != -1; }

bool elf_sec_in_phdr(LinkedSection* ls, Phdr* p)
{
    // a note segment may show a section the loader does not map
    if (!(ls->flags & SF_ALLOC))
        return p->type == PT_NOTE && p->lma != -1 && ls->copybase >= static_cast<uint32_t>(p->lma) &&
               ls->copybase + ls->size <= static_cast<uint32_t>(p->file_end) && p->mem_end == p->lma;
    // the thread-local template holds its own sections only, and thread-
    // local bss lies in no other segment (other sections take its
    // addresses)
    if ((p->type == PT_TLS) != ((ls->flags & SF_TLS) != 0) &&
        (p->type == PT_TLS || (ls->flags & SF_UNINITIALIZED)))
        return false;
    uint32_t lma = static_cast<uint32_t>(p->lma);
    uint32_t end = static_cast<uint32_t>(p->mem_end);
    return ls->copybase >= lma && static_cast<uint32_t>(ls->copybase + ls->size) <= end;
}

static bool is_nobits(LinkedSection* ls) { return ls->type == ST_BSS || (ls->flags & SF_UNINITIALIZED); }

void elf_initoutput(GlobalVars* gv, uint32_t first_offset, int8_t endianness)
{
    elf_file_hdr_gap = 0;
    elf_endianess = endianness;
    elfoffset = first_offset;
    segments_placed = false;
    fileorder.clear();
    if (!gv->phdrlist) {
        Phdr* p = newrec<Phdr>();
        p->type = PT_LOAD;
        p->flags = PHDR_USED | PF_R | PF_W | PF_X;
        p->start = 0;
        p->lma = 0;
        p->file_end = 0xffffffff;
        p->mem_end = 0xffffffff;
        p->alignment = 0;
        p->name = nullptr;
        gv->phdrlist = p;
        p->offset = static_cast<uint32_t>(dest_fmt(gv)->headersize(gv));
    }
    initlist(&shdrlist);
    elfshdridx = 0;
    // A run writes one file: start with fresh section-name and symbol tables.
    elf_resetstrlist(&elfshstrlist);
    elf_resetstrlist(&elfstringlist);
    elfsymlist.ready = false;
    elfsymtabidx = elf_addshdrstr(".symtab");
    elfstrtabidx = elf_addshdrstr(".strtab");
    elfshstrtabidx = elf_addshdrstr(".shstrtab");
}

int elf_numsegments(GlobalVars* gv)
{
    int n = 0;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        if (p->flags & PHDR_USED)
            n++;
    return n;
}

static uint32_t segmask(uint8_t alignment) { return alignment >= 32 ? 0xffffffffu : (1u << alignment) - 1; }

static uint16_t prot2pf(uint8_t prot)
{
    return ((prot & SP_READ) ? PF_R : 0) | ((prot & SP_WRITE) ? PF_W : 0) | ((prot & SP_EXEC) ? PF_X : 0);
}

int elf_segmentcheck(GlobalVars* gv, uint32_t ehdr_size)
{
    uint32_t hdrsize = static_cast<uint32_t>(dest_fmt(gv)->headersize(gv));
    segments_placed = true;
    if (!gv->phdrlist)
        return 0;
    // FLAGS(...) of a PHDRS entry are its permissions as given, whatever its
    // sections need (as in GNU ld); the others get those of their sections.
    std::vector<std::pair<Phdr*, uint16_t>> given;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        if ((p->flags & PHDR_FLAGS_GIVEN) && p->name && p->name[0] != ' ')
            given.emplace_back(p, p->flags & (PF_R | PF_W | PF_X));
    // quarn's own segments go in the order loaders and readers expect: the
    // program headers and the interpreter in front of the PT_LOAD segments,
    // the other segments behind them, then the properties, the stack and the
    // relro part, as GNU ld orders them. Segments a script declared stay in
    // its order.
    bool own = true;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        own &= p->name && p->name[0] == ' ';
    if (own) {
        auto rank = [](const Phdr* p) {
            return p->type == PT_PHDR ? 0 : p->type == PT_INTERP ? 1 : p->type == PT_LOAD ? 2 : p->type == PT_GNU_PROPERTY ? 4 : p->type == PT_GNU_STACK ? 5 : p->type == PT_GNU_RELRO ? 6 : 3;
        };
        std::vector<Phdr*> order;
        for (Phdr* p = gv->phdrlist; p; p = p->next)
            order.push_back(p);
        std::stable_sort(order.begin(), order.end(), [&](Phdr* a, Phdr* b) { return rank(a) < rank(b); });
        for (size_t i = 0; i < order.size(); i++)
            order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
        gv->phdrlist = order[0];
    }
    Phdr* phdrseg = nullptr;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        if (p->type == PT_PHDR && (p->flags & PHDR_USED)) {
            phdrseg = p;
            break;
        }

    Phdr* firstload = nullptr;
    uint32_t offset = 0, rem = 0;
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (p->type != PT_LOAD || !elf_phdr_valid(p))
            continue;
        uint32_t mask = segmask(p->alignment);
        p->flags = (p->flags & ~(0x000f | PHDR_NESTED)) | PF_R;
        // A segment of a script that lies within the image of an earlier
        // one (both from the headers on) shares its bytes in the file.
        Phdr* outer = nullptr;
        for (Phdr* q = gv->phdrlist; firstload && q != p; q = q->next)
            if (q->type == PT_LOAD && elf_phdr_valid(q) && !(q->flags & PHDR_NESTED) && q->lma <= p->lma &&
                p->mem_end <= q->mem_end && p->file_end <= q->file_end)
                outer = q;
        if (outer) {
            // One that asks for the headers too reaches down to them, as in
            // GNU ld (both segments of `text PT_LOAD FILEHDR PHDRS; data
            // PT_LOAD FILEHDR PHDRS;` begin with the headers).
            if ((p->flags & (PHDR_PHDRS | PHDR_FILEHDR)) && (outer->flags & PHDR_FILEHDR) && outer->lma < p->lma) {
                int64_t down = p->lma - outer->lma;
                p->lma = outer->lma;
                p->start -= down;
            }
            p->flags = (p->flags & ~(PHDR_PHDRS | PHDR_FILEHDR)) | PHDR_NESTED;
            for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
                if (elf_sec_in_phdr(ls, p) && ls->size)
                    p->flags |= prot2pf(ls->protection);
            p->offset = outer->offset + static_cast<uint32_t>(p->lma - outer->lma);
            continue;
        }
        if (!firstload) {
            firstload = p;
            // A Linux program maps the headers in its first segment when
            // they fit in front of its first section on that page, or, when
            // the script asked for SIZEOF_HEADERS, on the page before it
            // (as GNU ld does).
            bool hdrs_fit = (dest_fmt(gv)->flags & TFF_GNUSTACK) && p->name && p->name[0] == ' ' &&
                            ((static_cast<uint32_t>(p->lma) & mask) >= hdrsize || gv->sizeof_headers_used) &&
                            p->lma >= hdrsize;
            if (phdrseg || hdrs_fit || (p->flags & PHDR_FILEHDR)) {
                p->flags |= PHDR_PHDRS | PHDR_FILEHDR;
                uint32_t lma = static_cast<uint32_t>(p->lma);
                uint32_t aligned = (lma - hdrsize) & ~mask;
                uint32_t delta = lma - aligned;
                elf_file_hdr_gap = delta - hdrsize;
                p->lma -= delta;
                if (p->start != 0)
                    p->start -= delta;
                // The segment now reaches down to the headers and may take in
                // sections that lie between them and its first one (those of
                // another segment of the script).
                for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
                    if (ls->size && elf_sec_in_phdr(ls, p) && ls->copybase < lma &&
                        ls->copybase >= static_cast<uint32_t>(p->lma) + hdrsize)
                        lma = ls->copybase;
                elf_file_hdr_gap = lma - (static_cast<uint32_t>(p->lma) + hdrsize);
                offset = 0;
                rem = 0;
            } else {
                p->flags &= ~(PHDR_PHDRS | PHDR_FILEHDR);
                offset = hdrsize;
                rem = hdrsize & mask;
            }
        } else {
            // The headers are in the file once, in the first PT_LOAD.
            p->flags &= ~(PHDR_PHDRS | PHDR_FILEHDR);
            rem = offset & mask;
        }

        LinkedSection *prev = nullptr, *lastinit = nullptr, *runfirst = nullptr, *firstsec = nullptr,
                      *previnit = nullptr;
        uint32_t memend = static_cast<uint32_t>(p->lma);
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
            if (!elf_sec_in_phdr(ls, p) || ls->size == 0)
                continue;
            // thread-local bss has no place in the loaded image
            if (p->type != PT_TLS && (ls->flags & SF_TLS) && (ls->flags & SF_UNINITIALIZED))
                continue;
            if (!firstsec)
                firstsec = ls;
            p->flags |= prot2pf(ls->protection);
            if (ls->alignment > p->alignment)
                p->alignment = ls->alignment;
            if (ls->copybase + ls->size > memend)
                memend = ls->copybase + ls->size;
            if (ls->flags & SF_UNINITIALIZED) {
                if (!runfirst) {
                    runfirst = ls;
                    previnit = prev;
                }
                prev = ls;
                if (!lastinit)
                    lastinit = ls;
                continue;
            }
            if (runfirst) {
                // Uninitialized sections between initialized ones must take
                // file space: they become zero-filled data, and the
                // alignment gaps in front of them and between them take file
                // space too.
                LinkedSection* before = reinterpret_cast<LinkedSection*>(ls->n.pred);
                LinkedSection* last = previnit;
                for (node* n = &runfirst->n; n != &ls->n; n = n->next) {
                    LinkedSection* s = reinterpret_cast<LinkedSection*>(n);
                    s->flags &= ~SF_UNINITIALIZED;
                    if (s->type == ST_BSS)
                        s->type = ST_DATA;
                    s->filesize = s->size; // written as zeros: no data needed
                    if (!elf_sec_in_phdr(s, p) || s->size == 0)
                        continue;
                    if (last && s->copybase >= last->copybase + last->filesize)
                        last->gapsize = s->copybase - (last->copybase + last->filesize);
                    last = s;
                }
                error(82, check_name(p->name), runfirst->name, before->name);
                runfirst = nullptr;
            }
            if (prev) {
                uint32_t end = prev->copybase + prev->filesize;
                if (ls->copybase >= end)
                    prev->gapsize = ls->copybase - end;
                else if (ls->copybase != 0)
                    fatal(98, dest_fmt(gv)->name, prev->name, ls->name);
            }
            prev = ls;
            lastinit = ls;
        }
        if (!p->name) {
            // The default segment covers the whole address space; it ends
            // where its last section ends.
            p->mem_end = memend;
            p->file_end = lastinit ? lastinit->copybase + lastinit->filesize : p->lma;
        }
        // The segment's file image starts with its first section that has a
        // size. An empty section before it (an output section that received
        // nothing) may have started the segment at a lower address: the
        // contents must still lie at offsets congruent to their addresses.
        if (firstsec && p->name) {
            uint32_t base = static_cast<uint32_t>(p->lma);
            if (p->flags & PHDR_FILEHDR)
                base += elf_file_hdr_gap + hdrsize;
            if (firstsec->copybase > base) {
                uint32_t skip = firstsec->copybase - base;
                if (p->flags & PHDR_FILEHDR) {
                    elf_file_hdr_gap += skip;
                } else {
                    p->lma += skip;
                    if (p->start != 0)
                        p->start += skip;
                }
            }
        }
        int64_t gap = static_cast<int64_t>(static_cast<uint32_t>(p->lma) & mask) - rem;
        if (gap < 0)
            gap += static_cast<int64_t>(mask) + 1;
        p->offset_gap = static_cast<uint32_t>(gap);
        if (lastinit)
            p->file_end = lastinit->copybase + lastinit->filesize;
        else if (p->file_end < p->lma || p->file_end > p->mem_end)
            p->file_end = p->lma;
        p->offset = offset + p->offset_gap;
        offset += p->offset_gap + static_cast<uint32_t>(p->file_end - p->lma);
    }

    if (firstload && phdrseg) {
        phdrseg->offset = ehdr_size;
        phdrseg->flags = (phdrseg->flags & ~0x000f) | PF_R; // the table is only read
        phdrseg->start = phdrseg->lma = firstload->lma + ehdr_size;
        phdrseg->file_end = phdrseg->mem_end = firstload->lma + hdrsize;
    }

    int count = 0;
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (!elf_phdr_valid(p))
            continue;
        count++;
        if (p->type == PT_NULL || p->type == PT_LOAD || p->type == PT_PHDR || p->type == PT_GNU_STACK)
            continue;
        // The thread-local template is only read (each thread's copy is
        // written), and its image ends with its last initialized data; the
        // part made read-only after relocation is only read too.
        bool tls = p->type == PT_TLS;
        bool ro = tls || p->type == PT_GNU_RELRO;
        uint16_t pf = ro ? PF_R : 0;
        LinkedSection* last = nullptr;
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
            if (elf_sec_in_phdr(ls, p) && ls->size) {
                if (!ro)
                    pf |= prot2pf(ls->protection);
                if (!tls || !is_nobits(ls))
                    last = ls;
            }
        p->flags = (p->flags & ~0x000f) | pf;
        p->file_end = last ? last->copybase + last->filesize : p->lma;
    }
    for (auto [p, pf] : given)
        p->flags = static_cast<uint16_t>((p->flags & ~0x000f) | pf);
    return count;
}

void elf_makeshdrs(GlobalVars* gv, sec2shdr_fn sec2shdr)
{
    secsyms = elfsymlist.count - elfshdridx;
    fileorder.clear();
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        ls->index = 0;

    auto place = [&](LinkedSection* ls, Phdr* seg) {
        bool nobits = is_nobits(ls);
        uint32_t flags = (seg || (ls->flags & (SF_TLS | SF_ALLOC)) == (SF_TLS | SF_ALLOC) ? SHF_ALLOC : 0) |
                         ((ls->flags & SF_TLS) ? SHF_TLS : 0) |
                         ((ls->protection & SP_EXEC) ? SHF_EXECINSTR : 0) |
                         ((ls->protection & SP_WRITE) ? SHF_WRITE : 0);
        ls->index = static_cast<int32_t>(elfshdridx);
        // thread-local bss lies, as far as its header says, where the
        // thread-local template would continue in the file
        uint32_t offset_here = elfoffset;
        if (nobits && (ls->flags & SF_TLS))
            for (Phdr* q = gv->phdrlist; q; q = q->next)
                if ((q->flags & PHDR_USED) && q->type == PT_TLS && ls->copybase >= q->lma)
                    elfoffset = static_cast<uint32_t>(q->offset + (ls->copybase - q->lma));
        sec2shdr(ls, nobits, flags);
        elfoffset = offset_here;
        if (seg || !(ls->flags & SF_ALLOC))
            for (Phdr* q = gv->phdrlist; q; q = q->next)
                if ((q->flags & PHDR_USED) && q->type != PT_LOAD && q->type != PT_GNU_STACK &&
                    q->lma == ls->copybase && (seg || elf_sec_in_phdr(ls, q)))
                    q->offset = elfoffset;
        if (seg && segments_placed)
            elfoffset += ls->filesize + ls->gapsize;
        else if (!nobits)
            elfoffset += ls->size;
        fileorder.push_back({ls, seg, nobits});
        elf_addsym(&elfsymlist, "", ls->base, 0, STB_LOCAL, STT_SECTION, static_cast<uint16_t>(ls->index));
    };

    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (p->type != PT_LOAD || !elf_phdr_valid(p) || (p->flags & PHDR_NESTED))
            continue;
        elfoffset += p->offset_gap;
        if (segments_placed) {
            uint32_t expected = p->offset;
            if ((p->flags & (PHDR_PHDRS | PHDR_FILEHDR)) == (PHDR_PHDRS | PHDR_FILEHDR)) {
                expected += elf_file_hdr_gap + static_cast<uint32_t>(dest_fmt(gv)->headersize(gv));
                elfoffset += elf_file_hdr_gap;
            }
            // Segments of a script whose sections lie out of address
            // order, or overlap, leave no offset that fits both.
            if (expected != elfoffset)
                fatal(189, check_name(p->name), static_cast<unsigned long>(expected),
                      static_cast<unsigned long>(elfoffset));
        }
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
            if (ls->index == 0 && elf_sec_in_phdr(ls, p))
                place(ls, p);
    }
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if (ls->index == 0)
            place(ls, nullptr);
}

static void write_contents(FILE* f, LinkedSection* ls, uint32_t n)
{
    uint32_t have = n < ls->size ? n : ls->size;
    fwrite_contents(f, ls, 0, have);
    fwritegap(f, static_cast<long>(n - have));
}

void elf_writesegments(GlobalVars* gv, FILE* f)
{
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (p->type != PT_LOAD || !elf_phdr_valid(p) || (p->flags & PHDR_NESTED))
            continue;
        fwritegap(f, p->offset_gap);
        for (const FilePiece& fp : fileorder)
            if (fp.segment == p) {
                write_contents(f, fp.ls, fp.ls->filesize);
                fwritegap(f, fp.ls->gapsize);
            }
    }
    // Sections outside the segments: non-allocated ones, and allocated ones
    // no segment covers, in the order their headers were made.
    for (const FilePiece& fp : fileorder)
        if (!fp.segment && !fp.nobits)
            write_contents(f, fp.ls, fp.ls->size);
}

void elf_writesections(GlobalVars* gv, FILE* f)
{
    for (const FilePiece& fp : fileorder)
        if (!fp.nobits)
            write_contents(f, fp.ls, fp.ls->size);
}

void elf_ident(uint8_t* b, bool be, uint8_t cls, uint16_t e_type, uint16_t e_machine)
{
    memcpy(b, ELFid, 4);
    b[EI_CLASS] = cls;
    b[EI_DATA] = be ? ELFDATA2MSB : ELFDATA2LSB;
    b[EI_VERSION] = 1;
    memset(b + 7, 0, 9);
    b[EI_OSABI] = gnu_osabi ? ELFOSABI_GNU : 0;
    write16(be, b + 16, e_type);
    write16(be, b + 18, e_machine);
    write32(be, b + 20, EV_CURRENT);
}

// ---------------------------------------------------------------- relocation tables

RelocList* elf_newreloclist(uint32_t allocsize, uint32_t entsize, initreloc_fn initreloc)
{
    RelocList* l = newrec<RelocList>();
    initlist(&l->entries);
    l->allocsize = allocsize;
    l->entsize = entsize;
    l->initreloc = initreloc;
    return l;
}

void elf_addrelocnode(RelocList* l, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type, bool be)
{
    RelocNode* rn = newrec<RelocNode>();
    rn->entry = static_cast<uint8_t*>(alloczero(l->allocsize));
    l->initreloc(rn->entry, r_offset, addend, symidx, type, be);
    addtail(&l->entries, &rn->n);
}

// The entry of the local symbol that the machine writes a section-relative
// relocation of a relocatable output against (TargetState::reloc_symbol),
// with its addend in `addend`; 0 to use the section's symbol, also when
// that local symbol is not written (-x, -s).
static uint32_t local_symidx(GlobalVars* gv, const Reloc* r, int64_t* addend)
{
    const TargetState* ts = gv->target_state;
    if (!gv->dest_object || !ts || !ts->reloc_symbol)
        return 0;
    int64_t a = *addend;
    const Symbol* sym = ts->reloc_symbol(gv, r, &a);
    if (!sym || sym->type != SYM_RELOC || !sym->relsect || !sym->relsect->lnksec)
        return 0;
    const uint32_t i = elf_findlocalidx(&elfsymlist, sym->name, static_cast<uint16_t>(sym->relsect->lnksec->index),
                                        sym->value);
    if (i)
        *addend = a;
    return i;
}

uint32_t elf_addrela(GlobalVars* gv, LinkedSection* lnksec, Reloc* reloc, bool be, RelocList* l, quarn2elf conv)
{
    if (reloc->flags & RELF_INTERNAL)
        return 0;
    uint32_t symidx;
    int64_t addend = reloc->addend;
    if (reloc->xrefname) {
        symidx = ext_symidx(&elfsymlist, reloc->xrefname, reloc->flags & RELF_WEAK);
    } else if (reloc->relocsect.lnk) {
        symidx = local_symidx(gv, reloc, &addend);
        if (!symidx)
            symidx = secsyms + static_cast<uint32_t>(reloc->relocsect.lnk->index);
    } else {
        if (reloc->flags & (RELF_PLT | RELF_DYN))
            ierror("elf_addrela(): Reloc type %d (%s) at %s+0x%lx (addend 0x%llx) is missing a relocsect.lnk",
                   reloc->rtype, reloc_name(reloc->rtype), lnksec->name, static_cast<unsigned long>(reloc->offset),
                   static_cast<unsigned long long>(reloc->addend));
        return 0;
    }
    uint32_t type = conv(gv, reloc);
    const RelocInsert* ri = reloc->insert;
    if (!ri)
        ierror("elf_addrela(): Reloc without insert-field");
    if (type == 0 && reloc->rtype != R_NONE) // type 0 is the none type of every ELF machine
        error(32, dest_fmt(gv)->name, reloc_name(reloc->rtype), ri->bpos, ri->bsiz,
              static_cast<unsigned long long>(ri->mask), lnksec->name, reloc->offset);
    elf_addrelocnode(l, static_cast<uint64_t>(lnksec->base) + reloc->offset, addend, symidx, type, be);
    if (reloc->offset < held_size(lnksec)) {
        // RELA tables carry the addend themselves; REL tables keep it in
        // the field, which must then be able to hold it.
        int64_t v = gv->reloctab_format == RTAB_ADDEND ? 0 : addend;
        FixupPlace place{gv->dest_name, lnksec->name, reloc->offset,
                         reloc->xrefname ? reloc->xrefname : check_name(reloc->relocsect.lnk->name),
                         held_size(lnksec) - reloc->offset, false};
        if (!reloc_fixup_value(gv, reloc, lnksec->data + reloc->offset, &v, place))
            return l->entsize;
        if (writesection(gv, lnksec->data + reloc->offset, reloc, v) != 0)
            error(35, gv->dest_name, lnksec->name, reloc->offset, static_cast<unsigned long long>(v),
                  reloc_name(reloc->rtype), ri->bpos, ri->bsiz, static_cast<unsigned long long>(ri->mask));
    }
    return l->entsize;
}

void elf_writerelocs(FILE* f, RelocList* l)
{
    while (node* n = remhead(&l->entries))
        fwritex(f, reinterpret_cast<RelocNode*>(n)->entry, l->entsize);
}

// ---------------------------------------------------------------- .eh_frame_hdr

// The unwinder finds the frame description of an address by a binary search
// in .eh_frame_hdr: a version byte, the encodings of the three fields that
// follow, the address of .eh_frame, the number of descriptions (FDEs) and
// their table of (initial location, FDE address) pairs, sorted by location,
// both relative to .eh_frame_hdr. quarn makes the section for every program
// and shared object with unwinding tables whose layout has an output
// section .eh_frame_hdr, as GNU ld does with --eh-frame-hdr (which GCC
// always passes).

namespace {

enum : uint8_t {
    DW_EH_PE_absptr = 0x00,
    DW_EH_PE_uleb128 = 0x01,
    DW_EH_PE_udata2 = 0x02,
    DW_EH_PE_udata4 = 0x03,
    DW_EH_PE_udata8 = 0x04,
    DW_EH_PE_sleb128 = 0x09,
    DW_EH_PE_sdata2 = 0x0a,
    DW_EH_PE_sdata4 = 0x0b,
    DW_EH_PE_sdata8 = 0x0c,
    DW_EH_PE_pcrel = 0x10,
    DW_EH_PE_datarel = 0x30,
    DW_EH_PE_aligned = 0x50,
    DW_EH_PE_indirect = 0x80,
    DW_EH_PE_omit = 0xff,
};

constexpr uint32_t EH_HDR_SIZE = 12; // version, 3 encodings, eh_frame_ptr, fde_count
constexpr uint32_t EH_ENTRY_SIZE = 8;

// One frame description: where it lies and where its initial location is,
// in what encoding.
struct EhFde {
    uint32_t fde;
    uint32_t loc;
    uint8_t enc;
};

// Bytes of a fixed-size pointer encoding; 0 for the variable and unknown ones.
uint32_t eh_ptr_size(uint8_t enc)
{
    switch (enc & 0x0f) {
    case DW_EH_PE_absptr: return 4;
    case DW_EH_PE_udata2: case DW_EH_PE_sdata2: return 2;
    case DW_EH_PE_udata4: case DW_EH_PE_sdata4: return 4;
    case DW_EH_PE_udata8: case DW_EH_PE_sdata8: return 8;
    default: return 0;
    }
}

// A reader that never leaves [data, data + size).
struct EhReader {
    const uint8_t* d;
    uint32_t size;
    uint32_t pos;
    bool ok = true;

    bool need(uint32_t n)
    {
        if (!ok || n > size - pos) {
            ok = false;
            return false;
        }
        return true;
    }
    uint8_t byte()
    {
        if (!need(1))
            return 0;
        return d[pos++];
    }
    void skip(uint32_t n)
    {
        if (need(n))
            pos += n;
    }
    void leb()
    {
        for (int i = 0; ok && i < 10; i++)
            if (!(byte() & 0x80))
                return;
        ok = false;
    }
    uint64_t uleb()
    {
        uint64_t v = 0;
        for (int shift = 0; ok && shift < 64; shift += 7) {
            uint8_t b = byte();
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
};

// The FDE pointer encoding of the CIE at `off`, or -1 (with `why`) when the
// CIE is damaged or uses what quarn cannot read.
int eh_cie_encoding(const uint8_t* d, uint32_t size, bool be, uint32_t off, const char** why)
{
    EhReader r{d, size, off};
    if (!r.need(8)) {
        *why = "CIE outside the section";
        return -1;
    }
    uint32_t len = read32(be, d + off);
    if (len < 4 || len > size - off - 4 || read32(be, d + off + 4) != 0) {
        *why = "no CIE where an FDE points";
        return -1;
    }
    r.size = off + 4 + len; // the CIE's own bytes
    r.pos = off + 8;
    uint8_t version = r.byte();
    if (version != 1 && version != 3) {
        *why = "unknown CIE version";
        return -1;
    }
    const char* aug = reinterpret_cast<const char*>(d + r.pos);
    uint32_t auglen = 0;
    while (r.byte())
        auglen++;
    if (!r.ok) {
        *why = "unterminated augmentation string";
        return -1;
    }
    if (auglen >= 2 && aug[0] == 'e' && aug[1] == 'h')
        r.skip(4);
    r.leb(); // code alignment
    r.leb(); // data alignment
    if (version == 1)
        r.byte();
    else
        r.leb(); // return address register
    int enc = DW_EH_PE_absptr;
    if (auglen && aug[0] == 'z') {
        r.uleb(); // length of the augmentation data
        for (uint32_t i = 1; i < auglen && r.ok; i++) {
            switch (aug[i]) {
            case 'R':
                enc = r.byte();
                break;
            case 'L':
                r.byte();
                break;
            case 'P': {
                uint8_t penc = r.byte();
                uint32_t n = eh_ptr_size(penc);
                if (!n || (penc & 0x70) == DW_EH_PE_aligned) {
                    *why = "personality pointer in an encoding quarn cannot read";
                    return -1;
                }
                r.skip(n);
                break;
            }
            case 'S':
            case 'B':
                break;
            default:
                i = auglen; // the rest is not needed for the FDE encoding
            }
        }
    }
    if (!r.ok) {
        *why = "CIE shorter than its contents";
        return -1;
    }
    if (enc == DW_EH_PE_omit || !eh_ptr_size(static_cast<uint8_t>(enc)) ||
        ((enc & 0x70) != 0 && (enc & 0x70) != DW_EH_PE_pcrel) || (enc & DW_EH_PE_indirect)) {
        *why = "FDE addresses in an encoding quarn cannot read";
        return -1;
    }
    return enc;
}

// The frame descriptions of one .eh_frame (an input section or the output
// section); false with the offset and reason of the first damage.
bool eh_frame_fdes(const uint8_t* d, uint32_t size, bool be, std::vector<EhFde>* fdes, uint32_t* bad,
                   const char** why)
{
    std::unordered_map<uint32_t, int> cies;
    uint32_t off = 0;
    while (off < size) {
        *bad = off;
        if (size - off < 4) {
            *why = "record header cut off";
            return false;
        }
        uint32_t len = read32(be, d + off);
        if (len == 0) { // a terminator, or padding between input sections
            off += 4;
            continue;
        }
        if (len == 0xffffffff) {
            *why = "64-bit record in a 32-bit file";
            return false;
        }
        if (len < 4 || len > size - off - 4) {
            *why = "record longer than the section";
            return false;
        }
        uint32_t id = read32(be, d + off + 4);
        if (id != 0) {
            if (id > off + 4) {
                *why = "FDE points in front of the section";
                return false;
            }
            uint32_t cie = off + 4 - id;
            auto c = cies.find(cie);
            int enc = c != cies.end() ? c->second : eh_cie_encoding(d, size, be, cie, why);
            if (enc < 0)
                return false;
            cies[cie] = enc;
            if (eh_ptr_size(static_cast<uint8_t>(enc)) > len - 4) {
                *why = "FDE shorter than its initial location";
                return false;
            }
            fdes->push_back({off, off + 8, static_cast<uint8_t>(enc)});
        }
        off += 4 + len;
    }
    return true;
}

// The value of the pointer at `pos` of the output .eh_frame at `addr`.
uint64_t eh_read_ptr(const uint8_t* d, uint32_t pos, uint8_t enc, bool be, uint32_t addr)
{
    uint64_t v = 0;
    switch (enc & 0x0f) {
    case DW_EH_PE_udata2: v = read16(be, d + pos); break;
    case DW_EH_PE_sdata2: v = static_cast<uint64_t>(static_cast<int16_t>(read16(be, d + pos))); break;
    case DW_EH_PE_absptr:
    case DW_EH_PE_udata4: v = read32(be, d + pos); break;
    case DW_EH_PE_sdata4: v = static_cast<uint64_t>(static_cast<int32_t>(read32(be, d + pos))); break;
    default: v = read64(be, d + pos); break;
    }
    if ((enc & 0x70) == DW_EH_PE_pcrel)
        v += addr + pos;
    return v & 0xffffffffu;
}

} // namespace

void elf_make_eh_frame_hdr(GlobalVars* gv)
{
    // Made where the layout has a place for it (the built-in one has; a -T
    // script that names no .eh_frame_hdr gets none, as from GNU ld without
    // --eh-frame-hdr).
    bool wanted = false;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        wanted |= !strcmp(ls->name, ".eh_frame_hdr");
    if (!wanted)
        return;
    bool be = dest_fmt(gv)->endianness == 1;
    uint32_t count = 0;
    bool any = false;
    std::vector<EhFde> fdes;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ)
            continue;
        for (Section* sec : each<Section>(obj->sections)) {
            if (strcmp(sec->name, ".eh_frame") || !sec->size || !(sec->flags & SF_ALLOC))
                continue;
            if (!sec->data) {
                error(145, getobjname(obj), 0u, "no contents");
                return;
            }
            uint32_t bad;
            const char* why;
            fdes.clear();
            if (!eh_frame_fdes(sec->data, sec->size, be, &fdes, &bad, &why)) {
                error(145, getobjname(obj), bad, why);
                return;
            }
            any = true;
            count += static_cast<uint32_t>(fdes.size());
        }
    }
    if (!any)
        return;
    ObjectUnit* obj = art_objunit(gv, ".eh_frame_hdr", nullptr, 0);
    obj->flags |= OUF_LINKED;
    addtail(&gv->selobjects, &obj->n);
    uint32_t size = EH_HDR_SIZE + EH_ENTRY_SIZE * count;
    add_section(obj, ".eh_frame_hdr", static_cast<uint8_t*>(alloczero(size)), size, ST_DATA, SF_ALLOC, SP_READ, 2,
                false);
}

void elf_fill_eh_frame_hdr(GlobalVars* gv)
{
    LinkedSection *hdr = nullptr, *eh = nullptr;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (!hdr && !strcmp(ls->name, ".eh_frame_hdr"))
            hdr = ls;
        if (!eh && !strcmp(ls->name, ".eh_frame"))
            eh = ls;
    }
    // (only the held bytes are filled in: a script may have made room behind
    // the contents)
    if (!hdr || held_size(hdr) < EH_HDR_SIZE || !(hdr->flags & SF_ALLOC))
        return;
    bool be = elf_endianess == 1;
    uint8_t* h = hdr->data;
    h[0] = 1;
    h[1] = DW_EH_PE_pcrel | DW_EH_PE_sdata4;
    h[2] = DW_EH_PE_omit; // no table unless it is complete
    h[3] = DW_EH_PE_omit;
    if (!eh || !eh->data)
        return;
    write32(be, h + 4, eh->base - (hdr->base + 4));
    std::vector<EhFde> fdes;
    uint32_t bad;
    const char* why;
    if (!eh_frame_fdes(eh->data, held_size(eh), be, &fdes, &bad, &why)) {
        error(145, "output", bad, why);
        return;
    }
    uint32_t room = (held_size(hdr) - EH_HDR_SIZE) / EH_ENTRY_SIZE;
    if (fdes.size() > room)
        return; // more descriptions than the joined inputs had: the unwinder searches .eh_frame itself
    std::vector<std::pair<uint32_t, uint32_t>> table;
    table.reserve(fdes.size());
    for (const EhFde& f : fdes)
        table.emplace_back(static_cast<uint32_t>(eh_read_ptr(eh->data, f.loc, f.enc, be, eh->base)),
                           eh->base + f.fde);
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    h[2] = DW_EH_PE_udata4;
    h[3] = DW_EH_PE_datarel | DW_EH_PE_sdata4;
    write32(be, h + 8, static_cast<uint32_t>(table.size()));
    uint8_t* e = h + EH_HDR_SIZE;
    for (const auto& [loc, fde] : table) {
        write32(be, e, loc - hdr->base);
        write32(be, e + 4, fde - hdr->base);
        e += EH_ENTRY_SIZE;
    }
}

// ================================================================ build-id note

Section* elf_build_id_note;

void elf_make_build_id(GlobalVars* gv)
{
    elf_build_id_note = nullptr;
    uint32_t desc = 0;
    switch (gv->build_id) {
    case BUILDID_SHA1: desc = 20; break;
    case BUILDID_MD5:
    case BUILDID_UUID: desc = 16; break;
    case BUILDID_HEX: desc = gv->build_id_hex_len; break;
    default: return;
    }
    bool be = dest_fmt(gv)->endianness == 1;
    uint32_t size = 16 + ((desc + 3) & ~3u);
    uint8_t* d = static_cast<uint8_t*>(alloczero(size));
    write32(be, d, 4); // "GNU" and its NUL
    write32(be, d + 4, desc);
    write32(be, d + 8, NT_GNU_BUILD_ID);
    memcpy(d + 12, "GNU", 4);
    if (gv->build_id == BUILDID_HEX)
        memcpy(d + 16, gv->build_id_hex, desc);
    ObjectUnit* obj = art_objunit(gv, ".note.gnu.build-id", nullptr, 0);
    obj->flags |= OUF_LINKED;
    addtail(&gv->selobjects, &obj->n);
    elf_build_id_note =
        add_section(obj, ".note.gnu.build-id", d, size, ST_DATA, SF_ALLOC, SP_READ, 2, false);
}

// ================================================================ x86 property notes

// Every x86 object says in its .note.gnu.property (one note of type
// NT_GNU_PROPERTY_TYPE_0, owner "GNU") what it needs and what it is fit
// for, as properties: pr_type, pr_datasz and the data padded to the word.
// The program's note merges them as GNU ld does: a property in the AND
// ranges (the features all of the code supports, such as IBT and SHSTK)
// stays only where every object has it, with the AND of the values; one in
// the OR ranges (the ISA levels any of the code needs) stays where any
// object has it, with the OR; the x86 OR-AND range keeps the OR where all
// have it. A property whose merged value is 0 is left out. An object whose
// note is damaged or names a type outside these ranges leaves the notes as
// they are.
Section* elf_property_note;

namespace {

constexpr uint32_t NT_GNU_PROPERTY_TYPE_0 = 5;

enum class Merge { AND, OR, OR_AND, UNKNOWN };

Merge property_merge(uint32_t type)
{
    if (type >= 0xb0000000 && type <= 0xb0007fff)
        return Merge::AND; // GNU_PROPERTY_UINT32_AND
    if (type >= 0xb0008000 && type <= 0xb000ffff)
        return Merge::OR; // GNU_PROPERTY_UINT32_OR (GNU_PROPERTY_1_NEEDED)
    if (type >= 0xc0000002 && type <= 0xc0007fff)
        return Merge::AND; // GNU_PROPERTY_X86_UINT32_AND (X86_FEATURE_1_AND)
    if (type >= 0xc0008000 && type <= 0xc000ffff)
        return Merge::OR; // GNU_PROPERTY_X86_UINT32_OR (X86_ISA_1_NEEDED)
    if (type >= 0xc0010000 && type <= 0xc0017fff)
        return Merge::OR_AND; // GNU_PROPERTY_X86_UINT32_OR_AND (X86_FEATURE_2_USED)
    return Merge::UNKNOWN;
}

// The properties of one note section, or false when it cannot be merged.
bool read_properties(const Section* sec, bool be, uint32_t word, std::map<uint32_t, uint32_t>& props)
{
    const uint8_t* d = sec->data;
    uint64_t size = sec->size, at = 0;
    if (!d && size)
        return false;
    while (at < size) {
        if (size - at < 16)
            return false;
        uint32_t namesz = read32(be, d + at), descsz = read32(be, d + at + 4), type = read32(be, d + at + 8);
        uint64_t desc = at + 12 + ((uint64_t(namesz) + 3) & ~uint64_t(3));
        uint64_t end = desc + ((uint64_t(descsz) + word - 1) & ~uint64_t(word - 1));
        if (namesz != 4 || memcmp(d + at + 12, "GNU", 4) || type != NT_GNU_PROPERTY_TYPE_0 || end > size)
            return false;
        for (uint64_t p = desc; p < desc + descsz;) {
            if (desc + descsz - p < 8)
                return false;
            uint32_t pr_type = read32(be, d + p), datasz = read32(be, d + p + 4);
            if (datasz != 4 || property_merge(pr_type) == Merge::UNKNOWN || desc + descsz - (p + 8) < 4)
                return false;
            props[pr_type] |= read32(be, d + p + 8);
            p += 8 + ((uint64_t(datasz) + word - 1) & ~uint64_t(word - 1));
        }
        at = end;
    }
    return true;
}

} // namespace

void elf_merge_properties(GlobalVars* gv, uint32_t word)
{
    elf_property_note = nullptr;
    bool be = dest_fmt(gv)->endianness == 1;
    std::vector<Section*> notes;
    std::map<uint32_t, uint32_t> merged;
    bool first = true, any = false;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        // the objects of the input files (not shared objects, nor what the
        // linker or the script make)
        if (!obj->lnkfile || obj->lnkfile->type == ID_SHAREDOBJ || obj->lnkfile->type == ID_ARTIFICIAL)
            continue;
        std::map<uint32_t, uint32_t> props;
        for (Section* sec : each<Section>(obj->sections))
            if ((sec->flags & SF_ALLOC) && !strcmp(sec->name, ".note.gnu.property")) {
                if (!read_properties(sec, be, word, props))
                    return;
                notes.push_back(sec);
                any = true;
            }
        if (first) {
            merged = std::move(props);
            first = false;
            continue;
        }
        for (auto it = merged.begin(); it != merged.end();) {
            auto other = props.find(it->first);
            Merge m = property_merge(it->first);
            if (other == props.end() && m != Merge::OR) {
                it = merged.erase(it);
                continue;
            }
            if (other != props.end())
                it->second = m == Merge::AND ? it->second & other->second : it->second | other->second;
            ++it;
        }
        for (const auto& [type, value] : props)
            if (property_merge(type) == Merge::OR)
                merged.emplace(type, value);
    }
    if (!any)
        return;
    std::erase_if(merged, [](const auto& p) { return p.second == 0; });
    for (Section* sec : notes)
        sec->size = 0;
    if (merged.empty())
        return;
    uint32_t entry = 8 + word; // pr_type, pr_datasz, 4 bytes of data padded to the word
    uint32_t descsz = entry * static_cast<uint32_t>(merged.size());
    uint32_t size = 16 + descsz;
    uint8_t* d = static_cast<uint8_t*>(alloczero(size));
    write32(be, d, 4);
    write32(be, d + 4, descsz);
    write32(be, d + 8, NT_GNU_PROPERTY_TYPE_0);
    memcpy(d + 12, "GNU", 4);
    uint8_t* p = d + 16;
    for (const auto& [type, value] : merged) {
        write32(be, p, type);
        write32(be, p + 4, 4);
        write32(be, p + 8, value);
        p += entry;
    }
    // the first object's note section holds the program's note
    Section* into = notes.front();
    into->data = d;
    into->size = size;
    elf_property_note = into;
}

// PT_GNU_PROPERTY covers the output section .note.gnu.property, which the
// loader reads the program's properties from; notes that were not merged
// get none (the entry keeps its room in the table as zeros).
void elf_place_property(GlobalVars* gv)
{
    if (!elf_property_note || !elf_property_note->size)
        return;
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (p->type != PT_GNU_PROPERTY || !(p->flags & PHDR_USED) || p->name[0] != ' ')
            continue;
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
            if ((ls->flags & SF_ALLOC) && ls->size && !strcmp(ls->name, ".note.gnu.property")) {
                p->start = ls->base;
                p->lma = ls->copybase;
                p->file_end = p->mem_end = int64_t(ls->copybase) + ls->size;
                p->alignment = ls->alignment;
            }
    }
}

// ================================================================ -z relro

namespace {

// The output sections of the built-in layout that the dynamic linker makes
// read-only once it has relocated the program, in their order there, with
// the input sections each takes: a name, and its names with a dot and
// more behind it; "=name" only the name itself; "name." what begins so.
// Those that match `ahead` the layout places in front of the others (of
// all modules), as .data.rel.ro takes the .data.rel.ro.local sections
// first: their alignments leave other gaps than in the modules' order.
struct RelroOutput {
    const char* name;
    const char* inputs[3];
    const char* ahead[2];
};
constexpr RelroOutput relro_outputs[] = {
    {".tdata", {".tdata", ".gnu.linkonce.td."}, {}},
    {".preinit_array", {"=.preinit_array"}, {}},
    {".init_array", {".init_array", ".ctors."}, {".init_array.", ".ctors."}},
    {".fini_array", {".fini_array", ".dtors."}, {".fini_array.", ".dtors."}},
    {".ctors", {"=.ctors"}, {}},
    {".dtors", {"=.dtors"}, {}},
    {".jcr", {"=.jcr"}, {}},
    {".data.rel.ro",
     {".data.rel.ro", ".gnu.linkonce.d.rel.ro."},
     {".data.rel.ro.local", ".gnu.linkonce.d.rel.ro.local."}},
    {".dynamic", {"=.dynamic"}, {}},
    {".got", {"=.got", "=.igot"}, {}},
    {".got.plt", {"=.got.plt", "=.igot.plt"}, {}}, // with -z now only
};

bool relro_input(const char* pattern, const char* name)
{
    if (pattern[0] == '=')
        return !strcmp(pattern + 1, name);
    size_t n = strlen(pattern);
    if (strncmp(pattern, name, n))
        return false;
    return pattern[n - 1] == '.' || !name[n] || name[n] == '.';
}

size_t relro_count(GlobalVars* gv) { return std::size(relro_outputs) - ((gv->zflags & Z_NOW) ? 0 : 1); }

// The relro output section of that name, as an index of relro_outputs.
int relro_output_of(GlobalVars* gv, const char* name)
{
    for (size_t k = 0; k < relro_count(gv); k++)
        if (!strcmp(relro_outputs[k].name, name))
            return static_cast<int>(k);
    return -1;
}

} // namespace

// -z relro in a program or shared object laid out by the built-in layout
// (a static program too, as GNU ld does: its C library protects the part
// itself, from PT_GNU_RELRO):
// the size of the relro part as the layout will place it from an address
// aligned to the largest alignment in it, so that DATA_SEGMENT_ALIGN can
// start the data segment where the part ends on a page.
void elf_measure_relro(GlobalVars* gv)
{
    gv->relro_size = gv->relro_after = 0;
    gv->relro_align = 0;
    if (!(gv->zflags & Z_RELRO) || gv->ldscript_text)
        return;
    size_t n = relro_count(gv);
    std::vector<std::vector<const Section*>> into(n), ahead(n);
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ)
            continue;
        for (Section* sec : each<Section>(obj->sections)) {
            if (!(sec->flags & SF_ALLOC) || (sec->flags & SF_UNINITIALIZED))
                continue;
            for (size_t k = 0; k < n; k++) {
                bool match = false;
                for (const char* in : relro_outputs[k].inputs)
                    match |= in && relro_input(in, sec->name);
                if (match) {
                    bool first = false;
                    for (const char* in : relro_outputs[k].ahead)
                        first |= in && relro_input(in, sec->name);
                    (first ? ahead : into)[k].push_back(sec);
                    break;
                }
            }
        }
    }
    for (size_t k = 0; k < n; k++)
        into[k].insert(into[k].begin(), ahead[k].begin(), ahead[k].end());
    // Each output section as the layout will make it: aligned to the
    // largest alignment of its inputs, which follow each other aligned.
    struct Out {
        uint64_t size;
        uint8_t align;
    };
    std::vector<Out> outs;
    uint32_t after = 0; // .got.plt, which the layout places behind DATA_SEGMENT_RELRO_END
    for (const auto& secs : into) {
        if (secs.empty())
            continue;
        Out o{0, 0};
        for (const Section* sec : secs) {
            uint64_t m = (uint64_t(1) << sec->alignment) - 1;
            o.size = ((o.size + m) & ~m) + sec->size;
            o.align = std::max(o.align, sec->alignment);
        }
        outs.push_back(o);
        if (&secs - into.data() == static_cast<long>(std::size(relro_outputs) - 1))
            after = static_cast<uint32_t>(o.size);
    }
    if (outs.empty())
        return;
    // As GNU ld: from the page boundary where the part should end, each
    // section from the last one back is put as late as its alignment lets
    // it end before the next one; the first one's distance from that
    // boundary is what DATA_SEGMENT_ALIGN leaves for the part.
    int64_t end = 0;
    for (auto o = outs.rbegin(); o != outs.rend(); ++o)
        end = (end - static_cast<int64_t>(o->size)) & ~((int64_t(1) << o->align) - 1);
    if (-end > 0x10000000)
        return;
    gv->relro_size = static_cast<uint32_t>(-end);
    gv->relro_align = outs.front().align;
    gv->relro_after = after;
}

void elf_place_relro(GlobalVars* gv)
{
    Phdr* relro = nullptr;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        if (p->type == PT_GNU_RELRO && (p->flags & PHDR_USED) && p->name[0] == ' ')
            relro = p;
    if (!relro)
        return;
    // the first run of relro output sections with contents
    LinkedSection *first = nullptr, *last = nullptr, *next = nullptr;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (!(ls->flags & SF_ALLOC) || !ls->size || (ls->ld_flags & LSF_IGNORED))
            continue;
        if ((ls->flags & SF_TLS) && (ls->flags & SF_UNINITIALIZED))
            continue; // .tbss takes no addresses
        bool ro = relro_output_of(gv, ls->name) >= 0;
        if (ro) {
            if (!first)
                first = ls;
            last = ls;
        } else if (first) {
            next = ls;
            break;
        }
    }
    if (!first)
        return;
    relro->start = first->base;
    relro->lma = first->copybase;
    // up to the page boundary DATA_SEGMENT_RELRO_END padded to, when the
    // padding is there
    uint64_t end = uint64_t(last->copybase) + last->size;
    uint64_t page = dest_fmt(gv)->page_size;
    if (page > 1 && next && next->copybase >= (end + page - 1) / page * page)
        end = (end + page - 1) / page * page;
    relro->file_end = relro->mem_end = static_cast<int64_t>(end);
    relro->alignment = 0;
}

void elf_makesections(GlobalVars* gv)
{
    elf_make_build_id(gv);
    elf_make_eh_frame_hdr(gv);
    elf_measure_relro(gv);
}

void elf_fill_build_id(GlobalVars* gv, uint8_t* file, size_t size, size_t desc_at)
{
    const Section* note = elf_build_id_note;
    if (!note)
        return;
    uint32_t desc = read32(elf_endianess == 1, note->data + 4);
    if (desc_at > size || size - desc_at < desc)
        ierror("%sthe note lies outside the file", "elf_fill_build_id(): ");
    uint8_t sum[20];
    switch (gv->build_id) {
    case BUILDID_SHA1:
        sha1_digest(file, size, sum);
        memcpy(file + desc_at, sum, 20);
        break;
    case BUILDID_MD5:
        md5_digest(file, size, sum);
        memcpy(file + desc_at, sum, 16);
        break;
    case BUILDID_UUID: {
        std::random_device rd;
        for (uint32_t k = 0; k < 16; k++)
            file[desc_at + k] = static_cast<uint8_t>(rd());
        break;
    }
    default: break; // the bytes given are in place
    }
}

// ================================================================ branch stubs

// The stub section of a group is named like the group's calling sections
// (.text.* as .text).
static const char* stub_section_name(const char* secname)
{
    return !strncmp(secname, ".text.", 6) ? ".text" : secname;
}

void ElfStubGroups::split(GlobalVars* gv, const std::vector<std::pair<Section*, int64_t>>& callers)
{
    made = true;
    std::unordered_map<const LinkedSection*, int64_t> reach; // the shortest of each output section's calls
    std::unordered_set<const Section*> calling;
    for (const auto& [sec, r] : callers) {
        if (!sec->lnksec)
            continue;
        calling.insert(sec);
        auto [it, fresh] = reach.try_emplace(sec->lnksec, r);
        if (!fresh)
            it->second = std::min(it->second, r);
    }
    std::vector<Section*> m;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        auto r = reach.find(ls);
        if (r == reach.end())
            continue;
        const int64_t span = ElfStubGroups::span(r->second);
        m.clear();
        for (Section* sec : each<Section>(ls->sections))
            m.push_back(sec);
        auto end_of = [&](size_t i) { return int64_t(m[i]->va) + m[i]->size; };
        for (size_t i = 0; i < m.size();) {
            // the members that end within the span from the first one's
            // start, then those that end within the span behind the last
            // of them, which branch back to the stubs
            const int64_t start = m[i]->va;
            size_t last = i;
            while (last + 1 < m.size() && end_of(last + 1) - start <= span)
                last++;
            size_t next = last + 1;
            while (next < m.size() && end_of(next) - end_of(last) <= span)
                next++;
            bool calls = false;
            for (size_t k = i; k < next; k++)
                if (calling.count(m[k])) {
                    group_of[m[k]] = groups.size();
                    calls = true;
                }
            if (calls)
                groups.push_back({m[last], nullptr, 0});
            i = next;
        }
    }
}

Section* ElfStubGroups::section(GlobalVars* gv, const Section* caller, uint8_t align)
{
    auto g = group_of.find(caller);
    if (g == group_of.end())
        return nullptr;
    Group& group = groups[g->second];
    if (group.sec)
        return group.sec;
    ObjectUnit* obj = art_objunit(gv, "branch stubs", nullptr, 0);
    obj->flags |= OUF_LINKED | OUF_BEHIND;
    addtail(&gv->selobjects, &obj->n);
    group.sec = add_section(obj, stub_section_name(group.last->name), nullptr, 0, ST_CODE, SF_ALLOC,
                            SP_READ | SP_EXEC, align, false);
    of_stubs[group.sec] = g->second;
    if (!gv->target_state)
        ierror("ElfStubGroups::section(): the machine keeps no state for this link");
    gv->target_state->behind[group.last].push_back(group.sec);
    return group.sec;
}

const char* ElfStubNames::find(const Section* sec, int64_t off, const char* fallback)
{
    if (!sec || !sec->obj)
        return fallback;
    auto [it, fresh] = bymodule.try_emplace(sec->obj);
    if (fresh)
        for (Symbol* s : each_objsym(sec->obj)) {
            // (" .plt@3", the linker's names of its slots, are no names either)
            if (s->type != SYM_RELOC || !s->relsect || !s->name[0] || s->name[0] == '$' || s->name[0] == ' ')
                continue;
            const bool global = s->bind != SYMB_LOCAL;
            auto [at, added] = it->second.try_emplace({s->relsect, s->value & ~int64_t(1)}, Name{s->name, global});
            if (!added && global && !at->second.global)
                at->second = Name{s->name, true};
        }
    auto n = it->second.find({sec, off & ~int64_t(1)});
    return n == it->second.end() ? fallback : n->second.name;
}

const char* elf_stub_target_name(GlobalVars* gv, const Symbol* sym, const char* name)
{
    if (!sym || !sym->relsect || !gv->dynobj || sym->relsect->obj != gv->dynobj || sym->name[0] != ' ')
        return name;
    const Symbol* def = find_any_symbol(gv, nullptr, name);
    if (!def || !def->version)
        return name;
    return allocstring((std::string(name) + "@@" + def->version).c_str());
}

uint32_t ElfStubGroups::reserve(Section* sec, uint32_t size)
{
    auto g = of_stubs.find(sec);
    if (g == of_stubs.end())
        ierror("ElfStubGroups::reserve(): %s is no stub section", sec->name);
    Group& group = groups[g->second];
    const uint32_t at = sec->size;
    if (size > group.capacity - at) {
        const uint32_t capacity = std::max({2 * group.capacity, at + size, uint32_t(64)});
        uint8_t* data = static_cast<uint8_t*>(alloczero(capacity));
        if (at)
            memcpy(data, sec->data, at);
        sec->data = data;
        group.capacity = capacity;
    }
    sec->size = at + size;
    return at;
}
