// The core records' constructors and helpers, and the placeholder
// operations of formats that lack one.
#include "model.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

// Declared [[noreturn]] in model.h, so ierror() must not come back here; unimpl_headersize()
// depends on that, having no value to return.
void target_unsupported(const char* format, const char* operation)
{
    ierror("target_unsupported(): format \"%s\" has no %s operation yet", format, operation);
}

unsigned long unimpl_headersize(GlobalVars* gv)
{
    target_unsupported(dest_fmt(gv)->name, "headersize");
}
// 0 is ID_UNKNOWN, so a format without a reader of its own never claims an input file.
int unimpl_identify(GlobalVars*, const char*, uint8_t*, unsigned long, bool) { return 0; }
// Names the format of the input file, where the write operations below name that of the output.
void unimpl_readconv(GlobalVars*, LinkFile* lf) { target_unsupported(fff[lf->format]->name, "readconv"); }
int unimpl_targetlink(GlobalVars*, LinkedSection*, Section*) { return 0; }
void unimpl_writeobject(GlobalVars* gv, FILE*) { target_unsupported(dest_fmt(gv)->name, "writeobject"); }
void unimpl_writeshared(GlobalVars* gv, FILE*) { target_unsupported(dest_fmt(gv)->name, "writeshared"); }
void unimpl_writeexec(GlobalVars* gv, FILE*) { target_unsupported(dest_fmt(gv)->name, "writeexec"); }

// ---------------------------------------------------------------- model helpers

const char* const filetypes[9] = {"unknown", "object", "executable", nullptr, "shared object",
                                  nullptr,   nullptr,  nullptr,      "library"};
// Indexed by ST_*. ST_TMP (4) lies past the end and must not be looked up here.
const char* const sec_names[4] = {"undefined", "code", "data", "bss"};
const char* const sym_type[5] = {"undef", "abs", "reloc", "common", "indirect"};
// The non-empty bindings end in a blank and the infos below begin with one, so either can stand
// directly beside a type name, and an empty one leaves no stray blank.
const char* const sym_bind[4] = {"", "local ", "global ", "weak "};
const char* const sym_info[5] = {"", " object", " function", " section", " file"};

// Indexed by the R_* value. The empty strings fill numbers 17 to 31, between R_SECOFF (16) and
// R_SD2 (32); a new type needs its name at exactly its own number, or all names behind it shift.
static const char* const reloc_names[LAST_RELOC + 1] = {
    "R_NONE",  "R_ABS",     "R_PC",      "R_GOT",   "R_GOTPC",   "R_GOTOFF", "R_GLOBDAT", "R_PLT",  "R_PLTPC",
    "R_PLTOFF", "R_SD",     "R_UABS",    "R_LOCALPC", "R_LOADREL", "R_COPY", "R_JMPSLOT", "R_SECOFF", "",
    "",        "",          "",          "",        "",          "",         "",          "",       "",
    "",        "",          "",          "",        "",          "R_SD2",    "R_SD21",    "R_MOSDREL", "R_AOSBREL",
    "R_TPOFF", "R_DTPOFF", "R_DTPMOD",
};

const char* reloc_name(int rtype)
{
    // The parameter is a signed int, so both ends need the check. Unknown numbers give an empty
    // string, never null, so the result can go straight to a %s.
    if (rtype < 0 || rtype > LAST_RELOC)
        return "";
    return reloc_names[rtype];
}

// Judges by the type alone: RELF_SIGNED and RELF_UNSIGNED, which override it for a single
// relocation, are for the caller to test first. Types not listed, unknown numbers included, count
// as unsigned.
bool reloc_is_signed(int rtype)
{
    switch (rtype) {
    case R_PC:
    case R_GOTPC:
    case R_GOTOFF:
    case R_PLTPC:
    case R_PLTOFF:
    case R_SD:
    case R_SD2:
    case R_SD21:
    case R_MOSDREL:
    case R_TPOFF:
    case R_DTPOFF: // negative where the block is biased (m68k, PowerPC)
        return true;
    default:
        return false;
    }
}

// The new module is on no list of the link yet; add_objunit() puts it there. Its section list must
// be initialised here because add_section() appends to it, and min_alignment becomes the lower
// bound for the alignment of every section added that way.
ObjectUnit* create_objunit(GlobalVars* gv, LinkFile* lnkfile, const char* objname)
{
    ObjectUnit* obj = newrec<ObjectUnit>();
    obj->lnkfile = lnkfile;
    obj->objname = objname ? objname : "";
    initlist(&obj->sections);
    initlist(&obj->stabs);
    initlist(&obj->pripointers);
    obj->objsyms = newrec<ObjSymTab>();
    obj->min_alignment = gv->min_alignment;
    return obj;
}

// Wraps data made by the linker in a file record of its own, so that code following obj->lnkfile
// works for it too. add_objunit() has no case for ID_ARTIFICIAL and would stop with an internal
// error, so the caller has to place such a module itself.
ObjectUnit* art_objunit(GlobalVars* gv, const char* name, uint8_t* data, unsigned long length)
{
    LinkFile* lf = newrec<LinkFile>();
    lf->pathname = lf->filename = lf->objname = name;
    lf->data = data;
    lf->length = static_cast<uint32_t>(length);
    lf->type = ID_ARTIFICIAL;
    lf->format = gv->dest_format;
    return create_objunit(gv, lf, name);
}

// With convert_ids, the module's reader has given every section-relative
// relocation (on Section.relocs) the index of its target section in
// relocsect.id; those indices become section pointers here.
void add_objunit(GlobalVars* gv, ObjectUnit* obj, bool convert_ids)
{
    if (!obj)
        return;
    // The file type picks the list. An archive member waits on libobjects without OUF_LINKED,
    // unless whole_archive makes it fall through and join at once like a plain object. Shared
    // objects get their own list and no OUF_LINKED either.
    switch (obj->lnkfile->type) {
    case ID_LIBARCH:
        if (!gv->whole_archive) {
            addtail(&gv->libobjects, &obj->n);
            break;
        }
        [[fallthrough]];
    case ID_OBJECT:
    case ID_EXECUTABLE:
        addtail(&gv->selobjects, &obj->n);
        obj->flags |= OUF_LINKED;
        break;
    case ID_SHAREDOBJ:
        addtail(&gv->sharedobjects, &obj->n);
        break;
    default:
        ierror("add_objunit(): Link File type = %d", obj->lnkfile->type);
    }
    if (!convert_ids)
        return;
    // One index of the module's sections by id, so that converting costs
    // O(relocations + sections); the first section with an id wins, as a
    // search along the list would find it.
    std::unordered_map<int32_t, Section*> by_id;
    // The map must be complete before the first relocation is converted, since a relocation may
    // refer to a section further down the list.
    for (Section* sec : each<Section>(obj->sections))
        by_id.emplace(sec->id, sec);
    for (Section* sec : each<Section>(obj->sections))
        for (Reloc* r : each<Reloc>(sec->relocs)) {
            // id and ptr share a union, so the id is read out before ptr overwrites it; the error
            // message needs it as well. For the same reason a module must be converted only once:
            // a second pass would take pointer bits for an id.
            int32_t id = r->relocsect.id;
            auto it = by_id.find(id);
            r->relocsect.ptr = it != by_id.end() ? it->second : nullptr;
            if (!r->relocsect.ptr)
                fatal(52, obj->lnkfile->pathname, sec->name, obj->objname, static_cast<int>(id));
        }
}

// Section.id comes from one counter for the whole program.
static int32_t section_counter = 0;

// Makes the record only; add_section() also enters it in the module's list. Neither name nor data
// is copied, so both must outlive the section.
Section* create_section(ObjectUnit* obj, const char* name, uint8_t* data, unsigned long size)
{
    Section* sec = newrec<Section>();
    sec->obj = obj;
    sec->name = name ? name : "";
    sec->data = data;
    sec->size = static_cast<uint32_t>(size);
    // Counted even if add_section() replaces it by -1 afterwards, so the ids in use can have gaps.
    sec->id = section_counter++;
    initlist(&sec->relocs);
    initlist(&sec->xrefs);
    return sec;
}

Section* add_section(ObjectUnit* obj, const char* name, uint8_t* data, unsigned long size, uint8_t type,
                     uint8_t flags, uint8_t protection, uint8_t alignment, bool no_id)
{
    Section* sec = create_section(obj, name, data, size);
    sec->type = type;
    sec->flags = flags;
    sec->protection = protection;
    // The module's minimum wins over a smaller request: 1 asked for with a minimum of 2 gives 2.
    sec->alignment = alignment > obj->min_alignment ? alignment : obj->min_alignment;
    // Ids are counted up from 0, so -1 marks a section that no reader's index refers to.
    if (no_id)
        sec->id = -1;
    // A temporary section stays out of the list, so walks over the module's sections never meet
    // it; the returned pointer is the only way to it.
    if (type != ST_TMP)
        addtail(&obj->sections, &sec->n);
    return sec;
}

// An empty section without id, in the module's list. The alignment of 0 means that the module's
// minimum applies.
static Section* make_bss_section(ObjectUnit* obj, const char* name)
{
    return add_section(obj, name, nullptr, 0, ST_BSS, SF_ALLOC | SF_UNINITIALIZED, SP_READ | SP_WRITE, 0, true);
}

// Made on the first request and kept in the module, so all its common symbols can share one
// section.
Section* common_section(GlobalVars* gv, ObjectUnit* obj)
{
    if (!obj->common)
        obj->common = make_bss_section(obj, gv->common_sec_name);
    return obj->common;
}

Section* scommon_section(GlobalVars* gv, ObjectUnit* obj)
{
    if (!obj->scommon) {
        obj->scommon = make_bss_section(obj, gv->scommon_sec_name);
        // Taken over once, when the section is made: a later change to the alignment of the common
        // section does not reach this one.
        if (obj->common)
            obj->scommon->alignment = obj->common->alignment;
    }
    return obj->scommon;
}

// Any section will do, so the first one is taken whatever its type. A module without sections gets
// an unnamed one, which is then the first and is found by the next call.
Section* abs_section(ObjectUnit* obj)
{
    // The cast holds only while the list node is the first member of Section.
    if (!obj->sections.empty())
        return reinterpret_cast<Section*>(obj->sections.first());
    return make_bss_section(obj, "");
}

// One dummy for the whole link: obj matters only in the first call, and later calls get the same
// section whatever module they pass. Being ST_TMP, it is not in that module's list, and its output
// section is not entered in gv->lnksecs.
Section* dummy_section(GlobalVars* gv, ObjectUnit* obj)
{
    if (gv->dummysec)
        return gv->dummysec;
    const uint8_t flags = SF_ALLOC | SF_UNINITIALIZED, prot = SP_READ | SP_WRITE;
    Section* sec = add_section(obj, "*linker*", nullptr, 0, ST_TMP, flags, prot, 0, true);
    LinkedSection* ls = newrec<LinkedSection>();
    // Outside the numbers create_lnksect() gives out, and lnksec_count is left alone.
    ls->index = -1;
    ls->name = sec->name;
    ls->type = ST_TMP;
    ls->flags = flags;
    ls->protection = prot;
    initlist(&ls->sections);
    initlist(&ls->relocs);
    initlist(&ls->xrefs);
    initlist(&ls->symbols);
    sec->lnksec = ls;
    gv->dummysec = sec;
    return sec;
}

// The index is the order of creation, which is also the order in lnksecs as long as nobody moves a
// section. The name is kept by pointer and must stay valid.
LinkedSection* create_lnksect(GlobalVars* gv, const char* name, uint8_t type, uint8_t flags, uint8_t protection,
                              uint8_t alignment)
{
    LinkedSection* ls = newrec<LinkedSection>();
    ls->index = gv->lnksec_count++;
    ls->name = name;
    ls->type = type;
    ls->flags = flags;
    ls->protection = protection;
    ls->alignment = alignment;
    initlist(&ls->sections);
    initlist(&ls->relocs);
    initlist(&ls->xrefs);
    initlist(&ls->symbols);
    addtail(&gv->lnksecs, &ls->n);
    return ls;
}

// A reference's name follows the underscore convention of its file.
static const char* mangle_name(Section* sec, const char* name)
{
    if (!name || !sec || !sec->obj || !sec->obj->lnkfile)
        return name;
    uint16_t f = sec->obj->lnkfile->flags;
    // At most one underscore goes, and before one is added: with both flags "_foo" comes out as
    // "_foo" again and "foo" as "_foo". With this flag alone the result points into the caller's
    // string.
    if ((f & LFF_DELUSCORE) && name[0] == '_')
        name++;
    if (f & LFF_ADDUSCORE) {
        size_t n = strlen(name);
        // Room for the underscore and the terminating NUL, which the memcpy of n + 1 bytes brings
        // along.
        char* p = static_cast<char*>(alloc(n + 2));
        p[0] = '_';
        memcpy(p + 1, name, n + 1);
        name = p;
    }
    return name;
}

// The relocation has no field and is on no list until addreloc() is called for it.
Reloc* newreloc(GlobalVars*, Section* sec, const char* xrefname, Section* target, int32_t target_id,
                unsigned long offset, uint8_t rtype, int64_t addend)
{
    Reloc* r = newrec<Reloc>();
    r->xrefname = mangle_name(sec, xrefname);
    // Without a target section the id is stored in its place, to be turned into a pointer by
    // add_objunit() with convert_ids.
    if (target)
        r->relocsect.ptr = target;
    else
        r->relocsect.id = target_id;
    r->offset = static_cast<uint32_t>(offset);
    r->rtype = rtype;
    r->addend = addend;
    return r;
}

// The chains of fields, each made once: a chain is its first field and the
// chain behind it, so that one of each (field, rest) is all there is. The
// last chain of one field made by a thread is kept by that thread, which
// answers nearly every call of a reader without the lock.
namespace {
// Comparing rest by address is enough, because equal chains are the same object.
struct FieldKey {
    const RelocInsert* rest;
    int64_t mask;
    uint16_t bpos, bsiz;
    bool operator==(const FieldKey&) const = default;
};
struct FieldKeyHash {
    size_t operator()(const FieldKey& k) const
    {
        uint64_t h = reinterpret_cast<uintptr_t>(k.rest) ^ uint64_t(k.mask) * 0x9e3779b97f4a7c15ull;
        return size_t(h ^ (uint64_t(k.bpos) << 16 | k.bsiz) * 0xff51afd7ed558ccdull);
    }
};
std::mutex field_lock;
// Callers keep pointers to the values. An unordered_map leaves its elements where they are when it
// rehashes, so these stay valid as long as no entry is erased.
std::unordered_map<FieldKey, RelocInsert, FieldKeyHash>* field_chains;
} // namespace

static const RelocInsert* field_chain(const RelocInsert& f, const RelocInsert* rest)
{
    FieldKey key{rest, f.mask, f.bpos, f.bsiz};
    static thread_local FieldKey last_key{};
    static thread_local const RelocInsert* last = nullptr;
    // The test of last is needed: the zeroed last_key would otherwise match a real key of zeros
    // before anything has been stored.
    if (last && key == last_key)
        return last;
    std::lock_guard<std::mutex> hold(field_lock);
    if (!field_chains)
        field_chains = new std::unordered_map<FieldKey, RelocInsert, FieldKeyHash>;
    // An existing entry is left untouched, so the chain made first is the one everybody shares.
    // The next pointer comes from rest; f.next is ignored.
    auto [it, added] = field_chains->try_emplace(key, RelocInsert{rest, f.bpos, f.bsiz, f.mask});
    last_key = key;
    last = &it->second;
    return last;
}

// Built from the last field to the first, since a chain can be looked up only once the chain
// behind it has its address. For fields A, B and no rest, B alone is found or made first, then A
// in front of it. With n = 0 the result is rest itself.
const RelocInsert* reloc_fields(const RelocInsert* fields, size_t n, const RelocInsert* rest)
{
    const RelocInsert* chain = rest;
    while (n > 0) {
        n--;
        chain = field_chain(fields[n], chain);
    }
    return chain;
}

void addreloc(Section* sec, Reloc* r, uint16_t bpos, uint16_t bsiz, int64_t mask)
{
    RelocInsert field{nullptr, bpos, bsiz, mask};
    if (!r->insert) {
        r->insert = field_chain(field, nullptr);
    } else {
        // Other relocations may share the present chain, so it cannot be extended in place. Its
        // fields are copied, the new one is put at the end and the whole chain is looked up again:
        // adding B to A gives the chain A, B and leaves A alone as it was.
        std::vector<RelocInsert> fields;
        for (const RelocInsert* ri = r->insert; ri; ri = ri->next)
            fields.push_back(*ri);
        fields.push_back(field);
        r->insert = reloc_fields(fields.data(), fields.size());
    }
    // Only a node with both links null is entered, so further fields do not append the relocation
    // again. xrefname decides the list and must be set before this call.
    if (sec && !r->n.next && !r->n.pred)
        addtail(r->xrefname ? &sec->xrefs : &sec->relocs, &r->n);
}

// True for a single field of size bits at bit 0 with every mask bit set; a value split over
// several fields never qualifies.
bool isstdreloc(Reloc* r, uint8_t rtype, uint16_t size)
{
    const RelocInsert* ri = r->insert;
    return r->rtype == rtype && ri && !ri->next && ri->bpos == 0 && ri->bsiz == size && ri->mask == -1;
}

// Searches relocs only, so a reference by name (xrefs) at this offset is not found.
Reloc* findreloc(Section* sec, unsigned long offset)
{
    if (!sec)
        return nullptr;
    for (Reloc* r : each<Reloc>(sec->relocs))
        if (r->offset == offset)
            return r;
    return nullptr;
}

// size covers the whole target record, the TargetExt at its start included; a smaller one is
// raised so that the common fields fit.
TargetExt* addtargetext(Section* sec, uint8_t id, uint8_t subid, uint16_t flags, size_t size)
{
    if (size < sizeof(TargetExt))
        size = sizeof(TargetExt);
    TargetExt* te = static_cast<TargetExt*>(alloczero(size));
    te->id = id;
    te->subid = subid;
    te->flags = flags;
    // Follows the pointers to the links rather than the records, so an empty chain needs no case
    // of its own, and extensions keep the order they were added in.
    TargetExt** tail = &sec->special;
    while (*tail)
        tail = &(*tail)->next;
    *tail = te;
    return te;
}

// A subid of 0 matches every subid.
bool checktargetext(LinkedSection* ls, uint8_t id, uint8_t subid)
{
    for (Section* sec : each<Section>(ls->sections))
        for (TargetExt* te = sec->special; te; te = te->next)
            if (te->id == id && (subid == 0 || te->subid == subid))
                return true;
    return false;
}

// An empty name is stored as null. The signed arguments keep their bits: a desc of -1 is stored as
// 0xffff. With sec null the value is absolute and fixstabs() leaves it alone.
void addstabs(ObjectUnit* obj, Section* sec, const char* name, uint8_t type, int8_t other, int16_t desc,
              uint32_t value)
{
    StabEntry* st = newrec<StabEntry>();
    st->relsect = sec;
    st->name = (name && *name) ? name : nullptr;
    st->type = type;
    st->other = static_cast<uint8_t>(other);
    st->desc = static_cast<uint16_t>(desc);
    st->value = value;
    addtail(&obj->stabs, &st->n);
}

// Adds the section addresses in place, so it must run once only, after va has been set.
void fixstabs(ObjectUnit* obj)
{
    for (StabEntry* st : each<StabEntry>(obj->stabs))
        if (st->relsect)
            st->value += st->relsect->va;
}

// All the protection bits asked for must be present, and more may be: SP_READ also finds a section
// with SP_READ | SP_WRITE.
Section* find_sect_type(ObjectUnit* obj, uint8_t type, uint8_t protection)
{
    for (Section* sec : each<Section>(obj->sections))
        if ((sec->flags & SF_ALLOC) && sec->type == type && (sec->protection & protection) == protection)
            return sec;
    return nullptr;
}

Section* find_sect_id(ObjectUnit* obj, int id)
{
    for (Section* sec : each<Section>(obj->sections))
        if (sec->id == id)
            return sec;
    return nullptr;
}

// Names may repeat, and the first match wins. create_section() stores "" for a null name, which
// keeps strcmp() valid here.
Section* find_sect_name(ObjectUnit* obj, const char* name)
{
    for (Section* sec : each<Section>(obj->sections))
        if (!strcmp(sec->name, name))
            return sec;
    return nullptr;
}

Section* find_first_bss_sec(LinkedSection* ls)
{
    for (Section* sec : each<Section>(ls->sections))
        if (sec->flags & SF_UNINITIALIZED)
            return sec;
    return nullptr;
}

// Returns the first output section that passes every test. A null name or a zero type, flags_mask
// or protection switches its test off, so ST_UNDEFINED cannot be searched for.
LinkedSection* find_lnksec(GlobalVars* gv, const char* name, uint8_t type, uint8_t flags, uint8_t flags_mask,
                           uint8_t protection)
{
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (name && strcmp(ls->name, name))
            continue;
        if (type && ls->type != type)
            continue;
        // The XOR leaves the bits that differ and the mask keeps those that matter: section flags
        // 0x03 against 0x01 differ in 0x02, which rejects the section under mask 0x02 but not
        // under 0x01.
        if ((ls->flags ^ flags) & flags_mask)
            continue;
        if ((ls->protection & protection) != protection)
            continue;
        return ls;
    }
    return nullptr;
}

// The result lives in one static buffer that the next call overwrites, so use or copy it first.
// SP_READ | SP_WRITE gives "rw--".
const char* protstring(int protection)
{
    static char buf[5];
    buf[0] = (protection & SP_READ) ? 'r' : '-';
    buf[1] = (protection & SP_WRITE) ? 'w' : '-';
    buf[2] = (protection & SP_EXEC) ? 'x' : '-';
    buf[3] = (protection & SP_SHARE) ? 's' : '-';
    buf[4] = 0;
    return buf;
}

const char* getobjname(ObjectUnit* obj)
{
    LinkFile* lf = obj->lnkfile;
    if (!lf)
        return obj->objname;
    if (lf->type != ID_LIBARCH)
        return lf->pathname;
    // one buffer per thread: messages of parallel work name members too
    static thread_local char buf[FNAMEBUFSIZE];
    // snprintf returns the length it wanted, so a result equal to the buffer size already means a
    // cut-off text; the archive's path alone is given then.
    int n = snprintf(buf, sizeof buf, "%s(%s)", lf->pathname, obj->objname);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf)
        return lf->pathname;
    return buf;
}

void fwrite_contents(FILE* f, const LinkedSection* ls, uint32_t from, uint32_t n)
{
    uint32_t held = held_size(ls);
    // The part of the range that lies in memory. With 100 bytes held, from = 80 and n = 50 give 20
    // bytes of data and 30 of zeros. Testing from < held first keeps the unsigned subtraction from
    // wrapping for a range wholly in the tail.
    uint32_t have = from < held ? (held - from < n ? held - from : n) : 0;
    if (have)
        fwritex(f, ls->data + from, have);
    fwritegap(f, static_cast<long>(n - have));
}

// Must run before anything is appended to these lists, as running it later would drop their
// entries. The command line's lists, such as libpath and inputlist, are not touched.
void init_link_lists(GlobalVars* gv)
{
    initlist(&gv->linkfiles);
    initlist(&gv->selobjects);
    initlist(&gv->libobjects);
    initlist(&gv->sharedobjects);
    initlist(&gv->scriptsymbols);
    initlist(&gv->pripointers);
    initlist(&gv->lnksecs);
    initlist(&gv->lone_symbols);
}
