// The ELF reader (relocatable and shared objects into the core model) and
// the ELF writers (relocatable objects, executables, shared objects) of both
// classes, with the stabs debugging sections of ELF32. The two classes
// differ only in the layout of their headers, symbols, relocations and
// dynamic entries (ElfLayout); t_elf64.cpp holds the ELF64 entry points.
// The machine back-ends supply the relocation converters and the machine
// number.
#include "elf.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "../engine/linker.h"
#include "../base/parallel.h"

#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>

// e_flags of the first ELF32 object read, so that executables and objects
// written for the same machine carry its ABI flags (an ARM EABI program
// must say so, or the loader takes it for the old ABI).
static bool have_input_eflags;
static uint16_t input_machine;
static uint32_t input_eflags;

// ================================================================ reader

namespace {

struct Shdr {
    uint32_t name, type, flags, offset, size, link, info, addralign, entsize;
};

// 64-bit offsets and sizes beyond what the model holds become 0xffffffff,
// which lies outside every file the reader is given.
uint32_t narrow(uint64_t v) { return v > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(v); }

// A table (symbols, strings, relocations) inside the file being read.
struct Table {
    const uint8_t* p;
    uint32_t size;
    uint32_t link;
    uint32_t entsize;
    uint32_t type;
    // Of a string table: the bytes up to and including its last NUL, in
    // which every string that starts is terminated.
    uint32_t terminated;
};

struct Reader {
    GlobalVars* gv;
    LinkFile* lf;
    uint8_t* file;
    uint64_t length;
    bool be;
    bool is64;          // ELFCLASS64
    const ElfLayout* L; // the sizes of the class's records
    uint16_t e_type;
    uint32_t shoff;
    uint16_t shentsize;
    uint32_t shnum;           // also beyond 0xff00, from section 0's header
    const uint8_t* xindex;    // SHT_SYMTAB_SHNDX of .symtab, if any
    uint32_t nxindex;
    const char* shstrtab;
    uint32_t shstrsize;
    ObjectUnit* obj;
    Section** secs;  // section header index -> Section made from it
    uint8_t* skip;   // 1: the section was dropped (stripped or not needed)
    const char** group; // an archive member's COMDAT group of the section, if any
    elf2quarn conv;
    elf_relocnote note;
    bool notes_anywhere; // the note may run on any thread (it changes only the relocation and its section)
};

enum : uint8_t { KEEP = 0, DROPPED = 1 };

} // namespace

static Shdr elf32_shdr(Reader& r, uint32_t index)
{
    if (index >= r.shnum)
        fatal(43, r.lf->pathname, static_cast<int>(index), r.lf->objname);
    uint64_t off = static_cast<uint64_t>(r.shoff) + static_cast<uint64_t>(index) * r.shentsize;
    if (off + r.L->shdr > r.length)
        fatal(44, r.lf->pathname, static_cast<int>(index), r.lf->objname);
    const uint8_t* h = r.file + off;
    Shdr s;
    if (r.is64) {
        s.name = read32(r.be, h);
        s.type = read32(r.be, h + 4);
        s.flags = static_cast<uint32_t>(read64(r.be, h + 8));
        s.offset = narrow(read64(r.be, h + 24));
        s.size = narrow(read64(r.be, h + 32));
        s.link = read32(r.be, h + 40);
        s.info = read32(r.be, h + 44);
        s.addralign = narrow(read64(r.be, h + 48));
        s.entsize = narrow(read64(r.be, h + 56));
        return s;
    }
    s.name = read32(r.be, h);
    s.type = read32(r.be, h + 4);
    s.flags = read32(r.be, h + 8);
    s.offset = read32(r.be, h + 16);
    s.size = read32(r.be, h + 20);
    s.link = read32(r.be, h + 24);
    s.info = read32(r.be, h + 28);
    s.addralign = read32(r.be, h + 32);
    s.entsize = read32(r.be, h + 36);
    return s;
}

static bool in_file(Reader& r, uint32_t offset, uint32_t size)
{
    return static_cast<uint64_t>(offset) + size <= r.length;
}

static Table table_of(Reader& r, const Shdr& s, const char* tablename)
{
    if (!in_file(r, s.offset, s.size))
        fatal(51, r.lf->pathname, tablename, r.lf->objname);
    return Table{r.file + s.offset, s.size, s.link, s.entsize, s.type, 0};
}

static Table elf32_symtab(Reader& r, uint32_t index)
{
    Shdr s = elf32_shdr(r, index);
    if (s.type != SHT_SYMTAB && s.type != SHT_DYNSYM)
        fatal(50, r.lf->pathname, "symbol", r.lf->objname);
    Table t = table_of(r, s, "symbol");
    if (t.entsize < r.L->sym)
        fatal(118, r.lf->pathname, "symbol", r.lf->objname);
    return t;
}

static Table elf32_strtab(Reader& r, uint32_t index)
{
    Shdr s = elf32_shdr(r, index);
    if (s.type != SHT_STRTAB)
        fatal(50, r.lf->pathname, "string", r.lf->objname);
    Table t = table_of(r, s, "string");
    t.terminated = t.size;
    while (t.terminated && t.p[t.terminated - 1])
        t.terminated--;
    return t;
}

// A string of a string table; null when the offset is outside the table or
// the string is not terminated inside it.
static const char* table_string(const Table& t, uint32_t offset)
{
    if (offset >= t.terminated)
        return nullptr;
    return reinterpret_cast<const char*>(t.p + offset);
}

static const char* section_name(Reader& r, uint32_t sh_name)
{
    if (!r.shstrtab)
        return "";
    if (sh_name >= r.shstrsize || !memchr(r.shstrtab + sh_name, 0, r.shstrsize - sh_name)) {
        obj_error(r.gv, r.obj, 46, r.lf->pathname, r.lf->objname);
        return "";
    }
    return r.shstrtab + sh_name;
}

static int log2_align(uint32_t a) { return a ? shiftcnt(a) : 0; }

static Section* elf32_section(Reader& r, const Shdr& s, uint32_t index)
{
    const char* name = section_name(r, s.name);
    if (s.type != SHT_NOBITS && !in_file(r, s.offset, s.size))
        fatal(49, r.lf->pathname, name, r.lf->objname);
    uint8_t* data = s.type == SHT_NOBITS ? nullptr : r.file + s.offset;
    Section* sec = elf_add_section(r.gv, r.obj, name, data, s.size, s.type, s.flags,
                                   static_cast<uint8_t>(log2_align(s.addralign)));
    if (sec) {
        sec->link = s.link;
        sec->id = static_cast<int32_t>(index);
        if ((s.flags & SHF_MERGE) && s.entsize && s.type != SHT_NOBITS) {
            sec->merge = (s.flags & SHF_STRINGS) ? SECMERGE_STRINGS : SECMERGE_ENTRIES;
            sec->entsize = s.entsize;
        }
        r.secs[index] = sec;
    } else {
        r.skip[index] = DROPPED;
    }
    return sec;
}

struct Sym {
    const char* name;
    int64_t value;
    uint32_t size;
    uint8_t bind, type;
    uint8_t visibility; // STV_*
    uint32_t shndx;     // reserved indices with SHN_RESERVED_BIT
};

static Sym read_sym(Reader& r, const Table& symtab, const Table& strtab, uint32_t index)
{
    const uint8_t* p = symtab.p + static_cast<uint64_t>(index) * symtab.entsize;
    Sym s;
    uint32_t st_name = read32(r.be, p);
    if (r.is64) {
        s.value = static_cast<int64_t>(read64(r.be, p + 8));
        s.size = narrow(read64(r.be, p + 16));
        s.bind = p[4] >> 4;
        s.type = p[4] & 0xf;
        s.visibility = p[5] & 3;
        s.shndx = read16(r.be, p + 6);
    } else {
        s.value = static_cast<int32_t>(read32(r.be, p + 4));
        s.size = read32(r.be, p + 8);
        s.bind = p[12] >> 4;
        s.type = p[12] & 0xf;
        s.visibility = p[13] & 3;
        s.shndx = read16(r.be, p + 14);
    }
    s.name = table_string(strtab, st_name);
    if (!s.name)
        fatal(127, r.lf->pathname, static_cast<unsigned long>(st_name), r.lf->objname);
    if (s.shndx == SHN_XINDEX && symtab.type == SHT_SYMTAB) {
        // the index is the symbol's entry of SHT_SYMTAB_SHNDX
        if (!r.xindex || index >= r.nxindex)
            fatal(53, r.lf->pathname, s.name, r.lf->objname, static_cast<int>(SHN_XINDEX));
        s.shndx = read32(r.be, r.xindex + 4ull * index);
    } else if (s.shndx >= SHN_LORESERVE) {
        s.shndx |= SHN_RESERVED_BIT;
    }
    return s;
}

static uint32_t symcount(const Table& t) { return t.size / t.entsize; }

// One relocation entry of either class. An ELF64 offset beyond 32 bits
// becomes 0xffffffff, outside every section.
struct RelEntry {
    uint32_t offset, sym, type;
    int64_t addend;
};

static RelEntry read_rel(Reader& r, const uint8_t* e, bool rela)
{
    if (r.is64) {
        uint64_t info = read64(r.be, e + 8);
        return {narrow(read64(r.be, e)), static_cast<uint32_t>(info >> 32), static_cast<uint32_t>(info & 0xffffffffu),
                rela ? static_cast<int64_t>(read64(r.be, e + 16)) : 0};
    }
    uint32_t info = read32(r.be, e + 4);
    return {read32(r.be, e), info >> 8, info & 0xff, rela ? static_cast<int64_t>(static_cast<int32_t>(read32(r.be, e + 8))) : 0};
}

// ---------------------------------------------------------------- symbol versions
//
// A shared object may define a name several times, once for each version
// of its interface (GNU symbol versioning): .gnu.version gives each dynamic
// symbol a version index, .gnu.version_d names the versions the object
// defines, .gnu.version_r those it needs from other objects. One definition
// of a name is the default, the one new programs link with; the others
// (index with the hidden bit) serve programs linked against older versions
// and take no part in this link.

namespace {

constexpr uint32_t SHT_RELR_TYPE = 19;
constexpr uint32_t VERDEF_SECTION = 0x6ffffffd;  // .gnu.version_d
constexpr uint32_t VERNEED_SECTION = 0x6ffffffe; // .gnu.version_r
constexpr uint32_t VERSYM_SECTION = 0x6fffffff;  // .gnu.version
constexpr uint16_t VERSYM_HIDDEN = 0x8000;
constexpr uint16_t VER_FLG_BASE = 1;       // the version naming the object itself
constexpr uint32_t VERDEF_SIZE = 20;       // vd_version vd_flags vd_ndx vd_cnt vd_hash vd_aux vd_next
constexpr uint32_t VERDAUX_SIZE = 8;       // vda_name vda_next
constexpr uint32_t VERNEED_SIZE = 16;      // vn_version vn_cnt vn_file vn_aux vn_next
constexpr uint32_t VERNAUX_SIZE = 16;      // vna_hash vna_flags vna_other vna_name vna_next

enum : uint8_t { VK_NONE, VK_BASE, VK_DEFINED, VK_NEEDED };

// The versions of one shared object, by version index.
struct Versions {
    const uint8_t* versym = nullptr; // one half-word per dynamic symbol, or null
    std::vector<const char*> name;
    std::vector<uint8_t> kind;
};

} // namespace

[[noreturn]] static void damaged_versions(Reader& r, const Shdr& s, const char* fmt, ...)
{
    char why[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why, sizeof why, fmt, ap);
    va_end(ap);
    fatal(138, r.lf->pathname, section_name(r, s.name), r.lf->objname, why);
}

static void add_version(Reader& r, const Shdr& s, Versions& v, uint32_t index, const char* name, uint8_t kind)
{
    if (index >= v.kind.size()) {
        v.kind.resize(index + 1, VK_NONE);
        v.name.resize(index + 1, nullptr);
    }
    if (v.kind[index] != VK_NONE)
        damaged_versions(r, s, "version index %u is given twice", index);
    v.kind[index] = kind;
    v.name[index] = name;
}

// Walks the `count` entries of a chain that starts `off` bytes into the
// section; the word at `next_at` of each entry is the distance from it to
// the next one. The distances are unsigned: a chain can only end early or
// leave the section, never turn back. `what` names an entry in messages.
template <class Each>
static void walk_chain(Reader& r, const Shdr& s, const Table& t, uint64_t off, uint32_t count, uint32_t entsize,
                       uint32_t next_at, const char* what, Each each)
{
    for (uint32_t k = 0; k < count; k++) {
        if (off + entsize > t.size)
            damaged_versions(r, s, "%s %u lies outside the section", what, k);
        const uint8_t* e = t.p + off;
        each(e, off, k);
        uint32_t next = read32(r.be, e + next_at);
        if (k + 1 < count && next == 0)
            damaged_versions(r, s, "the chain of %ss ends after %u of %u", what, k + 1, count);
        off += next;
    }
}

static const char* version_string(Reader& r, const Shdr& s, const Table& strtab, uint32_t offset, const char* what,
                                  uint32_t k)
{
    const char* str = table_string(strtab, offset);
    if (!str)
        damaged_versions(r, s, "the name of %s %u lies outside the string table", what, k);
    return str;
}

// .gnu.version_d: sh_info definitions, each with vd_cnt names (the
// version's own, then its parents).
static void read_verdef(Reader& r, const Shdr& s, Versions& v)
{
    Table t = table_of(r, s, "version definition");
    Table strtab = elf32_strtab(r, s.link);
    walk_chain(r, s, t, 0, s.info, VERDEF_SIZE, 16, "definition", [&](const uint8_t* e, uint64_t off, uint32_t k) {
        uint16_t vd_version = read16(r.be, e);
        uint16_t vd_flags = read16(r.be, e + 2);
        uint16_t vd_ndx = read16(r.be, e + 4);
        uint16_t vd_cnt = read16(r.be, e + 6);
        uint32_t vd_aux = read32(r.be, e + 12);
        if (vd_version != 1)
            damaged_versions(r, s, "definition %u has revision %u", k, vd_version);
        if (vd_cnt == 0)
            damaged_versions(r, s, "definition %u has no name", k);
        char names[40];
        snprintf(names, sizeof names, "definition %u's name", k);
        const char* name = nullptr;
        walk_chain(r, s, t, off + vd_aux, vd_cnt, VERDAUX_SIZE, 4, names,
                   [&](const uint8_t* a, uint64_t, uint32_t j) {
                       const char* str = version_string(r, s, strtab, read32(r.be, a), "definition", k);
                       if (j == 0)
                           name = str;
                   });
        uint16_t index = vd_ndx & 0x7fff;
        if (index == 0)
            damaged_versions(r, s, "definition %u has version index 0", k);
        add_version(r, s, v, index, name, (vd_flags & VER_FLG_BASE) ? VK_BASE : VK_DEFINED);
    });
}

// .gnu.version_r: sh_info files, each with vn_cnt versions needed from it.
static void read_verneed(Reader& r, const Shdr& s, Versions& v)
{
    Table t = table_of(r, s, "version need");
    Table strtab = elf32_strtab(r, s.link);
    walk_chain(r, s, t, 0, s.info, VERNEED_SIZE, 12, "file", [&](const uint8_t* e, uint64_t off, uint32_t k) {
        uint16_t vn_version = read16(r.be, e);
        uint16_t vn_cnt = read16(r.be, e + 2);
        uint32_t vn_aux = read32(r.be, e + 8);
        if (vn_version != 1)
            damaged_versions(r, s, "file %u has revision %u", k, vn_version);
        version_string(r, s, strtab, read32(r.be, e + 4), "file", k);
        char versions[40];
        snprintf(versions, sizeof versions, "file %u's version", k);
        walk_chain(r, s, t, off + vn_aux, vn_cnt, VERNAUX_SIZE, 12, versions,
                   [&](const uint8_t* a, uint64_t, uint32_t) {
                       uint16_t other = read16(r.be, a + 6) & 0x7fff;
                       const char* name = version_string(r, s, strtab, read32(r.be, a + 8), "file", k);
                       if (other < 2)
                           damaged_versions(r, s, "a version of file %u has index %u", k, other);
                       add_version(r, s, v, other, name, VK_NEEDED);
                   });
    });
}

// The version tables of a shared object whose dynamic symbols are `dynsym`.
static Versions read_versions(Reader& r, const Table& dynsym)
{
    Versions v;
    for (uint32_t i = 1; i < r.shnum; i++) {
        Shdr s = elf32_shdr(r, i);
        if (s.type == VERDEF_SECTION)
            read_verdef(r, s, v);
        else if (s.type == VERNEED_SECTION)
            read_verneed(r, s, v);
    }
    for (uint32_t i = 1; i < r.shnum; i++) {
        Shdr s = elf32_shdr(r, i);
        if (s.type != VERSYM_SECTION)
            continue;
        Table t = table_of(r, s, "symbol version");
        uint32_t n = symcount(dynsym);
        if (t.size != 2ull * n)
            damaged_versions(r, s, "it has %u bytes for %u dynamic symbols", t.size, n);
        v.versym = t.p;
    }
    return v;
}

static void elf32_symbols(Reader& r, const Table& symtab, const Versions* ver = nullptr,
                          std::vector<const char*>* undefined = nullptr, std::vector<const char*>* weak = nullptr)
{
    Table strtab = elf32_strtab(r, symtab.link);
    uint8_t symflags = symtab.type == SHT_DYNSYM ? SYMF_SHLIB : 0;
    uint32_t n = symcount(symtab);
    // Entering a definition of a global name probes the global name index
    // at a random place: the index slot of the name AHEAD symbols on is
    // asked for before (only a hint: nothing is checked or reported).
    constexpr uint32_t AHEAD = 8;
    auto hint = [&](uint32_t i) {
        if (i >= n)
            return;
        const uint8_t* p = symtab.p + static_cast<uint64_t>(i) * symtab.entsize;
        uint8_t bind = (r.is64 ? p[4] : p[12]) >> 4;
        uint16_t shndx = read16(r.be, p + (r.is64 ? 6 : 14));
        if (bind != STB_LOCAL && shndx != SHN_UNDEF)
            if (const char* name = table_string(strtab, read32(r.be, p)))
                prefetch_global(r.gv, name);
    };
    for (uint32_t i = 1; i < AHEAD; i++)
        hint(i);
    for (uint32_t i = 1; i < n; i++) {
        hint(i + AHEAD - 1);
        Sym s = read_sym(r, symtab, strtab, i);
        if (s.shndx != SHN_UNDEF && s.shndx < r.shnum && r.skip[s.shndx])
            continue; // defined in a section that was dropped
        if (s.shndx == SHN_UNDEF && undefined && s.bind == STB_GLOBAL && *s.name)
            undefined->push_back(s.name);
        if (s.shndx == SHN_UNDEF && weak && s.bind == STB_WEAK && *s.name)
            weak->push_back(s.name);
        uint16_t vs = ver && ver->versym ? read16(r.be, ver->versym + 2ull * i) : 1;
        uint16_t index = vs & 0x7fff;
        if (s.shndx != SHN_UNDEF && (vs & VERSYM_HIDDEN))
            continue; // an older version of the name: not for new links
        Symbol* sym = elf_add_symbol(r.gv, r.obj, s.name, symflags, s.shndx, symtab.type, s.type, s.bind, s.value,
                                     s.size, r.secs, r.shnum);
        if (sym && !(symflags & SYMF_SHLIB) && (s.visibility == STV_HIDDEN || s.visibility == STV_INTERNAL))
            sym->flags |= SYMF_HIDDEN;
        if (!sym || index < 2)
            continue;
        uint8_t kind = index < ver->kind.size() ? ver->kind[index] : uint8_t{VK_NONE};
        if (kind == VK_DEFINED)
            sym->version = ver->name[index];
        else if (kind != VK_BASE)
            sym_error(r.gv, sym, 139, r.lf->pathname, s.name, r.lf->objname, static_cast<int>(index));
    }
}

// The addend a REL relocation keeps in the contents. A value split over
// several fields (the Thumb branch pair) is the sum of its pieces; inserts
// that cover bits already read (the carry half of a high-adjusted field)
// add nothing.
static int64_t rel_addend(GlobalVars* gv, uint8_t rtype, uint8_t* field, RelocInsert* ins, int n)
{
    if (n == 1)
        return readsection(gv, rtype, field, ins[0].bpos, ins[0].bsiz, ins[0].mask);
    int64_t sum = 0;
    int signbit = 0;
    for (int i = 0; i < n; i++) {
        bool covered = false;
        for (int j = 0; j < i; j++)
            if (ins[i].bpos < ins[j].bpos + ins[j].bsiz && ins[j].bpos < ins[i].bpos + ins[i].bsiz)
                covered = true;
        if (covered || ins[i].bsiz == 0)
            continue;
        // Read the piece without sign extension (small-data types are read
        // unsigned), then extend the sum from the highest bit of all pieces.
        sum += readsection(gv, R_SD, field, ins[i].bpos, ins[i].bsiz, ins[i].mask);
        int top = lshiftcnt(static_cast<uint64_t>(ins[i].mask)) + ins[i].bsiz - 1;
        if (top > signbit)
            signbit = top;
    }
    if (rtype != R_SD && rtype != R_SD2 && rtype != R_SD21 && signbit < 63)
        sum = sign_extend(sum, signbit + 1);
    return sum;
}

static void elf32_relocs(Reader& r, const Shdr& rs)
{
    GlobalVars* gv = r.gv;
    const char* rname = section_name(r, rs.name);
    if (gv->strip_symbols && (!strncmp(rname, ".rel.debug", 10) || !strncmp(rname, ".rel.stab", 9) ||
                              !strncmp(rname, ".rela.debug", 11) || !strncmp(rname, ".rela.stab", 10)))
        return;
    Table rt = table_of(r, rs, "reloc");
    if (rs.info < r.shnum && r.skip[rs.info])
        return; // relocations of a section that was dropped
    Section* target = rs.info < r.shnum ? r.secs[rs.info] : nullptr;
    if (!target)
        fatal(52, r.lf->pathname, rname, getobjname(r.obj), static_cast<int>(rs.info));
    bool rela = rs.type == SHT_RELA;
    if (rt.entsize < (rela ? r.L->rela : r.L->rel))
        fatal(118, r.lf->pathname, rname, r.lf->objname);
    Table symtab = elf32_symtab(r, rs.link);
    Table strtab = elf32_strtab(r, symtab.link);
    uint32_t nsyms = symcount(symtab);
    uint32_t n = symcount(rt);

    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* e = rt.p + static_cast<uint64_t>(i) * rt.entsize;
        RelEntry re = read_rel(r, e, rela);
        uint32_t r_offset = re.offset;
        uint32_t symidx = re.sym;
        uint32_t etype = re.type;

        RelocInsert first{};
        int rtype = r.conv(etype, &first);
        if (rtype == R_NONE)
            continue;
        if (rtype < 0 || rtype > LAST_RELOC) {
            // Left out, the field keeps what the assembler put there: in
            // contents that are loaded, the program would be wrong.
            obj_error(gv, r.obj, (target->flags & SF_ALLOC) ? 143 : 130, getobjname(r.obj), target->name, r_offset,
                      static_cast<int>(etype));
            continue;
        }
        RelocInsert ins[8];
        int nins = 0;
        for (const RelocInsert* ri = &first; ri && nins < 8; ri = ri->next)
            ins[nins++] = *ri;

        // Every field must lie inside the section contents.
        for (int k = 0; k < nins; k++) {
            uint64_t nbytes = (ins[k].bpos % 8 + ins[k].bsiz + 7) / 8;
            if (nbytes && (!target->data || static_cast<uint64_t>(r_offset) + ins[k].bpos / 8 + nbytes > target->size))
                fatal(118, r.lf->pathname, rname, r.lf->objname);
        }
        if (symidx >= nsyms)
            fatal(118, r.lf->pathname, rname, r.lf->objname);

        int64_t addend;
        if (rela)
            addend = re.addend;
        else
            addend = target->data ? rel_addend(gv, static_cast<uint8_t>(rtype), target->data + r_offset, ins, nins) : 0;

        Sym s = read_sym(r, symtab, strtab, symidx);
        const char* xrefname = nullptr;
        Section* tsec = nullptr;
        bool weak = false, local_name = false;
        if (symidx == 0) {
            obj_error(gv, r.obj, 115, r.lf->pathname, r.lf->objname, static_cast<int>(etype), static_cast<long long>(r_offset),
                  ins[0].bpos, ins[0].bsiz, static_cast<unsigned long long>(ins[0].mask), "", 0);
            continue;
        } else if (s.shndx == SHN_UNDEF || s.shndx == SYMIDX_COMMON) {
            xrefname = s.name;
            weak = s.bind == STB_WEAK;
        } else if (s.type == STT_SECTION) {
            if (s.shndx < r.shnum && r.skip[s.shndx])
                continue; // refers to a stripped section
            tsec = s.shndx < r.shnum ? r.secs[s.shndx] : nullptr;
            if (!tsec)
                fatal(53, r.lf->pathname, s.name, r.lf->objname, static_cast<int>(s.shndx));
        } else if (s.type == STT_GNU_IFUNC && (dest_fmt(gv)->flags & TFF_IFUNC) &&
                   (s.bind != STB_LOCAL || !gv->dest_object)) {
            // calls go to its linkage-table entry, found by name (a local
            // one in the module itself)
            xrefname = s.name;
            local_name = s.bind == STB_LOCAL;
        } else if ((s.shndx & SHN_RESERVED_BIT) || (s.type > STT_FUNC && s.type != STT_TLS)) {
            if (s.shndx == SYMIDX_ABS && (s.bind == STB_GLOBAL || s.bind == STB_WEAK) && s.type <= STT_FUNC) {
                // A global absolute symbol is found by its name.
                xrefname = s.name;
            } else {
                obj_error(gv, r.obj, 115, r.lf->pathname, r.lf->objname, static_cast<int>(etype),
                      static_cast<long long>(r_offset), ins[0].bpos, ins[0].bsiz,
                      static_cast<unsigned long long>(ins[0].mask), s.name, static_cast<int>(s.type));
                continue;
            }
        } else if (s.bind == STB_WEAK) {
            // A weak definition may be overridden by a strong one elsewhere:
            // keep the reference by name so resolution picks the winner.
            xrefname = s.name;
        } else if (s.bind == STB_GLOBAL && s.shndx < r.shnum && (r.skip[s.shndx] || r.group[s.shndx])) {
            // Defined in a dropped group, or in one still to be decided: the
            // kept copy is found by name.
            xrefname = s.name;
        } else if ((s.bind != STB_LOCAL || !gv->dest_object) && (rtype == R_GOT || rtype == R_GOTPC) &&
                   !(s.shndx < r.shnum && r.skip[s.shndx])) {
            // The GOT slot holds the symbol's address and the addend belongs
            // to the instruction (x86-64's GOTPCREL has -4, ARM's TLS_IE32
            // the distance to the PC): the slot is the symbol's own, found
            // by name (a local one in the module itself).
            xrefname = s.name;
            local_name = s.bind == STB_LOCAL;
        } else {
            if (s.shndx < r.shnum && r.skip[s.shndx])
                continue;
            tsec = s.shndx < r.shnum ? r.secs[s.shndx] : nullptr;
            if (!tsec)
                fatal(53, r.lf->pathname, s.name, r.lf->objname, static_cast<int>(s.shndx));
            // A GOT slot (or thread-local pair) of a local symbol made
            // relative to its section names the slot of the section and
            // offset: exact only when the instruction adds nothing.
            if ((rtype == R_GOT || rtype == R_GOTPC) && s.type != STT_SECTION && addend != 0) {
                obj_error(gv, r.obj, 151, getobjname(r.obj), target->name, static_cast<unsigned>(r_offset), s.name,
                          static_cast<long long>(addend));
                continue;
            }
            addend += s.value;
        }

        Reloc* rel = newreloc(gv, target, xrefname, tsec, 0, r_offset, static_cast<uint8_t>(rtype), addend);
        for (int k = 0; k < nins; k++)
            addreloc(target, rel, ins[k].bpos, ins[k].bsiz, ins[k].mask);
        // Which entry of a mergeable section a named local symbol means is
        // its value, not the value plus the addend (a PC-relative field
        // adds its own distance).
        if (tsec && tsec->merge && s.type != STT_SECTION)
            merge_note_symbol(rel, s.value);
        if (xrefname && weak)
            rel->flags |= RELF_WEAK;
        if (local_name)
            rel->flags |= RELF_LOCALNAME;
        if (r.note)
            r.note(gv, rel, ElfRelocSym{etype, s.type, s.value, !xrefname && s.type != STT_SECTION, target});
        // (a note may have moved the relocation or changed its addend)
        if (rela && target->data)
            writesection(gv, target->data + rel->offset, rel, rel->addend);
    }
}

// Converts the .stab section of a module into its stab records.
static void elf32_stabs(Reader& r, Section* stab)
{
    GlobalVars* gv = r.gv;
    Table strs = elf32_strtab(r, stab->link);
    uint32_t size = stab->size;
    uint32_t nent = size / 12;
    const uint8_t* d = stab->data;
    if (!d && size)
        fatal(118, r.lf->pathname, "stab", r.lf->objname);

    // Relocations of the n_value fields, by entry.
    Reloc** byent = static_cast<Reloc**>(alloczero((nent + 1) * sizeof(Reloc*)));
    for (Reloc* rel : each<Reloc>(stab->relocs))
        if (rel->offset % 12 == 8 && rel->offset / 12 < nent && !byent[rel->offset / 12])
            byent[rel->offset / 12] = rel;

    uint32_t pos = 0;
    uint64_t strbase = 0;
    while (size - pos > 11) {
        uint16_t count = read16(r.be, d + pos + 6);
        uint32_t unitstrsize = read32(r.be, d + pos + 8);
        pos += 12;
        Section* funcsec = nullptr;
        uint32_t funcval = 0;
        for (uint32_t i = 0; i < count; i++) {
            if (size - pos < 12)
                fatal(118, r.lf->pathname, "stab", r.lf->objname);
            const uint8_t* e = d + pos;
            uint32_t n_strx = read32(r.be, e);
            uint8_t n_type = e[4];
            uint8_t n_other = e[5];
            uint16_t n_desc = read16(r.be, e + 6);
            uint32_t n_value = read32(r.be, e + 8);
            const char* name = nullptr;
            if (n_strx) {
                uint64_t o = strbase + n_strx;
                name = o < strs.size ? table_string(strs, static_cast<uint32_t>(o)) : nullptr;
                if (!name)
                    fatal(118, r.lf->pathname, "stab", r.lf->objname);
            }
            Section* sec = nullptr;
            uint32_t value = n_value;
            // The address kind of a stab is in its N_TYPE bits (0x1e):
            // N_FUN, N_SO and N_SLINE are text addresses too.
            uint8_t t = n_type & 0x1e;
            if (t == N_TEXT || t == N_DATA || t == N_BSS) {
                if (Reloc* rel = byent[pos / 12]) {
                    if (rel->rtype != R_ABS || !rel->insert || rel->insert->bsiz != 32 || rel->insert->next)
                        fatal(118, r.lf->pathname, "stab", r.lf->objname);
                    sec = rel->relocsect.ptr;
                    value = static_cast<uint32_t>(rel->addend);
                }
            }
            if (n_type == N_FUN) {
                if (name) {
                    if (!sec)
                        fatal(118, r.lf->pathname, "stab", r.lf->objname);
                    funcsec = sec;
                    funcval = value;
                } else {
                    value = funcval + n_value;
                    sec = funcsec;
                }
            } else if (n_type == N_SLINE && !sec && funcsec) {
                value = funcval + n_value;
                sec = funcsec;
            }
            addstabs(r.obj, sec, name, n_type, static_cast<int8_t>(n_other), static_cast<int16_t>(n_desc), value);
            pos += 12;
        }
        strbase += unitstrsize;
    }
    if (size - pos > 0)
        fatal(118, r.lf->pathname, "stab", r.lf->objname);
    remnode(&stab->n);
    (void)gv;
}

// Which section types of a relocatable object become Sections, which are
// read in the second pass, and which are ignored.
static bool makes_section(const Shdr& s)
{
    switch (s.type) {
    case SHT_PROGBITS:
    case SHT_NOTE:
    case SHT_NOBITS:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
        return true;
    default:
        // Allocated sections of system- and processor-specific types (such
        // as ARM unwind tables) are program contents too.
        return s.type >= SHT_LOOS && (s.flags & SHF_ALLOC);
    }
}

static bool silently_ignored(const Shdr& s)
{
    // Group descriptions, extended section indexes and non-allocated
    // system- or processor-specific metadata (build attributes) are not
    // needed for linking.
    return s.type == SHT_GROUP || s.type == SHT_SYMTAB_SHNDX || (s.type >= SHT_LOOS && !(s.flags & SHF_ALLOC));
}

// COMDAT groups: of the modules that carry a group of the same signature
// (an inline function, a template instance, i386's __x86.get_pc_thunk.bx),
// the first one in the link keeps its sections; the others drop theirs, and
// their references to its global symbols go to the kept copy by name. An
// object file given to the link decides when it is read; an archive member
// when it joins the link, so that a member nobody needs keeps no group
// from the members that are linked (and is not pulled in for its copy).
static void elf32_groups(Reader& r)
{
    for (uint32_t i = 1; i < r.shnum; i++) {
        Shdr s = elf32_shdr(r, i);
        if (s.type != SHT_GROUP)
            continue;
        if (!in_file(r, s.offset, s.size) || s.size < 4 || s.size % 4)
            fatal(118, r.lf->pathname, "group", r.lf->objname);
        const uint8_t* words = r.file + s.offset;
        if (!(read32(r.be, words) & GRP_COMDAT))
            continue;
        Table symtab = elf32_symtab(r, s.link);
        if (s.info == 0 || s.info >= symcount(symtab))
            fatal(118, r.lf->pathname, "group", r.lf->objname);
        Sym sig = read_sym(r, symtab, elf32_strtab(r, symtab.link), s.info);
        const char* signature = sig.name;
        if (sig.type == STT_SECTION) {
            if (sig.shndx >= r.shnum)
                fatal(118, r.lf->pathname, "group", r.lf->objname);
            signature = section_name(r, elf32_shdr(r, sig.shndx).name);
        }
        bool deferred = r.lf->type == ID_LIBARCH && !r.gv->whole_archive; // a member linked when it is read decides now
        if (!deferred && keep_section_group(r.gv, signature))
            continue;
        for (uint32_t k = 1; k < s.size / 4; k++) {
            uint32_t member = read32(r.be, words + 4 * k);
            if (member == 0 || member >= r.shnum)
                fatal(118, r.lf->pathname, "group", r.lf->objname);
            if (deferred)
                r.group[member] = signature;
            else
                r.skip[member] = DROPPED;
        }
    }
}

// ---------------------------------------------------------------- relocations read on all threads
//
// The relocation sections of the objects named on the command line are
// independent of each other and of everything read after them: while
// later_allowed(), the reader keeps them (with what it knows of their
// module) instead of reading them, and read_kept_relocs reads
// all it kept, a module's sections in their order on one thread, the
// modules on all threads. What the reading reports is kept per module and
// reported in their order; any other message while sections are kept first
// reads and reports those, so that all messages come as if each section had
// been read where it was met. A fatal error stops its module's reading and
// the link, after the messages in front of it.

namespace {
struct KeptRelocs {
    Reader r;
    std::vector<Shdr> sections;
    MessageLog log; // a fatal error that stopped the reading is its last message
};
std::vector<KeptRelocs> kept_relocs;
} // namespace

static void read_kept_relocs();

static void defer_relocs(Reader& r, const Shdr& s)
{
    if (kept_relocs.empty() || kept_relocs.back().r.obj != r.obj)
        kept_relocs.push_back({r, {}, {}});
    kept_relocs.back().sections.push_back(s);
    keep_later(read_kept_relocs);
}

static void read_kept_relocs()
{
    if (kept_relocs.empty())
        return;
    std::vector<KeptRelocs> work;
    work.swap(kept_relocs);
    parallel_for(work.size(), 4, [&](size_t b, size_t e) {
        for (size_t k = b; k < e; k++) {
            KeptRelocs& kr = work[k];
            log_messages(&kr.log);
            stop_at_fatal(true);
            try {
                for (const Shdr& s : kr.sections)
                    elf32_relocs(kr.r, s);
            } catch (const StoppedByFatal&) {
                // the rest of the module is not read
            }
            stop_at_fatal(false);
            log_messages(nullptr);
        }
    });
    for (KeptRelocs& kr : work)
        replay_messages(kr.log); // a fatal error ends the link here
}

static void read_relocatable(Reader& r, uint16_t e_phnum)
{
    if (e_phnum)
        obj_error(r.gv, r.obj, 47, r.lf->pathname, r.lf->objname);
    for (uint32_t i = 1; i < r.shnum; i++) {
        Shdr s = elf32_shdr(r, i);
        if (s.type == SHT_SYMTAB_SHNDX) {
            Table t = table_of(r, s, "symbol section index");
            r.xindex = t.p;
            r.nxindex = t.size / 4;
        }
    }
    elf32_groups(r);
    for (uint32_t i = 1; i < r.shnum; i++) {
        if (r.skip[i])
            continue;
        Shdr s = elf32_shdr(r, i);
        if (makes_section(s)) {
            if (Section* sec = elf32_section(r, s, i))
                sec->group = r.group[i];
        } else if (silently_ignored(s))
            r.skip[i] = DROPPED;
    }
    for (uint32_t i = 1; i < r.shnum; i++)
        if (r.secs[i] && (elf32_shdr(r, i).flags & SHF_LINK_ORDER)) {
            uint32_t link = r.secs[i]->link;
            if (link && link < r.shnum && r.secs[link] && link != i)
                r.secs[i]->link_order = r.secs[link];
        }
    bool later = r.notes_anywhere && later_allowed() && r.lf->type == ID_OBJECT &&
                 !(r.lf->flags & LFF_ADDUSCORE) && !find_sect_name(r.obj, ".stab");
    for (uint32_t i = 1; i < r.shnum; i++) {
        Shdr s = elf32_shdr(r, i);
        if (makes_section(s) || silently_ignored(s))
            continue;
        switch (s.type) {
        case SHT_NULL:
        case SHT_STRTAB:
            break;
        case SHT_SYMTAB:
            elf32_symbols(r, elf32_symtab(r, i));
            break;
        case SHT_REL:
        case SHT_RELA:
            if (later)
                defer_relocs(r, s);
            else
                elf32_relocs(r, s);
            break;
        default:
            obj_error(r.gv, r.obj, 48, r.lf->pathname, static_cast<int>(s.type), r.lf->objname);
            break;
        }
    }
    if (Section* stab = r.is64 ? nullptr : find_sect_name(r.obj, ".stab"))
        elf32_stabs(r, stab);
    // GCC's LTO objects hold its intermediate language for the linker
    // plugin; a slim one (marked by __gnu_lto_slim, or __gnu_lto_v1 of older
    // compilers) has no machine code at all. A fat one is linked by its code.
    bool lto = false;
    for (Section* sec : each<Section>(r.obj->sections))
        lto |= !strncmp(sec->name, ".gnu.lto_", 9);
    if (lto && (findlocsymbol(r.gv, r.obj, "__gnu_lto_slim") || findlocsymbol(r.gv, r.obj, "__gnu_lto_v1"))) {
        std::string name = r.lf->pathname;
        if (r.lf->type == ID_LIBARCH)
            name += std::string("(") + r.obj->objname + ")";
        obj_error(r.gv, r.obj, 192, allocstring(name.c_str()), "GCC's intermediate language");
    }
}

// ---------------------------------------------------------------- what a shared object needs
//
// A shared object's undefined symbols are defined by the shared objects it
// needs itself (DT_NEEDED, as libc.so.6 needs ld-linux.so.2) or must be
// defined by the program. The needed objects are looked for where the
// dynamic linker of the build machine would be told to look: in the
// -rpath-link, -rpath and -L directories and beside the object itself. Only their names count;
// they do not join the link.

namespace {

struct Dependencies {
    std::unordered_set<std::string_view> defined; // default versions only
    std::unordered_set<std::string> seen;         // sonames looked for
};

} // namespace

static uint8_t* find_needed(GlobalVars* gv, const char* soname, const char* beside, std::string* path)
{
    auto try_dir = [&](const char* dir) -> uint8_t* {
        std::string p = std::string(dir) + "/" + soname;
        if (uint8_t* f = mapfile(p.c_str())) {
            *path = p;
            return f;
        }
        return nullptr;
    };
    if (strchr(soname, '/')) {
        *path = soname;
        return mapfile(soname);
    }
    for (LibPath* lp : each<LibPath>(gv->rpath_links))
        if (uint8_t* f = try_dir(lp->path))
            return f;
    for (LibPath* lp : each<LibPath>(gv->rpaths))
        if (uint8_t* f = try_dir(lp->path))
            return f;
    for (LibPath* lp : each<LibPath>(gv->libpath))
        if (uint8_t* f = try_dir(lp->path))
            return f;
    std::string dir(beside);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash ? slash : 1);
    return try_dir(dir.c_str());
}

// The names `file` defines at their default versions, and those of the
// shared objects it needs in turn. A file that is not a shared object of
// the same kind adds nothing.
static void add_defined(Reader& parent, const std::string& path, uint8_t* data, Dependencies& deps, int depth)
{
    unsigned long len = mapped_length(data);
    if (depth > 16 || len < parent.L->ehdr || memcmp(data, ELFid, 4) ||
        data[EI_CLASS] != (parent.is64 ? ELFCLASS64 : ELFCLASS32) || data[EI_DATA] != parent.file[EI_DATA] ||
        read16(parent.be, data + 16) != ET_DYN || read16(parent.be, data + 18) != read16(parent.be, parent.file + 18))
        return;
    LinkFile* lf = newrec<LinkFile>();
    lf->pathname = allocstring(path.c_str());
    lf->filename = base_name(lf->pathname);
    lf->objname = lf->filename;
    lf->data = data;
    lf->length = static_cast<uint32_t>(len);
    Reader r{};
    r.gv = parent.gv;
    r.lf = lf;
    r.file = data;
    r.length = len;
    r.be = parent.be;
    r.is64 = parent.is64;
    r.L = parent.L;
    if (r.is64) {
        r.shoff = narrow(read64(r.be, data + 40));
        r.shentsize = read16(r.be, data + 58);
        r.shnum = read16(r.be, data + 60);
    } else {
        r.shoff = read32(r.be, data + 32);
        r.shentsize = read16(r.be, data + 46);
        r.shnum = read16(r.be, data + 48);
    }
    if (r.shentsize < r.L->shdr)
        return;
    std::vector<const char*> needed;
    for (uint32_t i = 1; i < r.shnum; i++) {
        Shdr s = elf32_shdr(r, i);
        if (s.type == SHT_DYNSYM) {
            Table dynsym = elf32_symtab(r, i);
            Table strtab = elf32_strtab(r, dynsym.link);
            Versions ver = read_versions(r, dynsym);
            for (uint32_t k = 1, n = symcount(dynsym); k < n; k++) {
                Sym sym = read_sym(r, dynsym, strtab, k);
                if (sym.shndx == SHN_UNDEF || sym.bind == STB_LOCAL)
                    continue;
                if (ver.versym && (read16(r.be, ver.versym + 2ull * k) & VERSYM_HIDDEN))
                    continue;
                deps.defined.insert(sym.name);
            }
        } else if (s.type == SHT_DYNAMIC) {
            Table dyn = table_of(r, s, "dynamic");
            Table dynstr = elf32_strtab(r, s.link);
            for (uint32_t off = 0; off + 8 <= dyn.size; off += 8) {
                uint32_t tag = read32(r.be, dyn.p + off);
                if (tag == DT_NULL)
                    break;
                if (tag == DT_NEEDED)
                    if (const char* str = table_string(dynstr, read32(r.be, dyn.p + off + 4)))
                        needed.push_back(str);
            }
        }
    }
    for (const char* so : needed) {
        if (!deps.seen.insert(so).second)
            continue;
        std::string p;
        if (uint8_t* f = find_needed(r.gv, so, lf->pathname, &p))
            add_defined(r, p, f, deps, depth + 1);
    }
}

static void needs_from_program(Reader& r, const std::vector<const char*>& undefined,
                               const std::vector<const char*>& weak, const std::vector<const char*>& needed)
{
    Dependencies deps;
    for (const char* so : needed) {
        if (!deps.seen.insert(so).second)
            continue;
        std::string p;
        if (uint8_t* f = find_needed(r.gv, so, r.lf->pathname, &p))
            add_defined(r, p, f, deps, 1);
    }
    for (const char* name : undefined)
        if (!deps.defined.count(name))
            shlib_needs(r.obj, name);
    for (const char* name : weak)
        if (!deps.defined.count(name))
            shlib_needs(r.obj, name, true);
}

static void read_shared(Reader& r)
{
    GlobalVars* gv = r.gv;
    const uint8_t* dyn = nullptr;
    uint32_t dynsize = 0;
    uint32_t dynsym_index = 0;
    for (uint32_t i = 1; i < r.shnum; i++) {
        Shdr s = elf32_shdr(r, i);
        if (s.type == SHT_PROGBITS || s.type == SHT_NOBITS) {
            elf32_section(r, s, i);
        } else if (s.type == SHT_DYNAMIC) {
            Table t = table_of(r, s, "dynamic");
            dyn = t.p;
            dynsize = t.size;
        } else if (s.type == SHT_DYNSYM) {
            dynsym_index = i;
        }
    }
    bool have_dynstr = false;
    uint32_t dynstr_index = 0;
    std::vector<const char*> undefined, weak; // strong and weak references of its dynamic symbols
    for (uint32_t i = 1; i < r.shnum; i++) {
        Shdr s = elf32_shdr(r, i);
        switch (s.type) {
        case SHT_NULL:
        case SHT_PROGBITS:
        case SHT_SYMTAB:
        case SHT_STRTAB:
        case SHT_HASH:
        case SHT_DYNAMIC:
        case SHT_NOTE:
        case SHT_NOBITS:
        case SHT_INIT_ARRAY:
        case SHT_FINI_ARRAY:
        case SHT_PREINIT_ARRAY:
        case SHT_RELR_TYPE: // relative relocations of the object itself
            break;
        case SHT_DYNSYM: {
            Table dynsym = elf32_symtab(r, i);
            Versions ver = read_versions(r, dynsym);
            elf32_symbols(r, dynsym, &ver, &undefined, &weak);
            dynstr_index = s.link;
            have_dynstr = true;
            break;
        }
        case SHT_REL:
        case SHT_RELA: {
            if (!(dest_fmt(gv)->flags & TFF_SHLIBRELOCS) || s.link != dynsym_index || !dynsym_index)
                break;
            Table rt = table_of(r, s, "reloc");
            bool rela = s.type == SHT_RELA;
            if (rt.entsize < (rela ? r.L->rela : r.L->rel))
                fatal(118, r.lf->pathname, section_name(r, s.name), r.lf->objname);
            Table symtab = elf32_symtab(r, s.link);
            Table strtab = elf32_strtab(r, symtab.link);
            uint32_t nsyms = symcount(symtab);
            Section* abs = abs_section(r.obj);
            for (uint32_t k = 0, n = symcount(rt); k < n; k++) {
                const uint8_t* e = rt.p + static_cast<uint64_t>(k) * rt.entsize;
                RelEntry re = read_rel(r, e, rela);
                uint32_t symidx = re.sym;
                if (symidx == 0 || symidx >= nsyms)
                    continue;
                Sym sym = read_sym(r, symtab, strtab, symidx);
                if (sym.shndx != SHN_UNDEF && sym.shndx != SYMIDX_COMMON)
                    continue;
                RelocInsert first{};
                int rtype = r.conv(re.type, &first);
                if (rtype <= 0 || rtype > LAST_RELOC)
                    continue;
                Reloc* rel = newreloc(gv, abs, sym.name, nullptr, 0, re.offset, static_cast<uint8_t>(rtype), 0);
                for (const RelocInsert* ri = &first; ri; ri = ri->next)
                    addreloc(abs, rel, ri->bpos, ri->bsiz, ri->mask);
                if (sym.bind == STB_WEAK)
                    rel->flags |= RELF_WEAK;
            }
            break;
        }
        default:
            if (!silently_ignored(s) && s.type < SHT_LOOS)
                obj_error(gv, r.obj, 60, r.lf->pathname, static_cast<int>(s.type), r.lf->objname);
            break;
        }
    }
    std::vector<const char*> needed;
    if (have_dynstr && dyn) {
        Table dynstr = elf32_strtab(r, dynstr_index);
        bool have_soname = false;
        const uint32_t dsize = r.L->dyn, word = dsize / 2;
        for (uint32_t off = 0; off + dsize <= dynsize; off += dsize) {
            uint64_t tag = word == 8 ? read64(r.be, dyn + off) : read32(r.be, dyn + off);
            if (tag == DT_NULL)
                break;
            if (tag != DT_SONAME && tag != DT_NEEDED)
                continue;
            uint32_t v = narrow(word == 8 ? read64(r.be, dyn + off + 8) : read32(r.be, dyn + off + 4));
            const char* str = table_string(dynstr, v);
            if (!str)
                fatal(127, r.lf->pathname, static_cast<unsigned long>(v), r.lf->objname);
            if (tag == DT_NEEDED) {
                needed.push_back(str);
            } else if (!have_soname) {
                r.obj->objname = str;
                have_soname = true;
            }
        }
    }
    if (!undefined.empty() || !weak.empty())
        needs_from_program(r, undefined, weak, needed);
}

const uint8_t* elf32_shdrtable(const uint8_t* file, unsigned long length, bool be, uint32_t* shentsize,
                               uint32_t* shnum)
{
    if (length < ELF32_EHDR_SIZE)
        return nullptr;
    const uint32_t shoff = read32(be, file + 32);
    *shentsize = read16(be, file + 46);
    *shnum = read16(be, file + 48);
    if (*shentsize < ELF32_SHDR_SIZE || shoff > length || (length - shoff) / *shentsize < *shnum)
        return nullptr;
    return file + shoff;
}

static void elf_parse_class(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv,
                            elf_relocnote note, bool is64, bool notes_anywhere)
{
    Reader r{};
    r.notes_anywhere = notes_anywhere;
    r.gv = gv;
    r.lf = lf;
    r.file = file;
    r.length = length;
    r.conv = conv;
    r.note = note;
    r.is64 = is64;
    r.L = is64 ? &elf64_layout : &elf32_layout;
    if (length < r.L->ehdr)
        fatal(41, lf->filename, fff[lf->format]->name);
    r.be = file[EI_DATA] == ELFDATA2MSB;
    r.e_type = read16(r.be, file + 16);
    uint16_t e_machine = read16(r.be, file + 18);
    uint32_t e_flags;
    uint16_t e_phnum;
    uint32_t shstrndx;
    if (is64) {
        e_flags = read32(r.be, file + 48);
        e_phnum = read16(r.be, file + 56);
        r.shoff = narrow(read64(r.be, file + 40));
        r.shentsize = read16(r.be, file + 58);
        r.shnum = read16(r.be, file + 60);
        shstrndx = read16(r.be, file + 62);
    } else {
        e_flags = read32(r.be, file + 36);
        e_phnum = read16(r.be, file + 44);
        r.shoff = read32(r.be, file + 32);
        r.shentsize = read16(r.be, file + 46);
        r.shnum = read16(r.be, file + 48);
        shstrndx = read16(r.be, file + 50);
    }

    r.obj = create_objunit(gv, lf, lf->objname);
    // More than 0xff00 sections: their number and the index of the section
    // name table are in section 0's header.
    if (r.shoff && (r.shnum == 0 || shstrndx == SHN_XINDEX)) {
        bool count_there = r.shnum == 0;
        r.shnum = 1;
        Shdr s0 = elf32_shdr(r, 0);
        r.shnum = count_there ? s0.size : r.shnum;
        if (shstrndx == SHN_XINDEX)
            shstrndx = s0.link;
        if (count_there && (r.shnum == 0 || r.shentsize == 0 ||
                            static_cast<uint64_t>(r.shoff) + static_cast<uint64_t>(r.shnum) * r.shentsize > length))
            fatal(44, lf->pathname, static_cast<int>(r.shnum ? r.shnum - 1 : 0), lf->objname);
    }
    if (shstrndx) {
        Shdr s = elf32_shdr(r, shstrndx);
        if (s.type != SHT_STRTAB)
            obj_error(gv, r.obj, 45, lf->pathname, lf->objname);
        else if (!in_file(r, s.offset, s.size))
            obj_error(gv, r.obj, 46, lf->pathname, lf->objname);
        else {
            r.shstrtab = reinterpret_cast<const char*>(file + s.offset);
            r.shstrsize = s.size;
        }
    }
    r.secs = static_cast<Section**>(alloczero((r.shnum + 1u) * sizeof(Section*)));
    r.skip = static_cast<uint8_t*>(alloczero(r.shnum + 1u));
    r.group = static_cast<const char**>(alloczero((r.shnum + 1u) * sizeof(const char*)));

    switch (r.e_type) {
    case ET_REL:
        if (!have_input_eflags) {
            have_input_eflags = true;
            input_machine = e_machine;
            input_eflags = e_flags;
        }
        read_relocatable(r, e_phnum);
        break;
    case ET_DYN:
        read_shared(r);
        break;
    case ET_EXEC:
        // Executables carry no relocations to link them again.
        error(12, lf->pathname);
        return;
    default:
        fatal(41, lf->filename, fff[lf->format]->name);
    }
    add_objunit(gv, r.obj, false);
}

void elf32_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv,
                 elf_relocnote note, bool notes_anywhere)
{
    elf_parse_class(gv, lf, file, length, conv, note, false, notes_anywhere || !note);
}

void elf64_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv,
                 elf_relocnote note)
{
    elf_parse_class(gv, lf, file, length, conv, note, true, !note);
}

// ================================================================ writer

// One compilation unit of the .stab output.
struct StabCompUnit {
    node n;
    uint32_t name_strx;
    uint32_t count;
    list stabs;
    StrTabList strtab;
};

// The section types of the dynamic-linking tables are chosen by name, but
// only in dynamically linked output: in a static link a section of such a
// name comes from an input and is plain contents.
static bool dynamic_output;

static RelocList* reloclist;
static list stabcompunits;
static uint32_t stabdebugidx;
static ShdrNode* stabshdr;

static bool out_be() { return elf_endianess == 1; }

// The class of the file being written, and the sizes of its records.
static bool out64;
static const ElfLayout* OL = &elf32_layout;
static void set_out_class(bool is64)
{
    out64 = is64;
    OL = is64 ? &elf64_layout : &elf32_layout;
}

void elf32_initsym(uint8_t* raw, uint32_t name_offset, int64_t value, uint64_t size, uint8_t bind, uint8_t type,
                   uint16_t shndx, bool be)
{
    write32(be, raw, name_offset);
    write32(be, raw + 4, static_cast<uint32_t>(value));
    write32(be, raw + 8, static_cast<uint32_t>(size));
    raw[12] = static_cast<uint8_t>((bind << 4) | (type & 0xf));
    raw[13] = 0;
    write16(be, raw + 14, shndx);
}

void elf32_initreloc(uint8_t* entry, uint64_t r_offset, int64_t addend, uint32_t symidx, uint32_t type, bool be)
{
    write32(be, entry, static_cast<uint32_t>(r_offset));
    write32(be, entry + 4, (symidx << 8) | (type & 0xff));
    write32(be, entry + 8, static_cast<uint32_t>(addend));
}

unsigned long elf32_headersize(GlobalVars* gv)
{
    return ELF32_EHDR_SIZE + ELF32_PHDR_SIZE * static_cast<unsigned long>(elf_numsegments(gv));
}

unsigned long elf64_headersize(GlobalVars* gv)
{
    return ELF64_EHDR_SIZE + ELF64_PHDR_SIZE * static_cast<unsigned long>(elf_numsegments(gv));
}

static ShdrNode* elf32_newshdr()
{
    ShdrNode* s = newrec<ShdrNode>();
    addtail(&shdrlist, &s->n);
    elfshdridx++;
    return s;
}

static ShdrNode* elf32_addshdr(uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t offset,
                               uint32_t size, uint32_t link, uint32_t info, uint32_t addralign, uint32_t entsize)
{
    ShdrNode* sn = elf32_newshdr();
    bool be = out_be();
    uint8_t* h = sn->s;
    if (out64) {
        write32(be, h, name);
        write32(be, h + 4, type);
        write64(be, h + 8, flags);
        write64(be, h + 16, addr);
        write64(be, h + 24, offset);
        write64(be, h + 32, size);
        write32(be, h + 40, link);
        write32(be, h + 44, info);
        write64(be, h + 48, addralign);
        write64(be, h + 56, entsize);
        return sn;
    }
    write32(be, h, name);
    write32(be, h + 4, type);
    write32(be, h + 8, flags);
    write32(be, h + 12, addr);
    write32(be, h + 16, offset);
    write32(be, h + 20, size);
    write32(be, h + 24, link);
    write32(be, h + 28, info);
    write32(be, h + 32, addralign);
    write32(be, h + 36, entsize);
    return sn;
}

static void elf32_initoutput(GlobalVars* gv, uint32_t first_offset, int8_t endianness)
{
    dynamic_output = gv->dynamic != 0;
    elf_initoutput(gv, first_offset, endianness);
    elf_initsymtabs(OL->sym, out64 ? elf64_initsym : elf32_initsym);
    reloclist = elf_newreloclist(OL->rela, gv->reloctab_format == RTAB_ADDEND ? OL->rela : OL->rel,
                                 out64 ? elf64_initreloc : elf32_initreloc);
    elf32_newshdr(); // the null section header
}

// The file offset of the output section that holds the build-id note.
static uint32_t build_id_lnksec_offset;

static void elf32_sec2shdr(LinkedSection* ls, bool nobits, uint32_t flags)
{
    if (elf_build_id_note && elf_build_id_note->lnksec == ls)
        build_id_lnksec_offset = elfoffset;
    const char* n = ls->name;
    // Contents or space, unless the name says otherwise; dynamic tables are
    // recognised only in dynamically linked output.
    uint32_t type = nobits ? SHT_NOBITS : SHT_PROGBITS;
    uint32_t entsize = !strncmp(n, ".got", 4) ? (out64 ? 8 : 4) : 0;
    if (!strncmp(n, ".note", 5)) {
        type = SHT_NOTE;
    } else if (!strcmp(n, ".ARM.attributes")) {
        type = 0x70000003; // SHT_ARM_ATTRIBUTES: the merged build attributes
    } else if (!nobits && !strncmp(n, ".init_array", 11)) {
        type = SHT_INIT_ARRAY;
    } else if (!nobits && !strncmp(n, ".fini_array", 11)) {
        type = SHT_FINI_ARRAY;
    } else if (!nobits && !strncmp(n, ".preinit_array", 14)) {
        type = SHT_PREINIT_ARRAY;
    } else if (!dynamic_output && (!strcmp(n, ".rela.dyn") || !strcmp(n, ".rela.iplt"))) {
        // a static program's IRELATIVE relocations, which it applies itself
        type = SHT_RELA;
        entsize = OL->rela;
    } else if (!dynamic_output && (!strcmp(n, ".rel.dyn") || !strcmp(n, ".rel.iplt"))) {
        type = SHT_REL;
        entsize = OL->rel;
    } else if (dynamic_output) {
        if (!strncmp(n, ".rela", 5)) {
            type = SHT_RELA;
            entsize = OL->rela;
        } else if (!strncmp(n, ".rel", 4)) {
            type = SHT_REL;
            entsize = OL->rel;
        } else if (!strcmp(n, ".hash")) {
            type = SHT_HASH;
            entsize = 4;
        } else if (!strcmp(n, ".gnu.hash")) {
            type = SHT_GNU_HASH;
            entsize = out64 ? 0 : 4;
        } else if (!strcmp(n, ".dynsym")) {
            type = SHT_DYNSYM;
            entsize = OL->sym;
        } else if (!strcmp(n, ".dynamic")) {
            type = SHT_DYNAMIC;
            entsize = OL->dyn;
        } else if (!strcmp(n, ".dynstr")) {
            type = SHT_STRTAB;
        } else if (!strcmp(n, ".gnu.version")) {
            type = SHT_GNU_VERSYM;
            entsize = 2;
        } else if (!strcmp(n, ".gnu.version_r")) {
            type = SHT_GNU_VERNEED;
        }
    }
    uint32_t info = dynamic_output && (!strcmp(n, ".rel.plt") || !strcmp(n, ".rela.plt")) ? 0xffffffff : 0;
    uint32_t align = ls->alignment < 32 ? 1u << ls->alignment : 0;
    // A section kept in the order of another (an unwinding index) names the
    // output section of its first piece's partner.
    uint32_t link = 0;
    for (Section* m : each<Section>(ls->sections)) {
        if (!m->link_order)
            continue;
        if (m->link_order->lnksec && m->link_order->lnksec->index > 0) {
            flags |= SHF_LINK_ORDER;
            link = static_cast<uint32_t>(m->link_order->lnksec->index);
            if (!strcmp(n, ".ARM.exidx"))
                type = SHT_ARM_EXIDX;
        }
        break;
    }
    // Mergeable when every member is, entries of one size (a later link
    // of relocatable output merges them).
    uint32_t merge = 0, merge_entsize = 0;
    for (Section* m : each<Section>(ls->sections)) {
        uint32_t f = m->merge ? (SHF_MERGE | (m->merge == SECMERGE_STRINGS ? SHF_STRINGS : 0)) : 0;
        if (!f || (merge && (f != merge || m->entsize != merge_entsize))) {
            merge = 0;
            break;
        }
        merge = f;
        merge_entsize = m->entsize;
    }
    if (merge) {
        flags |= merge;
        entsize = merge_entsize;
    }
    // the start-up code writes nothing there, but the ABI has them writable
    if (type == SHT_INIT_ARRAY || type == SHT_FINI_ARRAY || type == SHT_PREINIT_ARRAY)
        flags |= SHF_WRITE;
    ShdrNode* sn = elf32_addshdr(elf_addshdrstr(n), type, flags, ls->base, elfoffset, ls->size, link, info, align, entsize);
    if (stabdebugidx && !strcmp(n, ".stab"))
        stabshdr = sn;
}

static void elf32_makesymtab(uint32_t strtab_index)
{
    uint32_t size = OL->sym * elfsymlist.count;
    elf32_addshdr(elfsymtabidx, SHT_SYMTAB, 0, 0, elfoffset, size, strtab_index, elfsymlist.global_index,
                  out64 ? 8 : 4, OL->sym);
    elfoffset += size;
}

// The zero bytes that bring the file offset behind .shstrtab and .strtab to
// a multiple of 4, as computed by the layout and written by the writers.
static uint32_t shstrtab_pad, strtab_pad;

static uint32_t add_strtab_shdr(uint32_t name, StrTabList* t)
{
    uint32_t size = t->bytes ? t->size : 0;
    elf32_addshdr(name, SHT_STRTAB, 0, 0, elfoffset, size, 0, 0, 1, 0);
    elfoffset += size;
    uint32_t pad = align(elfoffset, 2);
    elfoffset += pad;
    return pad;
}

static void elf32_makestrtab()
{
    if (!elfstringlist.bytes)
        elf_addstr("");
    strtab_pad = add_strtab_shdr(elfstrtabidx, &elfstringlist);
}

static void elf32_makeshstrtab() { shstrtab_pad = add_strtab_shdr(elfshstrtabidx, &elfshstrlist); }

static void write_strtab_padded(FILE* f, StrTabList* t, uint32_t pad)
{
    elf_writestrtab(f, t);
    fwritegap(f, static_cast<long>(pad));
}

static void elf32_addrelocs(GlobalVars* gv, quarn2elf conv)
{
    bool rela = gv->reloctab_format == RTAB_ADDEND;
    uint32_t total = 0;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        uint32_t bytes = 0;
        for (Reloc* r : each<Reloc>(ls->relocs))
            bytes += elf_addrela(gv, ls, r, out_be(), reloclist, conv);
        for (Reloc* r : each<Reloc>(ls->xrefs))
            bytes += elf_addrela(gv, ls, r, out_be(), reloclist, conv);
        if (!bytes)
            continue;
        size_t len = strlen(ls->name);
        char* name = static_cast<char*>(alloc(len + 6));
        memcpy(name, rela ? ".rela" : ".rel", rela ? 5 : 4);
        memcpy(name + (rela ? 5 : 4), ls->name, len + 1);
        elf32_addshdr(elf_addshdrstr(name), rela ? SHT_RELA : SHT_REL, 0, 0, total, bytes, 0,
                      static_cast<uint32_t>(ls->index), out64 ? 8 : 4, rela ? OL->rela : OL->rel);
        total += bytes;
    }
}

// The header index of output section `name`; a missing section is the
// linker's fault unless it may be missing (a static program's relocations
// of indirect functions have no dynamic symbol table): 0 then.
static uint32_t shdr_index_of(GlobalVars* gv, const char* name, bool required = true)
{
    LinkedSection* ls = find_lnksec(gv, name, 0, 0, 0, 0);
    if (!ls && required)
        ierror("%s %s", "elf32_writeshdrs():", name);
    return ls ? static_cast<uint32_t>(ls->index) : 0;
}

static void elf32_writeshdrs(GlobalVars* gv, FILE* f, uint32_t reloc_offset, uint32_t symtab_index)
{
    bool be = out_be();
    // where sh_link and sh_info lie in a header of the class
    const uint32_t LINK = out64 ? 40 : 24, INFO = out64 ? 44 : 28;
    while (node* n = remhead(&shdrlist)) {
        uint8_t* h = reinterpret_cast<ShdrNode*>(n)->s;
        uint32_t type = read32(be, h + 4);
        uint64_t flags = out64 ? read64(be, h + 8) : read32(be, h + 8);
        if (type == SHT_REL || type == SHT_RELA) {
            if (flags & SHF_ALLOC) {
                // a static program's relocations of indirect functions use
                // no symbol; like GNU ld, name the program's symbol table
                uint32_t dynsym = shdr_index_of(gv, ".dynsym", dynamic_output);
                write32(be, h + LINK, dynsym ? dynsym : symtab_index);
                if (read32(be, h + INFO))
                    write32(be, h + INFO, shdr_index_of(gv, ".plt"));
            } else {
                if (out64)
                    write64(be, h + 24, read64(be, h + 24) + reloc_offset);
                else
                    write32(be, h + 16, read32(be, h + 16) + reloc_offset);
                write32(be, h + LINK, symtab_index);
            }
        } else if (type == SHT_HASH || type == SHT_GNU_HASH) {
            write32(be, h + LINK, shdr_index_of(gv, ".dynsym"));
        } else if (type == SHT_DYNSYM) {
            write32(be, h + LINK, shdr_index_of(gv, ".dynstr"));
            write32(be, h + INFO, 1);
        } else if (type == SHT_DYNAMIC) {
            write32(be, h + LINK, shdr_index_of(gv, ".dynstr"));
        } else if (type == SHT_GNU_VERSYM) {
            write32(be, h + LINK, shdr_index_of(gv, ".dynsym"));
        } else if (type == SHT_GNU_VERNEED) {
            write32(be, h + LINK, shdr_index_of(gv, ".dynstr"));
            write32(be, h + INFO, elf_verneednum());
        }
        fwritex(f, h, OL->shdr);
    }
}

static void elf32_header(FILE* f, uint16_t e_type, uint16_t e_machine, uint32_t e_entry, uint32_t e_phoff,
                         uint32_t e_shoff, uint16_t e_phnum, uint16_t e_shnum, uint16_t e_shstrndx, bool be)
{
    uint8_t h[ELF64_EHDR_SIZE] = {};
    uint32_t eflags = have_input_eflags && input_machine == e_machine ? input_eflags : 0;
    if (out64) {
        elf_ident(h, be, ELFCLASS64, e_type, e_machine);
        write64(be, h + 24, e_entry);
        write64(be, h + 32, e_phoff);
        write64(be, h + 40, e_shoff);
        write32(be, h + 48, eflags);
        write16(be, h + 52, ELF64_EHDR_SIZE);
        write16(be, h + 54, e_phnum ? ELF64_PHDR_SIZE : 0);
        write16(be, h + 56, e_phnum);
        write16(be, h + 58, e_shnum ? ELF64_SHDR_SIZE : 0);
        write16(be, h + 60, e_shnum);
        write16(be, h + 62, e_shstrndx);
        fwritex(f, h, ELF64_EHDR_SIZE);
        return;
    }
    elf_ident(h, be, ELFCLASS32, e_type, e_machine);
    write32(be, h + 24, e_entry);
    write32(be, h + 28, e_phoff);
    write32(be, h + 32, e_shoff);
    write32(be, h + 36, eflags);
    write16(be, h + 40, ELF32_EHDR_SIZE);
    write16(be, h + 42, e_phnum ? ELF32_PHDR_SIZE : 0);
    write16(be, h + 44, e_phnum);
    write16(be, h + 46, e_shnum ? ELF32_SHDR_SIZE : 0);
    write16(be, h + 48, e_shnum);
    write16(be, h + 50, e_shstrndx);
    fwritex(f, h, ELF32_EHDR_SIZE);
}

// ---------------------------------------------------------------- stabs output

static void elf32_makestabs(GlobalVars* gv)
{
    stabdebugidx = 0;
    stabshdr = nullptr;
    initlist(&stabcompunits);
    if (gv->strip_symbols)
        return;
    uint32_t bytes = 0;
    StabCompUnit* cu = nullptr;
    bool in_so_run = false;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        while (node* n = remhead(&obj->stabs)) {
            StabEntry* st = reinterpret_cast<StabEntry*>(n);
            bytes += 12;
            if (st->type == N_SO && st->name) {
                if (!in_so_run) {
                    cu = newrec<StabCompUnit>();
                    initlist(&cu->stabs);
                    elf_initstrlist(&cu->strtab);
                    addtail(&stabcompunits, &cu->n);
                    bytes += 12;
                }
                in_so_run = true;
            } else {
                in_so_run = false;
            }
            if (!cu) {
                // Records in front of the first source file get a unit of
                // their own, without a name.
                cu = newrec<StabCompUnit>();
                initlist(&cu->stabs);
                elf_initstrlist(&cu->strtab);
                addtail(&stabcompunits, &cu->n);
                bytes += 12;
            }
            if (cu->count >= 32767)
                ierror("%s: too many stab-entries for compilation unit", "elf32_makestabs");
            cu->count++;
            uint32_t strx = st->name ? elf_addstrlist(&cu->strtab, st->name) : 0;
            if (in_so_run)
                cu->name_strx = strx;
            addtail(&cu->stabs, &st->n);
        }
    }
    if (!bytes)
        return;

    uint8_t* buf = static_cast<uint8_t*>(alloczero(bytes));
    LinkedSection* stab = find_lnksec(gv, ".stab", 0, 0, 0, 0);
    if (!stab)
        stab = create_lnksect(gv, ".stab", ST_DATA, 0, SP_READ, 2);
    else if (stab->size)
        ierror("%s: .stab already in use", "elf32_makestabs");
    stab->size = stab->filesize = bytes;
    stab->zerotail = 0;
    stab->data = buf;
    stabdebugidx = elf_addshdrstr(".stabstr");

    bool be = out_be();
    uint8_t* p = buf;
    for (StabCompUnit* u : each<StabCompUnit>(stabcompunits)) {
        write32(be, p, u->name_strx);
        p[4] = 0;
        p[5] = 0;
        write16(be, p + 6, static_cast<uint16_t>(u->count));
        write32(be, p + 8, u->strtab.size);
        p += 12;
        bool infunc = false;
        uint32_t funcval = 0;
        for (StabEntry* st : each<StabEntry>(u->stabs)) {
            write32(be, p, st->name ? elf_addstrlist(&u->strtab, st->name) : 0);
            p[4] = st->type;
            p[5] = st->other;
            write16(be, p + 6, st->desc);
            LinkedSection* ls = st->relsect ? st->relsect->lnksec : nullptr;
            uint32_t value = st->value;
            if (st->type == N_SO)
                infunc = false;
            if (st->type == N_SLINE && infunc) {
                value = ls ? st->value - funcval : st->value;
            } else if (st->type == N_FUN && !st->name) {
                value = st->value - funcval;
                infunc = false;
            } else if (ls) {
                value = st->value - ls->base;
                Reloc* r = newreloc(gv, nullptr, nullptr, nullptr, 0, static_cast<uint32_t>(p + 8 - buf), R_ABS,
                                    value);
                r->relocsect.lnk = ls;
                addreloc(nullptr, r, 0, 32, -1);
                addtail(&stab->relocs, &r->n);
                if (st->type == N_FUN && st->name) {
                    infunc = true;
                    funcval = st->value;
                }
            }
            write32(be, p + 8, value);
            p += 12;
        }
    }
}

static void elf32_makestabstr()
{
    uint32_t size = 0;
    for (StabCompUnit* u : each<StabCompUnit>(stabcompunits))
        size += u->strtab.size;
    if (stabshdr)
        write32(out_be(), stabshdr->s + 24, elfshdridx);
    elf32_addshdr(stabdebugidx, SHT_STRTAB, 0, 0, elfoffset, size, 0, 0, 1, 0);
    elfoffset += size;
}

static void elf32_writestabstr(FILE* f)
{
    while (node* n = remhead(&stabcompunits))
        elf_writestrtab(f, &reinterpret_cast<StabCompUnit*>(n)->strtab);
}

// ---------------------------------------------------------------- writers

// Section headers of the output sections, then the symbol table: the file
// symbol and locals first, weak and global symbols after global_index.
static void elf32_sectionsymbols(GlobalVars* gv)
{
    // (elf_makeshdrs looks at no section's symbols)
    ElfSymbolClasses c;
    elf_classify_symbols(gv, c);
    elf_reserve_symbols(&elfsymlist, c.count);
    elf_addsymclass(gv, &elfsymlist, &c.files, STB_LOCAL);
    elf_makeshdrs(gv, elf32_sec2shdr);
    elf_addsymclass(gv, &elfsymlist, &c.locals, STB_LOCAL);
    elfsymlist.global_index = elfsymlist.count;
    elf_addsymclass(gv, &elfsymlist, &c.weaks, STB_WEAK);
    elf_addsymclass(gv, &elfsymlist, &c.globals, STB_GLOBAL);
}

namespace {
// Where the tables after the section contents go.
struct Elf32Tables {
    uint32_t shstrndx;     // index of .shstrtab
    uint32_t shoff;        // file offset of the section header table
    uint32_t n;            // section headers before .symtab and .strtab
    uint32_t reloc_offset; // file offset of the first relocation section
};
} // namespace

// Adds .stabstr (when there are stabs), .shstrtab, .symtab and .strtab and
// places the section header table after .shstrtab.
static Elf32Tables elf32_layouttables()
{
    if (stabdebugidx)
        elf32_makestabstr();
    uint32_t shstrndx = elfshdridx;
    elf32_makeshstrtab();
    uint32_t shoff = elfoffset;
    uint32_t n = elfshdridx;
    elfoffset += OL->shdr * (n + 2);
    elf32_makesymtab(n + 1);
    elf32_makestrtab();
    uint32_t reloc_offset = elfoffset;
    return {shstrndx, shoff, n, reloc_offset};
}

// .stabstr, .shstrtab, the section headers and .symtab; .strtab is left to
// the caller, which knows whether relocations follow it.
static void elf32_writetables(GlobalVars* gv, FILE* f, const Elf32Tables& t)
{
    elf32_writestabstr(f);
    write_strtab_padded(f, &elfshstrlist, shstrtab_pad);
    elf32_writeshdrs(gv, f, t.reloc_offset, t.n);
    elf_writesymtab(f, &elfsymlist);
}

void elf_writeobject_class(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv, bool is64)
{
    bool be = endianness == 1;
    set_out_class(is64);
    elf32_initoutput(gv, OL->ehdr, endianness);
    elf32_makestabs(gv);
    elf32_sectionsymbols(gv);
    elf32_addrelocs(gv, conv);
    Elf32Tables t = elf32_layouttables();

    elf32_header(f, ET_REL, machine, 0, 0, t.shoff, 0, static_cast<uint16_t>(elfshdridx),
                 static_cast<uint16_t>(t.shstrndx), be);
    elf_writesections(gv, f);
    elf32_writetables(gv, f, t);
    write_strtab_padded(f, &elfstringlist, strtab_pad);
    elf_writerelocs(f, reloclist);
}

static void writeexec_to(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv, bool is64);

// A build-id note's digest covers every byte of the output: the file is
// written, then read back through a mapping and the digest put in place.
// An output that cannot be read back (a device, a pipe) is made in a
// temporary file first.
void elf_writeexec_class(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv, bool is64)
{
    build_id_lnksec_offset = 0;
    const Section* note = elf_build_id_note;
    bool noted = note && note->lnksec && (note->lnksec->flags & SF_ALLOC) && note->lnksec->index >= 0;
    if (!noted) {
        writeexec_to(gv, f, machine, endianness, conv, is64);
        return;
    }
    // (tmpfile() gives a regular file opened for reading and writing)
    FILE* out = output_editable(f) ? f : tmpfile();
    if (!out) {
        error(191, gv->dest_name, strerror(errno));
        return;
    }
    writeexec_to(gv, out, machine, endianness, conv, is64);
    size_t desc_at = size_t(build_id_lnksec_offset) + note->offset + 16;
    bool ok = !build_id_lnksec_offset ||
              edit_written_output(out, [&](uint8_t* file, size_t size) { elf_fill_build_id(gv, file, size, desc_at); });
    if (out != f) {
        // the temporary file's bytes to the real output
        char buf[65536];
        size_t n;
        ok = ok && fseek(out, 0, SEEK_SET) == 0;
        while (ok && (n = fread(buf, 1, sizeof buf, out)) > 0)
            fwritex(f, buf, n);
        ok = ok && !ferror(out);
        fclose(out);
    }
    if (!ok)
        error(191, gv->dest_name, strerror(errno));
}

static void writeexec_to(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv, bool is64)
{
    bool be = endianness == 1;
    set_out_class(is64);
    int nseg = elf_numsegments(gv) + (gv->phdrlist ? 0 : 1);
    elf32_initoutput(gv, OL->ehdr + OL->phdr * static_cast<uint32_t>(nseg), endianness);
    elf32_makestabs(gv);
    elf_place_relro(gv);
    elf_place_property(gv);
    int phnum = elf_segmentcheck(gv, OL->ehdr);
    elf32_sectionsymbols(gv);
    elf_dynwrite(gv, be);
    if (gv->keep_relocs)
        elf32_addrelocs(gv, conv);
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        calc_relocs(gv, ls);
    elf_fill_eh_frame_hdr(gv);
    Elf32Tables t = elf32_layouttables();

    elf32_header(f, gv->dest_sharedobj ? ET_DYN : ET_EXEC, machine, static_cast<uint32_t>(entry_address(gv)),
                 OL->ehdr, t.shoff, static_cast<uint16_t>(phnum), static_cast<uint16_t>(elfshdridx),
                 static_cast<uint16_t>(t.shstrndx), be);
    uint32_t unwritten = 0;
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (!(p->flags & PHDR_USED))
            continue;
        if (!elf_phdr_valid(p)) {
            unwritten++;
            continue;
        }
        uint8_t ph[ELF64_PHDR_SIZE];
        if (out64) {
            write32(be, ph, p->type);
            write32(be, ph + 4, p->flags & 0x000f);
            write64(be, ph + 8, p->offset);
            write64(be, ph + 16, static_cast<uint32_t>(p->start));
            write64(be, ph + 24, static_cast<uint32_t>(p->lma));
            write64(be, ph + 32, static_cast<uint32_t>(p->file_end - p->lma));
            write64(be, ph + 40, static_cast<uint32_t>(p->mem_end - p->lma));
            write64(be, ph + 48, p->alignment < 64 ? uint64_t(1) << p->alignment : 0);
            fwritex(f, ph, ELF64_PHDR_SIZE);
            continue;
        }
        write32(be, ph, p->type);
        write32(be, ph + 4, p->offset);
        write32(be, ph + 8, static_cast<uint32_t>(p->start));
        write32(be, ph + 12, static_cast<uint32_t>(p->lma));
        write32(be, ph + 16, static_cast<uint32_t>(p->file_end - p->lma));
        write32(be, ph + 20, static_cast<uint32_t>(p->mem_end - p->lma));
        write32(be, ph + 24, p->flags & 0x000f);
        write32(be, ph + 28, p->alignment < 32 ? 1u << p->alignment : 0);
        fwritex(f, ph, ELF32_PHDR_SIZE);
    }
    fwritegap(f, static_cast<long>(elf_file_hdr_gap + OL->phdr * unwritten));
    elf_writesegments(gv, f);
    elf32_writetables(gv, f, t);
    if (gv->keep_relocs) {
        write_strtab_padded(f, &elfstringlist, strtab_pad);
        elf_writerelocs(f, reloclist);
    } else {
        elf_writestrtab(f, &elfstringlist);
    }
}

void elf32_writeobject(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv)
{
    elf_writeobject_class(gv, f, machine, endianness, conv, false);
}

void elf32_writeexec(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv)
{
    elf_writeexec_class(gv, f, machine, endianness, conv, false);
}

// A shared object is written as an executable is, with type ET_DYN.
void elf32_writeshared(GlobalVars* gv, FILE* f, uint16_t machine, int8_t endianness, quarn2elf conv)
{
    elf32_writeexec(gv, f, machine, endianness, conv);
}

// ---------------------------------------------------------------- dynamic linking

const ElfClassDyn elf32_dyn = {
    .word = 4,
    .sym = ELF32_SYM_SIZE,
    .rel = ELF32_REL_SIZE,
    .rela = ELF32_RELA_SIZE,
    .dyn = 8,
    .initsym = elf32_initsym,
    .initreloc = elf32_initreloc,
};

void elf32_initdynlink(GlobalVars* gv) { elf_initdynlink(gv, &elf32_dyn); }

// DT_PLTGOT names .got.plt on every machine that has one.
void elf32_dyncreate(GlobalVars* gv, const char*) { elf_dyncreate(gv); }
