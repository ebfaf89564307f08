// Reader for nork objects, a small portable object format whose sections,
// symbols and bit-field relocations map directly onto the link model, and
// for ar archives of them. Two formats read it, one per byte order; nothing
// can be written in it.
#include "../engine/linker.h"

#include <algorithm>
#include <cstring>
#include <vector>

static unsigned long nork_headersize(GlobalVars*) { return 0; }

// The byte-order code at offset 4: 1 big-endian, 2 little-endian.
static uint8_t order_code(int8_t endianness) { return endianness == 0 ? 2 : 1; }

static bool is_nork(const uint8_t* data, unsigned long length, uint8_t code)
{
    return length > 4 && memcmp(data, "NORK", 4) == 0 && data[4] == code;
}

static int nork_identify(const char* filename, uint8_t* data, unsigned long length, uint8_t code)
{
    ArchiveInfo ai;
    if (ar_init(&ai, data, length, filename)) {
        if (!ar_extract(&ai)) {
            error(38, filename);
            return -1;
        }
        return is_nork(ai.data, ai.size, code) ? ID_LIBARCH : 0;
    }
    return is_nork(data, length, code) ? ID_OBJECT : 0;
}

static int norkle_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return nork_identify(filename, data, length, 2);
}

static int norkbe_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return nork_identify(filename, data, length, 1);
}

// ---------------------------------------------------------------- reading

namespace {

// Read position inside one module's bytes. Every read checks the end first;
// running past it is a damaged file and stops the link.
struct NorkReader {
    GlobalVars* gv;
    LinkFile* lf;
    uint8_t* p;
    uint8_t* end;

    [[noreturn]] void corrupted()
    {
        static char buf[2 * FNAMEBUFSIZE];
        if (lf->type == ID_LIBARCH)
            snprintf(buf, sizeof buf, "%s(%s)", lf->pathname, lf->objname);
        else
            snprintf(buf, sizeof buf, "%s", lf->pathname);
        fatal(13, buf);
        ierror("nork_read(): fatal error 13 returned"); // not reached: 13 is fatal
    }

    uint8_t byte()
    {
        if (p >= end)
            corrupted();
        return *p++;
    }

    // Variable-length number: a byte below 0x80 is the value, 0x80 + n is
    // followed by n little-endian bytes (only the low 64 bits count); signed
    // numbers are sign-extended from the top bit of those bytes.
    int64_t number(bool is_signed)
    {
        uint8_t b = byte();
        if (b < 0x80)
            return b;
        int n = b - 0x80;
        if (end - p < n)
            corrupted();
        uint64_t v = 0;
        for (int i = 0; i < n; i++)
            if (i < 8)
                v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += n;
        if (is_signed && n > 0 && n < 8)
            return sign_extend(static_cast<int64_t>(v), 8 * n);
        return static_cast<int64_t>(v);
    }

    // Count that cannot exceed the bytes left, since every record it
    // counts takes at least `minsize` bytes.
    uint64_t count(unsigned minsize)
    {
        uint64_t n = static_cast<uint64_t>(number(false));
        if (n > static_cast<uint64_t>(end - p) / minsize)
            corrupted();
        return n;
    }

    const char* string()
    {
        uint8_t* z = static_cast<uint8_t*>(memchr(p, 0, end - p));
        if (!z)
            corrupted();
        const char* s = reinterpret_cast<const char*>(p);
        p = z + 1;
        return s;
    }

    uint8_t* bytes(uint64_t n)
    {
        if (n > static_cast<uint64_t>(end - p))
            corrupted();
        uint8_t* b = p;
        p += n;
        return b;
    }
};

struct SymRecord {
    const char* name;
    int64_t type;
    int64_t flags;
    int64_t secnum;
    int64_t value;
    uint64_t size;
};

} // namespace

constexpr int NSYM_DEFINED = 1, NSYM_EXTERNAL = 2, NSYM_ABSOLUTE = 3;
constexpr int NSF_GLOBAL = 0x08, NSF_COMMON = 0x20, NSF_WEAK = 0x40;

// Relocation types an object may carry. The others are made by the linker
// for a dynamic linker (global data, load-relative, copy, jump slot) or have
// no computation in the relocation phase (unaligned absolute, linkage-table
// offset); an object that names them cannot be linked and gets error 115.
static bool linkable_reloc(int type)
{
    switch (type) {
    case R_GLOBDAT:
    case R_PLTOFF:
    case R_UABS:
    case R_LOADREL:
    case R_COPY:
    case R_JMPSLOT:
        return false;
    default:
        return type >= R_ABS && type <= LAST_STANDARD_RELOC;
    }
}

static void refuse_reloc(NorkReader& rd, ObjectUnit* obj, int type, int64_t offset, int64_t bpos, int64_t bsiz,
                         int64_t mask, const SymRecord* sym)
{
    error(115, getobjname(obj), fff[rd.lf->format]->name, type, static_cast<long long>(offset),
          static_cast<int>(bpos), static_cast<int>(bsiz), static_cast<unsigned long long>(mask),
          sym ? sym->name : "?", sym ? static_cast<int>(sym->type) : 0);
}

// Makes sec hold at least its first `end` bytes (within its size), where a
// relocation writes its addend: the held ones, then zeros. Grows by at
// least doubling, so fields all along a long zero tail cost linear time.
static void hold_bytes(Section* sec, uint64_t end)
{
    const uint32_t held = held_size(sec);
    if (end <= held)
        return;
    uint64_t want = std::min<uint64_t>(std::max<uint64_t>(end, 2 * uint64_t(held)), sec->size);
    uint8_t* d = static_cast<uint8_t*>(alloczero(want));
    if (held)
        memcpy(d, sec->data, held);
    sec->data = d;
    sec->zerotail = static_cast<uint32_t>(sec->size - want);
}

// Puts a relocation's addend into the fields it covers, as every reader
// does. The contents are mostly the mapped file: the addend is written into
// a copy of the few bytes first, and those go into the section only when
// they changed, so that a field that holds its addend already (the usual
// case) leaves the file's page unwritten instead of making the system copy it.
static void write_addend(GlobalVars* gv, Section* sec, Reloc* r, uint64_t offset)
{
    uint64_t span = 0; // bytes from `offset` the fields touch
    for (const RelocInsert* ri = r->insert; ri; ri = ri->next)
        span = std::max<uint64_t>(span, ri->bpos / 8 + (ri->bpos % 8 + ri->bsiz + 7) / 8);
    uint8_t* field = sec->data + offset;
    uint8_t copy[16];
    if (span > sizeof copy) {
        writesection(gv, field, r, r->addend);
        return;
    }
    memcpy(copy, field, span);
    writesection(gv, copy, r, r->addend);
    if (memcmp(copy, field, span) != 0)
        memcpy(field, copy, span);
}

static void read_relocs(NorkReader& rd, ObjectUnit* obj, Section* sec, uint64_t nrelocs, SymRecord* syms,
                        uint64_t nsyms)
{
    GlobalVars* gv = rd.gv;
    Reloc* last = nullptr;
    int64_t last_sym = 0, last_offset = 0, last_bpos = 0;
    for (uint64_t k = 0; k < nrelocs; k++) {
        int type = static_cast<int>(rd.number(false) & 0xff);
        int64_t offset = rd.number(false);
        int64_t bpos = rd.number(false);
        int64_t bsiz = rd.number(false);
        int64_t mask = rd.number(true);
        int64_t addend = rd.number(true);
        int64_t symnum = rd.number(false);
        if (type == R_NONE)
            continue;
        SymRecord* sym = symnum >= 1 && static_cast<uint64_t>(symnum) <= nsyms ? &syms[symnum - 1] : nullptr;
        if (!linkable_reloc(type) || bsiz <= 0 || bsiz > 64 || offset < 0 || bpos < 0 || !sym ||
            (sym->type != NSYM_DEFINED && sym->type != NSYM_EXTERNAL)) {
            refuse_reloc(rd, obj, type, offset, bpos, bsiz, mask, sym);
            continue;
        }
        // The field must lie inside the section's contents, which an
        // uninitialized section does not have.
        uint64_t first = static_cast<uint64_t>(offset) + static_cast<uint64_t>(bpos) / 8;
        uint64_t nbytes = (static_cast<uint64_t>(bpos % 8) + static_cast<uint64_t>(bsiz) + 7) / 8;
        if (!sec->data || bpos > 0xffff || first > sec->size || nbytes > sec->size - first) {
            refuse_reloc(rd, obj, type, offset, bpos, bsiz, mask, sym);
            continue;
        }

        Reloc* r;
        if (last && symnum == last_sym && offset == last_offset && bpos == last_bpos) {
            r = last; // one more bit field of the same relocation
        } else {
            if (sym->type == NSYM_DEFINED) {
                int32_t target =
                    sym->secnum >= 1 && sym->secnum <= 0x7fffffff ? static_cast<int32_t>(sym->secnum) : -1;
                r = newreloc(gv, sec, nullptr, nullptr, target,
                             static_cast<unsigned long>(offset), static_cast<uint8_t>(type), addend);
            } else {
                r = newreloc(gv, sec, sym->name, nullptr, 0, static_cast<unsigned long>(offset),
                             static_cast<uint8_t>(type), addend);
                if (sym->flags & NSF_WEAK)
                    r->flags |= RELF_WEAK;
            }
            last = r;
            last_sym = symnum;
            last_offset = offset;
            last_bpos = bpos;
        }
        addreloc(sec, r, static_cast<uint16_t>(bpos), static_cast<uint16_t>(bsiz), mask);
        hold_bytes(sec, first + nbytes);
        write_addend(gv, sec, r, static_cast<uint64_t>(offset));
    }
}

static void define_symbols(NorkReader& rd, ObjectUnit* obj, SymRecord* syms, uint64_t nsyms, Section** secs,
                           uint64_t nsecs)
{
    GlobalVars* gv = rd.gv;
    LinkFile* lf = rd.lf;
    for (uint64_t k = 0; k < nsyms; k++) {
        SymRecord& s = syms[k];
        uint8_t bind = (s.flags & NSF_WEAK) ? SYMB_WEAK : (s.flags & NSF_GLOBAL) ? SYMB_GLOBAL : SYMB_LOCAL;
        Section* sec;
        uint8_t type;
        if (s.flags & NSF_COMMON) {
            sec = common_section(gv, obj);
            type = SYM_COMMON;
            bind = SYMB_GLOBAL;
        } else if (s.type == NSYM_ABSOLUTE) {
            sec = abs_section(obj);
            type = SYM_ABS;
        } else if (s.type == NSYM_DEFINED) {
            sec = s.secnum >= 1 && static_cast<uint64_t>(s.secnum) <= nsecs ? secs[s.secnum - 1] : nullptr;
            if (!sec) {
                fatal(53, lf->pathname, s.name, obj->objname, static_cast<int>(s.secnum));
            }
            type = SYM_RELOC;
        } else if (s.type == NSYM_EXTERNAL) {
            continue; // names of external symbols are only used by relocations
        } else {
            Section* named =
                s.secnum >= 1 && static_cast<uint64_t>(s.secnum) <= nsecs ? secs[s.secnum - 1] : nullptr;
            fatal(116, getobjname(obj), fff[lf->format]->name, static_cast<int>(s.type), s.name,
                  named ? named->name : "?");
        }
        int info = static_cast<int>(s.flags & 7);
        if (info == SYMI_SECTION)
            continue;
        if (info > SYMI_FILE) {
            error(54, lf->pathname, info, s.name, obj->objname);
            continue;
        }
        uint32_t size = static_cast<uint32_t>(s.size);
        if (bind == SYMB_LOCAL)
            addlocsymbol(gv, sec, s.name, nullptr, s.value, type, 0, static_cast<uint8_t>(info), size);
        else
            addsymbol(gv, sec, s.name, nullptr, s.value, type, 0, static_cast<uint8_t>(info), bind, size, true);
    }
}

static void nork_read(GlobalVars* gv, LinkFile* lf, uint8_t* data, unsigned long length)
{
    TargetFormat* tf = fff[lf->format];
    if (lf->type == ID_LIBARCH && !is_nork(data, length, order_code(tf->endianness)))
        fatal(41, lf->pathname, tf->name);

    NorkReader rd{gv, lf, data, data + length};
    rd.bytes(5);
    int64_t bits = rd.number(false);
    if (bits != 8)
        fatal(113, lf->pathname, tf->name, static_cast<int>(bits));
    int64_t addrbytes = rd.number(false);
    if (static_cast<uint64_t>(addrbytes) > 8)
        fatal(114, lf->pathname, tf->name, static_cast<int>(addrbytes));
    rd.string(); // CPU name, not used

    ObjectUnit* obj = create_objunit(gv, lf, lf->objname);
    // Each section record takes at least 7 bytes, each symbol record 6.
    uint64_t nsecs = rd.count(7);
    uint64_t nsyms = rd.count(6);
    // The records and the sections by number are needed while the module is
    // read: kept from module to module, not taken from the arena for each.
    static std::vector<SymRecord> sym_records;
    static std::vector<Section*> sections;
    if (sym_records.size() < nsyms)
        sym_records.resize(nsyms);
    SymRecord* syms = sym_records.data();
    for (uint64_t k = 0; k < nsyms; k++) {
        SymRecord& s = syms[k];
        s.name = rd.string();
        s.type = rd.number(false);
        s.flags = rd.number(false);
        s.secnum = rd.number(false);
        s.value = rd.number(true);
        s.size = static_cast<uint64_t>(rd.number(false));
    }

    if (sections.size() < nsecs)
        sections.resize(nsecs);
    Section** secs = sections.data();
    for (uint64_t i = 1; i <= nsecs; i++) {
        const char* name = rd.string();
        const char* attr = rd.string();
        uint8_t type = ST_DATA, flags = 0, prot = SP_READ;
        for (const char* a = attr; *a; a++) {
            switch (*a | 0x20) { // letters in any case
            case 'a': flags |= SF_ALLOC; break;
            case 'c': type = ST_CODE; break;
            case 'd': type = ST_DATA; break;
            case 'u': type = ST_BSS; flags |= SF_UNINITIALIZED; break;
            case 'w': prot |= SP_WRITE; break;
            case 'x': prot |= SP_EXEC; break;
            default: break;
            }
        }
        rd.number(false); // flags, not used
        uint64_t alignment = static_cast<uint64_t>(rd.number(false));
        uint64_t size = static_cast<uint64_t>(rd.number(false));
        uint64_t nrelocs = rd.count(7); // a relocation record takes at least 7 bytes
        uint64_t dsize = static_cast<uint64_t>(rd.number(false));
        uint8_t* file_data = rd.bytes(dsize);
        if (size > 0xffffffffULL)
            rd.corrupted();

        // A section larger than the bytes it brings holds only those; the
        // rest is a zero tail (a few bytes declared as 4 GB take no memory).
        uint8_t* contents = type != ST_BSS ? file_data : nullptr;
        Section* sec = add_section(obj, name, contents, size, type, flags, prot,
                                   static_cast<uint8_t>(lshiftcnt(alignment)), false);
        if (contents && size > dsize)
            sec->zerotail = static_cast<uint32_t>(size - dsize);
        sec->id = static_cast<int32_t>(i);
        secs[i - 1] = sec;
        read_relocs(rd, obj, sec, nrelocs, syms, nsyms);
    }

    define_symbols(rd, obj, syms, nsyms, secs, nsecs);

    // Section numbers of relocations become section pointers. Done here by
    // index rather than by the generic search, which would compare every
    // relocation with every section of the module.
    for (uint64_t i = 0; i < nsecs; i++)
        for (Reloc* r : each<Reloc>(secs[i]->relocs)) {
            int32_t id = r->relocsect.id;
            r->relocsect.ptr = id >= 1 && static_cast<uint64_t>(id) <= nsecs ? secs[id - 1] : nullptr;
            if (!r->relocsect.ptr)
                fatal(52, lf->pathname, secs[i]->name, obj->objname, static_cast<int>(id));
        }
    add_objunit(gv, obj, false);
}

static void nork_readconv(GlobalVars* gv, LinkFile* lf)
{
    if (lf->type != ID_LIBARCH) {
        lf->objname = lf->filename;
        nork_read(gv, lf, lf->data, lf->length);
        return;
    }
    ArchiveInfo ai;
    if (!ar_init(&ai, lf->data, lf->length, lf->pathname))
        ierror("nork_readconv(): archive %s corrupted since last access", lf->pathname);
    while (ar_extract(&ai)) {
        lf->objname = allocstring(ai.name);
        nork_read(gv, lf, ai.data, ai.size);
    }
}

// nork is an input format only. Without a linker script the engine still
// joins sections before the writer refuses, so the joining rule leaves every
// decision to the generic rules instead of stopping the link.
static int nork_targetlink(GlobalVars*, LinkedSection*, Section*) { return 0; }

static void nork_writeobject(GlobalVars*, FILE*) { error(62); }
static void nork_writeshared(GlobalVars*, FILE*) { error(129); }
static void nork_writeexec(GlobalVars*, FILE*) { error(94); }

TargetFormat default_nork_le = {
    .name = "nork-le",
    .headersize = nork_headersize,
    .identify = norkle_identify,
    .readconv = nork_readconv,
    .targetlink = nork_targetlink,
    .writeobject = nork_writeobject,
    .writeshared = nork_writeshared,
    .writeexec = nork_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .endianness = 0,
    .addr_bits = 32,
    .flags = TFF_LINKCLASS,
};

TargetFormat default_nork_be = {
    .name = "nork-be",
    .headersize = nork_headersize,
    .identify = norkbe_identify,
    .readconv = nork_readconv,
    .targetlink = nork_targetlink,
    .writeobject = nork_writeobject,
    .writeshared = nork_writeshared,
    .writeexec = nork_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_LINKCLASS,
};
