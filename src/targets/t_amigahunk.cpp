// AmigaOS hunk formats: reading hunk objects, libraries (concatenated units
// and indexed HUNK_LIB files) and load files; writing load files and objects;
// the Amiga joining rule, memory-attribute merging and linker symbols; and the
// PowerPC extension "amigaehf" (PowerPC code hunks, address symbols).
#include "../engine/linker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- block ids

enum : uint32_t {
    HUNK_UNIT = 999,
    HUNK_NAME = 1000,
    HUNK_CODE = 1001,
    HUNK_DATA = 1002,
    HUNK_BSS = 1003,
    HUNK_ABSRELOC32 = 1004,
    HUNK_RELRELOC16 = 1005,
    HUNK_RELRELOC8 = 1006,
    HUNK_EXT = 1007,
    HUNK_SYMBOL = 1008,
    HUNK_DEBUG = 1009,
    HUNK_END = 1010,
    HUNK_HEADER = 1011,
    HUNK_OVERLAY = 1013,
    HUNK_BREAK = 1014,
    HUNK_DREL32 = 1015,
    HUNK_DREL16 = 1016,
    HUNK_DREL8 = 1017,
    HUNK_LIB = 1018,
    HUNK_INDEX = 1019,
    HUNK_RELOC32SHORT = 1020,
    HUNK_RELRELOC32 = 1021,
    HUNK_ABSRELOC16 = 1022,
    HUNK_PPC_CODE = 1257,
    HUNK_RELRELOC26 = 1260,
};

constexpr uint32_t HUNK_TYPEMASK = 0x3fffffff;
constexpr uint32_t HUNKF_MEMBITS = 0xc0000000; // bits 30 (chip) and 31 (fast)
constexpr uint8_t SF_MEMBITS = 0xc0;           // the same bits as section flags
constexpr uint32_t LINE_TAG = 0x4c494e45;      // "LINE"

// Symbol entry types of HUNK_EXT / HUNK_SYMBOL.
enum : uint8_t {
    EXT_SYMB = 0,
    EXT_DEF = 1,
    EXT_ABS = 2,
    EXT_RES = 3,
    EXT_REF32 = 129,
    EXT_COMMON = 130,
    EXT_REF16 = 131,
    EXT_REF8 = 132,
    EXT_DEXT32 = 133,
    EXT_DEXT16 = 134,
    EXT_DEXT8 = 135,
    EXT_RELREF32 = 136,
    EXT_RELCOMMON = 137,
    EXT_ABSREF16 = 138,
    EXT_ABSREF8 = 139,
    EXT_DEXT32COMMON = 208,
    EXT_DEXT16COMMON = 209,
    EXT_DEXT8COMMON = 210,
    EXT_RELREF26 = 229,
};
// ext_defs() kind that drops a symbol instead of writing it.
constexpr int EXT_IGNORE = 256;

// Target extension holding one LINE debug block of a section.
constexpr uint8_t TEXT_HUNKDEBUG = 1;
constexpr uint8_t TEXT_HUNKDEBUG_LINE = 1;
struct HunkLineDebug {
    TargetExt ext;
    const char* source;
    uint32_t count;
    uint32_t* lines;
    uint32_t* offsets;
};

// Relocation blocks in long form: block id -> relocation type and bit field.
struct RelocBlock {
    uint32_t id;
    const char* name;
    uint8_t rtype;
    uint16_t bpos, bsiz;
    int64_t mask;
};
static constexpr RelocBlock longreloc_blocks[] = {
    {HUNK_ABSRELOC32, "HUNK_ABSRELOC32", R_ABS, 0, 32, -1},
    {HUNK_RELRELOC16, "HUNK_RELRELOC16", R_PC, 0, 16, -1},
    {HUNK_RELRELOC8, "HUNK_RELRELOC8", R_PC, 0, 8, -1},
    {HUNK_DREL32, "HUNK_DREL32", R_SD, 0, 32, -1},
    {HUNK_DREL16, "HUNK_DREL16", R_SD, 0, 16, -1},
    {HUNK_DREL8, "HUNK_DREL8", R_SD, 0, 8, -1},
    {HUNK_RELRELOC32, "HUNK_RELRELOC32", R_PC, 0, 32, -1},
    {HUNK_ABSRELOC16, "HUNK_ABSRELOC16", R_ABS, 0, 16, -1},
    {HUNK_RELRELOC26, "HUNK_RELRELOC26", R_PC, 6, 24, -4},
};

// Reference entry types: entry type -> relocation type, bit field, and
// whether a common-symbol size precedes the offsets.
struct ExtRefType {
    uint8_t type;
    uint8_t rtype;
    uint16_t bpos, bsiz;
    int64_t mask;
    bool common;
};
static constexpr ExtRefType ext_reftypes[] = {
    {EXT_REF32, R_ABS, 0, 32, -1, false},       {EXT_COMMON, R_ABS, 0, 32, -1, true},
    {EXT_REF16, R_PC, 0, 16, -1, false},        {EXT_REF8, R_PC, 0, 8, -1, false},
    {EXT_DEXT32, R_SD, 0, 32, -1, false},       {EXT_DEXT16, R_SD, 0, 16, -1, false},
    {EXT_DEXT8, R_SD, 0, 8, -1, false},         {EXT_RELREF32, R_PC, 0, 32, -1, false},
    {EXT_RELCOMMON, R_PC, 0, 32, -1, true},     {EXT_ABSREF16, R_ABS, 0, 16, -1, false},
    {EXT_ABSREF8, R_ABS, 0, 8, -1, false},      {EXT_DEXT32COMMON, R_SD, 0, 32, -1, true},
    {EXT_DEXT16COMMON, R_SD, 0, 16, -1, true},  {EXT_DEXT8COMMON, R_SD, 0, 8, -1, true},
    {EXT_RELREF26, R_PC, 6, 24, -4, false},
};

static const ExtRefType* find_reftype(uint8_t type)
{
    for (const ExtRefType& t : ext_reftypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

static bool is_common_reftype(uint32_t type)
{
    return type == EXT_COMMON || type == EXT_RELCOMMON || type == EXT_DEXT32COMMON || type == EXT_DEXT16COMMON ||
           type == EXT_DEXT8COMMON;
}

// Bytes a field covers, counted from the relocation offset.
static uint32_t field_bytes(uint16_t bpos, uint16_t bsiz) { return bpos / 8 + (bpos % 8 + bsiz + 7) / 8; }

// ================================================================ identification

// Framing walk over a file that starts with HUNK_UNIT. Reading past the end
// only sets `eof`; the walk then stops and the reader reports the damage.
struct IdWalk {
    const uint8_t* data;
    uint64_t len;
    uint64_t pos;
    bool eof;
    // The next big-endian word of `bytes` (2 or 4) bytes; 0 past the end.
    uint32_t get(uint64_t bytes)
    {
        if (pos + bytes > len) {
            eof = true;
            pos = len;
            return 0;
        }
        uint32_t v = bytes == 4 ? read32be(data + pos) : read16be(data + pos);
        pos += bytes;
        return v;
    }
    uint32_t get32() { return get(4); }
    uint32_t get16() { return get(2); }
    void skip(uint64_t n)
    {
        pos += n;
        if (pos > len) {
            eof = true;
            pos = len;
        }
    }
};

static bool has_lib_suffix(const char* name)
{
    size_t n = strlen(name);
    return n >= 5 && name[n - 4] == '.' && tolower(static_cast<unsigned char>(name[n - 3])) == 'l' &&
           tolower(static_cast<unsigned char>(name[n - 2])) == 'i' &&
           tolower(static_cast<unsigned char>(name[n - 1])) == 'b';
}

// Shared scan: 0 not a hunk file, 1 object, 2 load file, 8 library; the
// negative of 1 or 8 when a PowerPC code hunk was met.
static int hunk_identify(const char* filename, uint8_t* data, unsigned long length, bool is_lib)
{
    if (length < 4)
        return 0;
    uint32_t first = read32be(data);
    if (first == HUNK_HEADER) {
        error(12, filename);
        return ID_EXECUTABLE;
    }
    if (first == HUNK_LIB)
        return ID_LIBARCH;
    if (first != HUNK_UNIT)
        return 0;

    int result = (is_lib || has_lib_suffix(filename)) ? ID_LIBARCH : ID_OBJECT;
    IdWalk w{data, length, 0, false};
    for (;;) {
        uint32_t type = w.get32() & HUNK_TYPEMASK;
        switch (type) {
        case HUNK_UNIT:
        case HUNK_NAME:
        case HUNK_CODE:
        case HUNK_DATA:
        case HUNK_DEBUG:
        case HUNK_LIB:
        case HUNK_INDEX:
        case HUNK_PPC_CODE:
            // The size word is taken whole, memory bits included.
            w.skip(4ull * w.get32());
            break;
        case HUNK_BSS:
            w.get32();
            break;
        case HUNK_OVERLAY:
            w.skip(4ull * w.get32() + 4);
            break;
        case HUNK_END:
        case HUNK_BREAK:
            break;
        case HUNK_HEADER: {
            uint32_t d = w.get32();
            w.skip(d ? 4ull * (d + 1) : 0);
            w.get32(); // table size
            uint32_t f = w.get32();
            uint32_t l = w.get32();
            if (l < f)
                w.eof = true;
            for (uint64_t i = 0; !w.eof && i <= static_cast<uint64_t>(l - f); i++)
                if ((w.get32() & HUNKF_MEMBITS) == HUNKF_MEMBITS)
                    w.get32();
            break;
        }
        case HUNK_ABSRELOC32:
        case HUNK_RELRELOC16:
        case HUNK_RELRELOC8:
        case HUNK_DREL16:
        case HUNK_DREL8:
        case HUNK_RELRELOC32:
        case HUNK_ABSRELOC16:
        case HUNK_RELRELOC26:
        case HUNK_DREL32:
            for (;;) {
                uint32_t c = w.get32();
                if (c == 0 || w.eof)
                    break;
                w.skip(4ull * c + 4);
            }
            break;
        case HUNK_RELOC32SHORT:
            for (;;) {
                uint32_t c = w.get16();
                if (c == 0 || w.eof)
                    break;
                w.skip(2ull * c + 2);
            }
            if (w.pos & 2)
                w.skip(2);
            break;
        case HUNK_EXT:
        case HUNK_SYMBOL:
            for (;;) {
                uint32_t e = w.get32();
                if (e == 0 || w.eof)
                    break;
                uint32_t etype = e >> 24;
                w.skip(4ull * (e & 0xffffff));
                if (etype < 128) {
                    w.skip(4);
                } else {
                    if (is_common_reftype(etype))
                        w.skip(4);
                    w.skip(4ull * w.get32());
                }
            }
            break;
        default:
            if (!w.eof)
                fatal(13, filename);
            break;
        }
        if (w.eof || w.pos + 4 > w.len)
            break;
        uint32_t next = read32be(data + w.pos);
        if (next == 0)
            break;
        if (next == HUNK_PPC_CODE)
            return -result;
    }
    return result;
}

static int ados_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool is_lib)
{
    int r = hunk_identify(filename, data, length, is_lib);
    return r < 0 ? 0 : r;
}

static int ehf_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool is_lib)
{
    int r = hunk_identify(filename, data, length, is_lib);
    return r < 0 ? -r : r;
}

// ================================================================ reading

// Main read position. Every helper checks what it consumes against `left`
// before touching the bytes.
struct HunkCursor {
    uint8_t* start;
    uint8_t* pos;
    int64_t left;
    const char* name;
};

// Read position inside a HUNK_INDEX block (16-bit words).
struct IndexCursor {
    uint8_t* libstart; // first longword of the HUNK_LIB contents
    uint32_t libbytes; // length of the HUNK_LIB contents
    uint8_t* pool;     // first byte of the index
    uint32_t poolsize; // bytes of the string pool behind its size word
    uint8_t* ipos;
    int64_t ileft;
    uint8_t* resume_pos; // first byte behind the index
    int64_t resume;      // bytes that follow the index in the file
    const char* name;
};

static bool cursor_need(HunkCursor* c, int64_t n)
{
    if (n < 0 || n > c->left) {
        fatal(13, c->name);
    }
    return true;
}

// The next big-endian word of `bytes` (2 or 4) bytes; 0 past the end.
static uint32_t nextword(HunkCursor* c, int64_t bytes)
{
    if (!cursor_need(c, bytes))
        return 0;
    uint32_t v = bytes == 4 ? read32be(c->pos) : read16be(c->pos);
    c->pos += bytes;
    c->left -= bytes;
    return v;
}

static uint32_t nextword32(HunkCursor* c) { return nextword(c, 4); }
static uint32_t nextword16(HunkCursor* c) { return nextword(c, 2); }

static void movehunkptr32(HunkCursor* c, uint64_t n)
{
    if (n > static_cast<uint64_t>(c->left) / 4) {
        fatal(13, c->name);
    }
    c->pos += 4 * n;
    c->left -= 4 * static_cast<int64_t>(n);
}

static void alignhunkptr(HunkCursor* c)
{
    if ((c->pos - c->start) & 3)
        nextword16(c);
}

// A name of `nlongs` longwords at the cursor, in a zero-filled buffer; null
// for a length of 0.
static char* readhunkname(HunkCursor* c, uint32_t nlongs)
{
    if (nlongs == 0)
        return nullptr;
    if (!cursor_need(c, 4ll * nlongs))
        return nullptr;
    size_t n = 4ull * nlongs;
    char* buf = static_cast<char*>(alloczero(n + 4));
    for (size_t i = 0; i < n && c->pos[i]; i++)
        buf[i] = static_cast<char>(c->pos[i]);
    c->pos += n;
    c->left -= static_cast<int64_t>(n);
    return buf;
}

static char* gethunkname(HunkCursor* c) { return readhunkname(c, nextword32(c) & 0xffffff); }

static uint32_t readindex(IndexCursor* ic)
{
    if (ic->ileft < 2) {
        fatal(13, ic->name);
    }
    uint32_t v = read16be(ic->ipos);
    ic->ipos += 2;
    ic->ileft -= 2;
    return v;
}

static void skipindex(IndexCursor* ic, uint64_t n)
{
    if (n > static_cast<uint64_t>(ic->ileft)) {
        fatal(13, ic->name);
    }
    ic->ipos += n;
    ic->ileft -= static_cast<int64_t>(n);
}

// A copy of the pool string whose offset is the next index word.
static char* readstrpool(IndexCursor* ic)
{
    uint32_t off = readindex(ic);
    uint8_t* s = ic->pool + 2 + off;
    uint32_t room = off < ic->poolsize ? ic->poolsize - off : 0;
    uint32_t n = 0;
    while (n < room && s[n])
        n++;
    if (n == room) {
        fatal(13, ic->name);
    }
    char* buf = static_cast<char*>(alloc(n + 1));
    memcpy(buf, s, n);
    buf[n] = 0;
    return buf;
}

// Reader state of one file.
struct HunkReader {
    GlobalVars* gv;
    LinkFile* lf;
    HunkCursor c;
    ObjectUnit* unit;
    Section* sec;
    const char* pending; // name for the next content hunk; null: none
    int32_t hunkcnt;
    bool loadfile;
    // load files: the size table, for memory attributes
    uint8_t* sizetab;
    uint64_t sizetab_entries;
    // indexed libraries
    bool inlib;
    bool lib_started;
    IndexCursor ic;
    uint32_t unit_hunks_left;
};

static const char* unitname(HunkReader* r) { return r->unit ? r->unit->objname : r->lf->filename; }

static void finish_unit(HunkReader* r)
{
    if (r->unit)
        add_objunit(r->gv, r->unit, true);
    r->unit = nullptr;
}

// One relocation or external reference at `offset` of the open section; the
// addend is what the field holds.
static void hunk_reloc(HunkReader* r, const char* xrefname, uint32_t offset, int32_t target, uint8_t rtype,
                       uint16_t bpos, uint16_t bsiz, int64_t mask)
{
    Section* sec = r->sec;
    // Hunk numbers are unsigned; a huge one must not alias the sections that
    // are never referenced by number (id -1).
    if (!xrefname && target < 0) {
        fatal(52, r->lf->pathname, sec->name, unitname(r), target);
    }
    // Fields must lie inside contents (a bss hunk has none).
    if (!sec->data || static_cast<uint64_t>(offset) + field_bytes(bpos, bsiz) > sec->size) {
        fatal(13, r->lf->pathname);
    }
    int64_t addend = readsection(r->gv, rtype, sec->data + offset, bpos, bsiz, mask);
    Reloc* rel = newreloc(r->gv, sec, xrefname, nullptr, target, offset, rtype, addend);
    addreloc(sec, rel, bpos, bsiz, mask);
}

static void addlongrelocs(HunkReader* r, const RelocBlock& b)
{
    HunkCursor* c = &r->c;
    for (;;) {
        uint32_t count = nextword32(c);
        if (count == 0)
            break;
        int32_t target = static_cast<int32_t>(nextword32(c));
        if (!cursor_need(c, 4ll * count))
            return;
        for (uint32_t i = 0; i < count; i++)
            hunk_reloc(r, nullptr, nextword32(c), target, b.rtype, b.bpos, b.bsiz, b.mask);
    }
}

static void addshortrelocs32(HunkReader* r)
{
    HunkCursor* c = &r->c;
    for (;;) {
        uint32_t count = nextword16(c);
        if (count == 0)
            break;
        int32_t target = static_cast<int32_t>(nextword16(c));
        if (!cursor_need(c, 2ll * count))
            return;
        for (uint32_t i = 0; i < count; i++)
            hunk_reloc(r, nullptr, nextword16(c), target, R_ABS, 0, 32, -1);
    }
    alignhunkptr(c);
}

static void create_xrefs(HunkReader* r, const char* name, const ExtRefType& t)
{
    HunkCursor* c = &r->c;
    uint32_t count = nextword32(c);
    if (!cursor_need(c, 4ll * count))
        return;
    for (uint32_t i = 0; i < count; i++)
        hunk_reloc(r, name, nextword32(c), 0, t.rtype, t.bpos, t.bsiz, t.mask);
}

// One symbol definition of the unit. A global definition of a name the unit
// already holds as a local symbol takes that symbol over.
static void create_xdef(GlobalVars* gv, Section* sec, const char* name, int64_t value, uint8_t type, uint8_t bind)
{
    uint32_t size = 0;
    if (type == SYM_COMMON) {
        size = static_cast<uint32_t>(value);
        value = 4;
        sec = common_section(gv, sec->obj);
    }
    Symbol* old = addsymbol(gv, sec, name, nullptr, value, type, 0, 0, bind, size, false);
    if (old && bind == SYMB_GLOBAL && old->bind != SYMB_GLOBAL) {
        old->value = value;
        old->relsect = sec;
        old->type = type;
        old->size = size;
        old->flags = 0;
        old->info = 0;
        old->bind = SYMB_GLOBAL;
        addglobsym(gv, old);
    }
}

static void read_symbols(HunkReader* r)
{
    HunkCursor* c = &r->c;
    for (;;) {
        uint32_t e = nextword32(c);
        if (e == 0)
            return;
        uint8_t etype = static_cast<uint8_t>(e >> 24);
        const char* name = readhunkname(c, e & 0xffffff);
        if (!name)
            name = "";
        if (etype < 128) {
            uint32_t v = nextword32(c);
            switch (etype) {
            case EXT_SYMB:
                create_xdef(r->gv, r->sec, name, v, SYM_RELOC, SYMB_LOCAL);
                break;
            case EXT_DEF:
                create_xdef(r->gv, r->sec, name, v, SYM_RELOC, SYMB_GLOBAL);
                break;
            case EXT_ABS:
                // Absolute values are signed: library vector offsets are negative.
                create_xdef(r->gv, r->sec, name, static_cast<int32_t>(v), SYM_ABS, SYMB_GLOBAL);
                break;
            default:
                fatal(18, r->lf->pathname, name, unitname(r), etype);
            }
            continue;
        }
        const ExtRefType* t = find_reftype(etype);
        if (!t) {
            fatal(18, r->lf->pathname, name, unitname(r), etype);
        }
        if (t->common)
            create_xdef(r->gv, r->sec, name, nextword32(c), SYM_COMMON, SYMB_GLOBAL);
        create_xrefs(r, name, *t);
    }
}

static void read_debug(HunkReader* r)
{
    HunkCursor* c = &r->c;
    uint32_t n = nextword32(c);
    if (n < 3) {
        movehunkptr32(c, n);
        return;
    }
    if (!cursor_need(c, 4ll * n))
        return;
    uint32_t base = nextword32(c);
    uint32_t tag = nextword32(c);
    if (tag != LINE_TAG) {
        movehunkptr32(c, n - 2);
        return;
    }
    uint32_t namelen = read32be(c->pos) & 0xffffff;
    if (namelen > n - 3) {
        fatal(13, r->lf->pathname);
    }
    const char* source = gethunkname(c);
    uint32_t rest = n - 3 - namelen;
    uint32_t count = rest / 2;
    auto* ld = reinterpret_cast<HunkLineDebug*>(
        addtargetext(r->sec, TEXT_HUNKDEBUG, TEXT_HUNKDEBUG_LINE, 0, sizeof(HunkLineDebug)));
    ld->source = source ? source : "";
    ld->count = count;
    ld->lines = static_cast<uint32_t*>(alloc(sizeof(uint32_t) * (count ? count : 1)));
    ld->offsets = static_cast<uint32_t*>(alloc(sizeof(uint32_t) * (count ? count : 1)));
    for (uint32_t i = 0; i < count; i++) {
        ld->lines[i] = nextword32(c);
        ld->offsets[i] = nextword32(c) + base;
    }
    // An odd longword left over cannot form a pair; it is skipped.
    movehunkptr32(c, rest - 2 * count);
}

static void read_content_hunk(HunkReader* r, uint32_t typeword)
{
    GlobalVars* gv = r->gv;
    HunkCursor* c = &r->c;
    uint32_t type = typeword & HUNK_TYPEMASK;
    if (!r->unit || r->sec)
        fatal(16, r->lf->pathname, "Section", unitname(r));

    uint8_t mem;
    if (r->loadfile) {
        if (r->sizetab_entries == 0) { // more hunks than the header announces
            fatal(13, r->lf->pathname);
            return;
        }
        uint32_t sw = read32be(r->sizetab);
        r->sizetab += 4;
        r->sizetab_entries--;
        if ((sw & HUNKF_MEMBITS) == HUNKF_MEMBITS) {
            mem = 0;
            r->sizetab += 4; // extra attribute longword (accounted for when the table was skipped)
        } else {
            mem = static_cast<uint8_t>(sw >> 24) & SF_MEMBITS;
        }
    } else {
        mem = static_cast<uint8_t>(typeword >> 24) & SF_MEMBITS;
    }

    uint32_t sizelw = nextword32(c) & HUNK_TYPEMASK;
    uint32_t size = sizelw * 4;

    const char* name = r->pending;
    if (gv->fix_unnamed && (!name || !*name)) {
        name = (type == HUNK_DATA) ? ".data" : (type == HUNK_BSS) ? ".bss" : ".text";
    } else if (!name && r->loadfile) {
        // An unnamed hunk of a load file gets a name of its own, so that it
        // joins no other hunk by name. The name counts such hunks in the
        // order they are read: the same inputs always give the same names
        // (a memory address would change from run to run).
        static uint32_t unnamed_loadfile_hunks = 0;
        char* buf = static_cast<char*>(alloc(12));
        snprintf(buf, 12, "S%08lx", static_cast<unsigned long>(unnamed_loadfile_hunks++));
        name = buf;
    }

    uint8_t* contents = nullptr;
    if (type != HUNK_BSS) {
        if (!cursor_need(c, size))
            return;
        contents = c->pos;
    }
    Section* s = create_section(r->unit, name, contents, size);
    s->id = r->hunkcnt++;
    s->alignment = gv->min_alignment > 2 ? gv->min_alignment : 2;
    switch (type) {
    case HUNK_CODE:
        s->type = ST_CODE;
        s->protection = SP_READ | SP_EXEC;
        s->flags = mem | SF_ALLOC;
        break;
    case HUNK_PPC_CODE:
        s->type = ST_CODE;
        s->protection = SP_READ | SP_EXEC;
        s->flags = mem | SF_EHFPPC | SF_ALLOC;
        break;
    case HUNK_DATA:
        s->type = ST_DATA;
        s->protection = SP_READ | SP_WRITE;
        s->flags = mem | SF_ALLOC;
        break;
    default:
        s->type = ST_BSS;
        s->protection = SP_READ | SP_WRITE;
        s->flags = mem | SF_ALLOC | SF_UNINITIALIZED;
        break;
    }
    if (contents)
        movehunkptr32(c, sizelw);
    r->sec = s;
}

static void read_header(HunkReader* r)
{
    HunkCursor* c = &r->c;
    if (c->pos != c->start + 4) // the type longword was consumed already
        fatal(16, r->lf->pathname, "HUNK_HEADER", r->lf->filename);
    finish_unit(r);
    r->unit = create_objunit(r->gv, r->lf, r->lf->filename);
    r->loadfile = true;
    uint32_t d = nextword32(c);
    if (d) {
        movehunkptr32(c, d);
        nextword32(c);
    }
    nextword32(c); // table size
    uint32_t f = nextword32(c);
    uint32_t l = nextword32(c);
    if (l < f) {
        fatal(13, r->lf->pathname);
    }
    r->sizetab = c->pos;
    r->sizetab_entries = static_cast<uint64_t>(l - f) + 1;
    for (uint64_t i = 0; i < r->sizetab_entries; i++)
        if ((nextword32(c) & HUNKF_MEMBITS) == HUNKF_MEMBITS)
            nextword32(c);
    r->hunkcnt = 0;
}

// Before each hunk of an index unit: its name becomes the pending name.
static void index_prepare_hunk(HunkReader* r)
{
    r->pending = readstrpool(&r->ic);
    skipindex(&r->ic, 4);
}

// Walks the index: called right after HUNK_LIB (hunk_ended false) and after
// every HUNK_END inside the library.
static void index_step(HunkReader* r, bool hunk_ended)
{
    IndexCursor* ic = &r->ic;
    if (hunk_ended) {
        uint32_t nrefs = readindex(ic);
        skipindex(ic, 2ull * nrefs);
        uint32_t ndefs = readindex(ic);
        for (uint32_t i = 0; i < ndefs; i++) {
            const char* name = readstrpool(ic);
            uint32_t value = readindex(ic);
            uint32_t tw = readindex(ic);
            if ((tw & 0xff & ~0x40u) == 2) {
                uint32_t v = value | ((tw & 0xff00) << 8);
                if (tw & 0x40)
                    v |= 0xff000000u;
                create_xdef(r->gv, r->sec, name, static_cast<int32_t>(v), SYM_ABS, SYMB_GLOBAL);
            } else if (tw == 1) {
                create_xdef(r->gv, r->sec, name, value, SYM_RELOC, SYMB_GLOBAL);
            } else {
                fatal(18, r->lf->pathname, name, unitname(r), static_cast<int>(tw));
            }
        }
        r->sec = nullptr;
        r->pending = nullptr;
        if (--r->unit_hunks_left > 0) {
            index_prepare_hunk(r);
            return;
        }
        finish_unit(r);
    }
    for (;;) {
        if (ic->ileft <= 2) {
            // Index done: reading goes on behind it.
            r->c.pos = ic->resume_pos;
            r->c.left = ic->resume;
            r->inlib = false;
            return;
        }
        const char* uname = readstrpool(ic);
        uint32_t firsthunk = readindex(ic);
        uint32_t nhunks = readindex(ic);
        if (4ull * firsthunk >= ic->libbytes) {
            fatal(13, r->lf->pathname);
        }
        r->unit = create_objunit(r->gv, r->lf, uname);
        r->hunkcnt = 0;
        r->c.pos = ic->libstart + 4ull * firsthunk;
        r->c.left = (r->c.start + r->lf->length) - r->c.pos;
        if (nhunks == 0) { // a unit without hunks defines nothing
            finish_unit(r);
            continue;
        }
        r->unit_hunks_left = nhunks;
        index_prepare_hunk(r);
        return;
    }
}

static void read_lib(HunkReader* r)
{
    HunkCursor* c = &r->c;
    if (r->sec)
        fatal(15, r->lf->pathname, r->sec->name, unitname(r));
    finish_unit(r);
    uint32_t n = nextword32(c);
    IndexCursor* ic = &r->ic;
    ic->name = c->name;
    ic->libstart = c->pos;
    movehunkptr32(c, n);
    ic->libbytes = 4 * n;
    if (c->left < 4 || (read32be(c->pos) & HUNK_TYPEMASK) != HUNK_INDEX)
        fatal(23, r->lf->pathname, "HUNK_INDEX");
    nextword32(c);
    uint32_t m = nextword32(c);
    if (!cursor_need(c, 4ll * m))
        return;
    ic->pool = c->pos;
    ic->ipos = c->pos;
    ic->ileft = 4ll * m;
    ic->resume_pos = c->pos + 4ull * m;
    ic->resume = c->left - 4ll * m;
    ic->poolsize = readindex(ic);
    // Index words stay on even positions; an odd pool size has a pad byte.
    skipindex(ic, (ic->poolsize + 1) & ~1u);
    r->inlib = true;
    index_step(r, false);
}

static void hunk_readconv(GlobalVars* gv, LinkFile* lf)
{
    HunkReader rd{};
    HunkReader* r = &rd;
    r->gv = gv;
    r->lf = lf;
    lf->objname = lf->filename;
    r->c = HunkCursor{lf->data, lf->data, static_cast<int64_t>(lf->length), lf->filename};
    r->loadfile = lf->length >= 4 && read32be(lf->data) == HUNK_HEADER;
    HunkCursor* c = &r->c;

    for (;;) {
        if (c->left < 4 || read32be(c->pos) == 0) {
            if (r->inlib) // the member hunks ran out before the index said they end
                fatal(13, lf->pathname);
            break;
        }
        uint32_t typeword = nextword32(c);
        uint32_t type = typeword & HUNK_TYPEMASK;
        if (r->inlib && (type == HUNK_UNIT || type == HUNK_HEADER || type == HUNK_LIB)) {
            fatal(13, lf->pathname);
        }
        switch (type) {
        case HUNK_UNIT: {
            if (r->sec)
                fatal(15, lf->pathname, r->sec->name, unitname(r));
            const char* name = gethunkname(c);
            finish_unit(r);
            r->unit = create_objunit(gv, lf, name);
            r->hunkcnt = 0;
            r->pending = nullptr;
            break;
        }
        case HUNK_NAME: {
            if (!r->unit || r->sec)
                fatal(17, lf->pathname, "HUNK_NAME", unitname(r));
            const char* name = gethunkname(c);
            r->pending = name;
            break;
        }
        case HUNK_CODE:
        case HUNK_DATA:
        case HUNK_BSS:
        case HUNK_PPC_CODE:
            read_content_hunk(r, typeword);
            break;
        case HUNK_RELOC32SHORT:
            if (!r->sec)
                fatal(17, lf->pathname, "HUNK_RELOC32SHORT", unitname(r));
            addshortrelocs32(r);
            break;
        case HUNK_ABSRELOC32:
        case HUNK_RELRELOC16:
        case HUNK_RELRELOC8:
        case HUNK_DREL32:
        case HUNK_DREL16:
        case HUNK_DREL8:
        case HUNK_RELRELOC32:
        case HUNK_ABSRELOC16:
        case HUNK_RELRELOC26:
            if (type == HUNK_DREL32 && r->loadfile) {
                // In load files this id carries short-form 32-bit relocations.
                if (!r->sec)
                    fatal(17, lf->pathname, "HUNK_RELOC32SHORT", unitname(r));
                addshortrelocs32(r);
                break;
            }
            for (const RelocBlock& b : longreloc_blocks) {
                if (b.id != type)
                    continue;
                if (!r->sec)
                    fatal(17, lf->pathname, b.name, unitname(r));
                addlongrelocs(r, b);
            }
            break;
        case HUNK_EXT:
        case HUNK_SYMBOL:
            if (!r->sec)
                fatal(17, lf->pathname, type == HUNK_EXT ? "HUNK_EXT" : "HUNK_SYMBOL", unitname(r));
            read_symbols(r);
            break;
        case HUNK_DEBUG:
            if (!r->sec)
                fatal(17, lf->pathname, "HUNK_DEBUG", unitname(r));
            read_debug(r);
            break;
        case HUNK_END:
            if (!r->sec)
                fatal(17, lf->pathname, "HUNK_END", unitname(r));
            addtail(&r->unit->sections, &r->sec->n);
            if (r->inlib) {
                index_step(r, true);
            } else {
                r->sec = nullptr;
                r->pending = nullptr;
            }
            break;
        case HUNK_HEADER:
            read_header(r);
            break;
        case HUNK_LIB:
            read_lib(r);
            break;
        case HUNK_OVERLAY:
            fatal(175, lf->pathname, "HUNK_OVERLAY", unitname(r));
        case HUNK_BREAK:
            fatal(175, lf->pathname, "HUNK_BREAK", unitname(r));
        case HUNK_INDEX:
            fatal(17, lf->pathname, "HUNK_INDEX", unitname(r));
        default:
            fatal(13, lf->pathname);
        }
    }
    // A hunk still open here had no HUNK_END and is dropped.
    finish_unit(r);
}

// ================================================================ joining and flags

static unsigned long hunk_headersize(GlobalVars*) { return 0; }

static int hunk_cmpsecflags(uint8_t lnkflags, uint8_t secflags)
{
    uint8_t a = lnkflags & SF_MEMBITS, b = secflags & SF_MEMBITS;
    if (a && b && a != b)
        return -1;
    return (lnkflags & ~0x3f) | secflags;
}

static int hunk_targetlink(GlobalVars* gv, LinkedSection* ls, Section* sec)
{
    bool named = (gv->small_code && sec->type == ST_CODE) ||
                 (gv->small_data && (sec->type == ST_DATA || sec->type == ST_BSS)) || (ls->name && *ls->name) ||
                 (sec->name && *sec->name);
    if (!named)
        return -1;
    if (!strcmp(sec->name, "_NOMERGE") || (ls->name && !strcmp(ls->name, "_NOMERGE")))
        return -1;
    if (gv->dest_object)
        return 0;
    if (ls->name && !strcmp(ls->name, "__MERGED") && !strcmp(sec->name, "__MERGED")) {
        if (sec->type == ST_CODE)
            error(57, getobjname(sec->obj));
        return 1;
    }
    return 0;
}

// The joining rule looks at an output section only through its name, and
// tells apart only these kinds of names.
static int hunk_linkclass(GlobalVars*, LinkedSection* ls)
{
    if (!ls->name || !*ls->name)
        return 0;
    if (!strcmp(ls->name, "_NOMERGE"))
        return 1;
    if (!strcmp(ls->name, "__MERGED"))
        return 2;
    return 3;
}

// ================================================================ linker symbols

enum {
    LNK_DATA_BAS_ = 0,
    LNK_DATA_LEN_,
    LNK_BSS_LEN_,
    LNK_LinkerDB,
    LNK__BSSBAS,
    LNK__BSSLEN,
    LNK___ctors,
    LNK___dtors,
    LNK__DATA_BAS,
    LNK__DATA_LEN,
    LNK__BSS_LEN,
    LNK__RESIDENT,
    LNK___machtype,
    LNK___text_size,
    LNK___data_size,
    LNK___bss_size,
    LNK_SDA_BASE_,
    LNK_SDA2_BASE_,
    LNK_COUNT
};
static const char* const ados_symnames[LNK_COUNT] = {
    "_DATA_BAS_",    "_DATA_LEN_",  "_BSS_LEN_",    "_LinkerDB",   "__BSSBAS",      "__BSSLEN",
    "___ctors",      "___dtors",    "__DATA_BAS",   "__DATA_LEN",  "__BSS_LEN",     "__RESIDENT",
    "___machtype",   "___text_size", "___data_size", "___bss_size", "_SDA_BASE_",    "_SDA2_BASE_",
};

static bool lnksym_is_reloc(int id)
{
    return id == LNK_DATA_BAS_ || id == LNK_LinkerDB || id == LNK__BSSBAS || id == LNK__DATA_BAS ||
           id == LNK_SDA_BASE_ || id == LNK_SDA2_BASE_;
}

static Symbol* ados_lnksym(GlobalVars* gv, Section* sec, Reloc* xref)
{
    if (gv->dest_object)
        return nullptr;
    int id = -1;
    for (int i = 0; i < LNK_COUNT; i++)
        if (!strcmp(xref->xrefname, ados_symnames[i])) {
            id = i;
            break;
        }
    if (id < 0)
        return nullptr;
    if (id == LNK___ctors)
        return findlnksymbol(gv, "___CTOR_LIST__");
    if (id == LNK___dtors)
        return findlnksymbol(gv, "___DTOR_LIST__");
    Symbol* sym = addlnksymbol(gv, ados_symnames[id], 0, SYM_ABS, SYMF_LNKSYM, SYMI_OBJECT, SYMB_GLOBAL, 0);
    if (lnksym_is_reloc(id))
        sym->type = SYM_RELOC;
    sym->lnksym_id = id;
    if ((id == LNK_DATA_BAS_ || id == LNK_LinkerDB || id == LNK__DATA_BAS) &&
        !find_any_symbol(gv, sec, ados_symnames[LNK_SDA_BASE_])) {
        Symbol* sda = addlnksymbol(gv, ados_symnames[LNK_SDA_BASE_], 0, SYM_RELOC, SYMF_LNKSYM, SYMI_OBJECT,
                                   SYMB_GLOBAL, 0);
        sda->lnksym_id = LNK_SDA_BASE_;
    }
    return sym;
}

// Of the allocated output sections: the others are no part of a load file.
static uint32_t first_size_of_type(GlobalVars* gv, uint8_t type)
{
    LinkedSection* ls = find_lnksec(gv, nullptr, type, SF_ALLOC, SF_ALLOC, 0);
    return ls ? ls->size : 0;
}

static void ados_setlnksym(GlobalVars* gv, Symbol* sym)
{
    if (!(sym->flags & SYMF_LNKSYM))
        return;
    int id = sym->lnksym_id;
    if (id == LNK___ctors || id == LNK___dtors)
        return;
    sym->flags &= ~SYMF_LNKSYM;

    LinkedSection* ls = nullptr;
    if (id == LNK_SDA2_BASE_) {
        ls = find_lnksec(gv, ".sdata2", ST_DATA, 0, 0, 0);
        if (!ls)
            ls = find_lnksec(gv, ".sbss2", ST_BSS, 0, 0, 0);
    }
    if (!ls)
        ls = smalldata_section(gv);
    uint32_t size = ls ? ls->size : 0;
    uint32_t filesize = ls ? ls->filesize : 0;
    int64_t baseoff = dest_fmt(gv)->baseoff;
    int64_t v = 0;
    switch (id) {
    case LNK_DATA_BAS_:
    case LNK__DATA_BAS:
        v = 0;
        break;
    case LNK_DATA_LEN_:
    case LNK__DATA_LEN:
        v = filesize;
        break;
    case LNK_BSS_LEN_:
    case LNK__BSSLEN:
    case LNK__BSS_LEN:
        v = size - filesize;
        break;
    case LNK_LinkerDB:
    case LNK_SDA_BASE_:
    case LNK_SDA2_BASE_:
        v = baseoff;
        break;
    case LNK__BSSBAS:
        v = filesize;
        break;
    case LNK___text_size:
        v = first_size_of_type(gv, ST_CODE);
        break;
    case LNK___data_size:
        v = first_size_of_type(gv, ST_DATA);
        break;
    case LNK___bss_size:
        v = first_size_of_type(gv, ST_BSS);
        break;
    default: // __RESIDENT, ___machtype
        v = 0;
        break;
    }
    Section* first = (ls && !ls->sections.empty()) ? reinterpret_cast<Section*>(ls->sections.first()) : nullptr;
    if (sym->type == SYM_RELOC) {
        if (first) {
            // An offset from the output section's start, expressed from its first member.
            v -= first->offset;
        } else {
            // No section to be relative to: the value stands alone.
            sym->type = SYM_ABS;
        }
    }
    sym->relsect = first;
    sym->value = v;
}

// ================================================================ PowerPC extension: symbols

static const char ehf_addrsym[] = "@_";

// A definition the lookup takes at once for a reference from `arg` (the
// referencing section): one that is not relocatable, or one in code of the
// same processor (PowerPC or not).
static bool same_processor(Symbol* s, void* arg)
{
    Section* sec = static_cast<Section*>(arg);
    if (s->type != SYM_RELOC)
        return true;
    uint8_t f = s->relsect ? s->relsect->flags : 0;
    return (f & SF_EHFPPC) == (sec->flags & SF_EHFPPC);
}

static Symbol* ehf_findsymbol(GlobalVars* gv, Section* sec, const char* name)
{
    // Bounded restarts: an indirect chain that loops ends as "not found".
    for (int depth = 0; depth < 1000; depth++) {
        // The entries of the name in the bucket's chain order, through the
        // global table's name index (a walk of the chain with string
        // compares costs most of a large link).
        Symbol* cand = sec ? find_global_entry(gv, name, same_processor, sec) : nullptr;
        if (!cand)
            cand = find_global_entry(gv, name, nullptr, nullptr);
        if (!cand)
            return nullptr;
        if (cand->type != SYM_INDIR || !cand->indir_name)
            return cand;
        name = cand->indir_name;
    }
    return nullptr;
}

static Symbol* ehf_lnksym(GlobalVars* gv, Section* sec, Reloc* xref)
{
    const char* name = xref->xrefname;
    if ((gv->dest_object && !gv->alloc_addr) || strncmp(name, ehf_addrsym, 2) != 0)
        return ados_lnksym(gv, sec, xref);
    const char* s = name + 2;
    if (!find_any_symbol(gv, sec, s))
        return ados_lnksym(gv, sec, xref);

    size_t n = strlen(s);
    char* objname = static_cast<char*>(alloc(n + 3));
    snprintf(objname, n + 3, "%s.o", s);
    uint8_t* cell = static_cast<uint8_t*>(alloczero(4));
    ObjectUnit* obj = art_objunit(gv, objname, cell, 4);
    Section* toc = add_section(obj, ".tocd", cell, 4, ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 2, false);
    Reloc* r = newreloc(gv, toc, s, nullptr, 0, 0, R_ABS, 0);
    addreloc(toc, r, 0, 32, -1);
    if (addsymbol(gv, toc, name, nullptr, 0, SYM_RELOC, 0, SYMI_OBJECT, SYMB_GLOBAL, 4, false))
        ierror("ehf_lnksym(): %s was assumed to be undefined, but in reality it *is* defined", name);
    Symbol* sym = findsymbol(gv, sec, name);
    if (!sym)
        ierror("ehf_lnksym(): The just defined symbol %s has disappeared", name);
    return sym;
}

// ================================================================ writing

namespace {

// Output through one buffer: a hunk file is mostly longwords, and passing
// each of them to stdio on its own costs more than building them. Runs of
// bytes larger than half the buffer (section contents) go to the file
// directly. The writer flushes at its end.
class HunkOut {
public:
    explicit HunkOut(FILE* f) : f_(f) {}
    HunkOut(const HunkOut&) = delete;
    HunkOut& operator=(const HunkOut&) = delete;

    void u32(uint32_t v)
    {
        uint8_t* p = room(4);
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
    }

    void u16(uint16_t v)
    {
        uint8_t* p = room(2);
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }

    void bytes(const void* data, size_t n)
    {
        if (n > kSize / 2) {
            flush();
            fwritex(f_, data, n);
            return;
        }
        if (n)
            memcpy(room(n), data, n);
    }

    void gap(long n)
    {
        while (n > 0) {
            size_t piece = n > static_cast<long>(kSize / 2) ? kSize / 2 : static_cast<size_t>(n);
            memset(room(piece), 0, piece);
            n -= static_cast<long>(piece);
        }
    }

    void flush()
    {
        fwritex(f_, buf_, used_);
        used_ = 0;
    }

private:
    static constexpr size_t kSize = 1 << 16;

    // `n` bytes at the end of the buffer, at most half its size.
    uint8_t* room(size_t n)
    {
        if (used_ + n > kSize)
            flush();
        uint8_t* p = buf_ + used_;
        used_ += n;
        return p;
    }

    FILE* f_;
    size_t used_ = 0;
    uint8_t buf_[kSize];
};

} // namespace

// Output state of one hunk: which symbol blocks are open.
static bool symhunk, exthunk;

static uint32_t name_longs(const char* name) { return name ? static_cast<uint32_t>((strlen(name) + 3) / 4) : 0; }

static void hunk_name(HunkOut& o, const char* name)
{
    size_t n = name ? strlen(name) : 0;
    o.bytes(name, n);
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    o.bytes(zeros, (4 - (n & 3)) & 3);
}

static void hunk_name_len(HunkOut& o, const char* name)
{
    o.u32(name_longs(name));
    hunk_name(o, name);
}

static const char* hunk_fmtname = "amigahunk"; // the name messages of both formats use

// Writes every relocation's addend into the contents; the hunk relocation
// blocks carry none (the loader adds the hunk address to the field).
static void fix_reloc_addends(GlobalVars* gv, LinkedSection* ls, list* relocs)
{
    for (Reloc* r : each<Reloc>(*relocs)) {
        if (!r->insert || r->rtype == R_NONE)
            continue;
        uint32_t need = 0;
        for (const RelocInsert* ri = r->insert; ri; ri = ri->next) {
            uint32_t b = field_bytes(ri->bpos, ri->bsiz);
            if (b > need)
                need = b;
        }
        if (static_cast<uint64_t>(r->offset) + need > held_size(ls))
            ierror("fix_reloc_addends(): relocation at %s+0x%x lies outside the section", ls->name,
                   static_cast<unsigned>(r->offset));
        if (writesection(gv, ls->data + r->offset, r, r->addend))
            error(35, gv->dest_name, ls->name, static_cast<unsigned>(r->offset),
                  static_cast<unsigned long long>(r->addend), reloc_name(r->rtype), r->insert->bpos,
                  r->insert->bsiz, static_cast<unsigned long long>(r->insert->mask));
    }
}

// The output sections written as hunks, in order, and the hunk number of
// every output section by its index (-1: not written). A load file leaves
// out the sections that are not allocated (.comment and the like of ELF
// inputs): nothing of them would be used at run time, but the loader would
// still give them memory.
struct HunkTable {
    std::vector<LinkedSection*> secs;
    std::vector<int32_t> hunk;
};

static HunkTable make_hunktable(GlobalVars* gv, const char* who, bool loadfile)
{
    HunkTable t;
    std::vector<LinkedSection*> all;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        all.push_back(ls);
    for (size_t i = 0; i < all.size(); i++)
        if (all[i]->index != static_cast<int32_t>(i))
            ierror("%s(): %d sections in list, but it should be %d", who, static_cast<int>(all.size()),
                   static_cast<int>(all.back()->index + 1));
    for (LinkedSection* ls : all) {
        if (loadfile && !(ls->flags & SF_ALLOC)) {
            t.hunk.push_back(-1);
            continue;
        }
        t.hunk.push_back(static_cast<int32_t>(t.secs.size()));
        t.secs.push_back(ls);
    }
    return t;
}

// A reference from `ls` at `offset` into a section that is not written:
// names the member it comes from, as the engine's messages do.
static void unwritten_target(GlobalVars* gv, LinkedSection* ls, uint32_t offset, LinkedSection* target)
{
    Section* from = nullptr;
    for (Section* m : each<Section>(ls->sections))
        if (m->offset <= offset)
            from = m;
    if (from)
        error(137, getobjname(from->obj), from->name, static_cast<unsigned>(offset - from->offset), target->name);
    else
        error(137, gv->dest_name, ls->name, static_cast<unsigned>(offset), target->name);
}

// Whether a relocation's first insert is the field this block describes.
static bool reloc_field_matches(Reloc* r, uint8_t rtype, int size)
{
    const RelocInsert* ri = r->insert;
    if (r->rtype != rtype || !ri || ri->next)
        return false;
    if (size == 24)
        return ri->bpos == 6 && ri->bsiz == 24 && (ri->mask & 0x3ffffff) == 0x3fffffc;
    if (size == 14)
        return ri->bpos == 16 && ri->bsiz == 14 && (ri->mask & 0xffff) == 0xfffc;
    uint64_t low = size >= 64 ? ~0ull : ((1ull << size) - 1);
    return ri->bpos == 0 && ri->bsiz == size && (static_cast<uint64_t>(ri->mask) & low) == low;
}

static void reloc_hunk(GlobalVars* gv, HunkOut& o, LinkedSection* ls, const HunkTable& ht, uint32_t block_id,
                       uint8_t rtype, int size)
{
    // (target hunk, offset) of every relocation taken, in list order; a
    // stable sort by hunk then gives the groups with their offsets in order.
    // The vectors are kept from call to call: most calls find nothing or a
    // few relocations, and would spend more on allocating than on them.
    static std::vector<std::pair<uint32_t, uint32_t>> taken;
    static std::vector<std::pair<size_t, size_t>> groups;
    taken.clear();
    groups.clear();
    uint32_t maxoff = 0;
    for (Reloc* r : each<Reloc>(ls->relocs)) {
        if (!reloc_field_matches(r, rtype, size))
            continue;
        remnode(&r->n);
        LinkedSection* t = r->relocsect.lnk;
        if (!t)
            ierror("reloc_hunk(): relocation at %s+0x%x has no target section", ls->name,
                   static_cast<unsigned>(r->offset));
        if (t->index < 0)
            continue; // the linker's own section at address 0: the field already holds the value
        if (static_cast<size_t>(t->index) >= ht.hunk.size())
            ierror("reloc_hunk(): relocation at %s+0x%x refers to section %s, which is not written", ls->name,
                   static_cast<unsigned>(r->offset), t->name);
        int32_t hunk = ht.hunk[t->index];
        if (hunk < 0) {
            unwritten_target(gv, ls, r->offset, t);
            continue;
        }
        uint32_t off = r->offset + (size == 14 ? 2 : r->insert->bpos / 8);
        taken.emplace_back(static_cast<uint32_t>(hunk), off);
        if (off > maxoff)
            maxoff = off;
    }
    if (taken.empty())
        return;
    auto by_hunk = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (std::is_sorted(taken.begin(), taken.end(), by_hunk)) {
        // in order already
    } else if (taken.size() < ht.secs.size()) {
        std::stable_sort(taken.begin(), taken.end(), by_hunk);
    } else {
        // A stable counting sort, for more relocations than hunks (its
        // table has a counter for every hunk).
        static std::vector<uint32_t> first;
        static std::vector<std::pair<uint32_t, uint32_t>> sorted;
        first.assign(ht.secs.size() + 1, 0);
        for (const auto& t : taken)
            first[t.first + 1]++;
        for (size_t h = 1; h < first.size(); h++)
            first[h] += first[h - 1];
        sorted.resize(taken.size());
        for (const auto& t : taken)
            sorted[first[t.first]++] = t;
        taken.swap(sorted);
    }

    // Runs of one target hunk: [begin, end) index pairs into `taken`.
    for (size_t i = 0; i < taken.size();) {
        size_t j = i;
        while (j < taken.size() && taken[j].first == taken[i].first)
            j++;
        groups.emplace_back(i, j);
        i = j;
    }

    bool shortform = block_id == HUNK_ABSRELOC32 && gv->reloctab_format == RTAB_SHORTOFF && maxoff <= 0xffff;
    for (const auto& g : groups)
        if (g.second - g.first > 0xffff || taken[g.first].first > 0xffff)
            shortform = false;

    if (shortform) {
        o.u32(gv->dest_object ? HUNK_RELOC32SHORT : HUNK_DREL32);
        uint32_t words = 0;
        for (const auto& g : groups) {
            o.u16(static_cast<uint16_t>(g.second - g.first));
            o.u16(static_cast<uint16_t>(taken[g.first].first));
            for (size_t k = g.first; k < g.second; k++)
                o.u16(static_cast<uint16_t>(taken[k].second));
            words += 2 + static_cast<uint32_t>(g.second - g.first);
        }
        o.u16(0);
        words++;
        if (words & 1)
            o.u16(0);
        return;
    }

    o.u32(block_id);
    for (const auto& g : groups) {
        for (size_t i = g.first; i < g.second; i += 65536) {
            size_t n = g.second - i < 65536 ? g.second - i : 65536;
            o.u32(static_cast<uint32_t>(n));
            o.u32(taken[g.first].first);
            for (size_t k = i; k < i + n; k++)
                o.u32(taken[k].second);
        }
    }
    o.u32(0);
}

static void unsupp_relocs(LinkedSection* ls)
{
    for (Reloc* r : each<Reloc>(ls->relocs)) {
        remnode(&r->n);
        if (r->rtype == R_NONE || (r->flags & RELF_INTERNAL))
            continue; // nothing to carry
        const RelocInsert* ri = r->insert;
        error(32, hunk_fmtname, reloc_name(r->rtype), ri ? ri->bpos : 0, ri ? ri->bsiz : 0,
              static_cast<unsigned long long>(ri ? ri->mask : 0), ls->name, static_cast<unsigned>(r->offset));
    }
}

static bool info_writable(Symbol* s)
{
    return s->info == SYMI_NOTYPE || s->info == SYMI_OBJECT || s->info == SYMI_FUNC;
}

// Hunk-relative value of a symbol (sections may lie elsewhere under a script).
static uint32_t symvalue(Symbol* s, LinkedSection* ls)
{
    int64_t v = s->value;
    if (s->type == SYM_RELOC)
        v -= ls->base;
    return static_cast<uint32_t>(v);
}

// One group of symbol definitions written: the symbols of a binding and a
// type, as `ext_type` (EXT_SYMB for the symbol block, EXT_IGNORE for none).
struct ExtPass {
    uint8_t bind, type;
    int ext_type;
};

// The symbols of an output section sorted by the pass that writes them, in
// list order, and those no pass takes.
struct PassSymbols {
    std::vector<std::vector<Symbol*>> pass;
    std::vector<Symbol*> rest;
};

// Sorts the symbols of `ls` for the `n` passes in one walk of the list,
// rather than one per pass. The list is emptied: every symbol is written,
// dropped or refused from the vectors.
static PassSymbols ext_pass_symbols(LinkedSection* ls, const ExtPass* passes, size_t n)
{
    PassSymbols out;
    out.pass.resize(n);
    for (Symbol* s : each<Symbol>(ls->symbols)) {
        size_t i = n;
        if (info_writable(s))
            for (i = 0; i < n; i++)
                if (s->bind == passes[i].bind && s->type == passes[i].type)
                    break;
        (i < n ? out.pass[i] : out.rest).push_back(s);
    }
    initlist(&ls->symbols);
    return out;
}

static void ext_defs(GlobalVars* gv, HunkOut& o, LinkedSection* ls, const std::vector<Symbol*>& syms, int ext_type)
{
    // A large table spends its time waiting for symbols and their names,
    // which lie anywhere in memory: ask for the symbol 16 places ahead and,
    // once it has arrived, for its name 8 places ahead.
    constexpr size_t SYM_AHEAD = 16, NAME_AHEAD = 8;
    for (size_t k = 0; k < syms.size(); k++) {
        if (k + SYM_AHEAD < syms.size())
            __builtin_prefetch(syms[k + SYM_AHEAD]);
        if (k + NAME_AHEAD < syms.size())
            __builtin_prefetch(syms[k + NAME_AHEAD]->name);
        Symbol* s = syms[k];
        if (discard_symbol(gv, s))
            continue;
        if (ext_type == EXT_IGNORE) {
            if (s->type == SYM_COMMON && !(s->flags & SYMF_REFERENCED))
                error(93, hunk_fmtname, s->name);
            continue;
        }
        size_t len = strlen(s->name);
        if (ext_type == EXT_SYMB) {
            if (!symhunk) {
                o.u32(HUNK_SYMBOL);
                symhunk = true;
            }
            if (len > 124) {
                o.u32(31);
                o.bytes(s->name, 124);
            } else {
                o.u32(static_cast<uint32_t>((len + 3) / 4));
                o.bytes(s->name, len);
                o.gap((4 - (len & 3)) & 3);
            }
        } else {
            if (!exthunk) {
                o.u32(HUNK_EXT);
                exthunk = true;
            }
            o.u32((static_cast<uint32_t>(ext_type) << 24) | static_cast<uint32_t>((len + 3) / 4));
            o.bytes(s->name, len);
            o.gap((4 - (len & 3)) & 3);
        }
        o.u32(symvalue(s, ls));
    }
}

// Runs passes [first, last) of a table whose symbols were sorted by
// ext_pass_symbols.
static void ext_passes(GlobalVars* gv, HunkOut& o, LinkedSection* ls, const ExtPass* passes,
                       const PassSymbols& syms, size_t first, size_t last)
{
    for (size_t i = first; i < last; i++)
        ext_defs(gv, o, ls, syms.pass[i], passes[i].ext_type);
}

// The symbols no pass took: those of a kind the format has no place for
// are refused.
static void unsupp_symbols(const PassSymbols& syms)
{
    for (Symbol* s : syms.rest)
        if (info_writable(s))
            error(33, hunk_fmtname, s->name, sym_bind[s->bind], sym_type[s->type], sym_info[s->info]);
}

static bool has_linedebug(LinkedSection* ls)
{
    for (Section* s : each<Section>(ls->sections))
        for (TargetExt* t = s->special; t; t = t->next)
            if (t->id == TEXT_HUNKDEBUG && t->subid == TEXT_HUNKDEBUG_LINE)
                return true;
    return false;
}

static void linedebug_hunks(HunkOut& o, LinkedSection* ls)
{
    for (Section* s : each<Section>(ls->sections))
        for (TargetExt* t = s->special; t; t = t->next) {
            if (t->id != TEXT_HUNKDEBUG || t->subid != TEXT_HUNKDEBUG_LINE)
                continue;
            auto* ld = reinterpret_cast<HunkLineDebug*>(t);
            o.u32(HUNK_DEBUG);
            o.u32(name_longs(ld->source) + 2 * ld->count + 3);
            o.u32(s->offset);
            o.u32(LINE_TAG);
            hunk_name_len(o, ld->source);
            for (uint32_t i = 0; i < ld->count; i++) {
                o.u32(ld->lines[i]);
                o.u32(ld->offsets[i]);
            }
        }
}

// Memory attribute bits of a section as bits 30 and 31. Both bits together
// would announce an extra attribute longword that the model does not keep,
// so such a hunk is written as loadable into any memory.
static uint32_t membits(LinkedSection* ls)
{
    uint8_t m = ls->flags & SF_MEMBITS;
    if (m == SF_MEMBITS)
        return 0;
    return static_cast<uint32_t>(m) << 24;
}

// Contents of a hunk: `n` bytes of the section and NUL padding to a longword.
static void write_contents(HunkOut& o, LinkedSection* ls, uint32_t n)
{
    if (n > ls->size)
        n = ls->size;
    uint32_t held = std::min(held_size(ls), n);
    if (held)
        o.bytes(ls->data, held);
    o.gap(n - held);
    o.gap((4 - (n & 3)) & 3);
}

// The hunk type word of an output section; `ppc` makes code a PowerPC
// code hunk. `who` names the writer in the internal error.
static uint32_t hunk_type(const LinkedSection* ls, bool ppc, const char* who)
{
    switch (ls->type) {
    case ST_CODE:
        return ppc ? HUNK_PPC_CODE : HUNK_CODE;
    case ST_DATA:
        return HUNK_DATA;
    case ST_BSS:
        return HUNK_BSS;
    default:
        ierror("%s(): Illegal section type %u", who, static_cast<unsigned>(ls->type));
    }
}

static uint32_t longs(uint32_t bytes) { return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + 3) / 4); }

static void write_loadfile(GlobalVars* gv, HunkOut& o)
{
    o.u32(HUNK_HEADER);
    o.u32(0);
    HunkTable ht = make_hunktable(gv, "writeexec", true);
    uint32_t n = static_cast<uint32_t>(ht.secs.size());
    if (n == 0) {
        const uint32_t empty[] = {1, 0, 0, 0, HUNK_CODE, 0, HUNK_END};
        for (uint32_t v : empty)
            o.u32(v);
        return;
    }
    o.u32(n);
    o.u32(0);
    o.u32(n - 1);
    for (LinkedSection* ls : ht.secs)
        o.u32(membits(ls) | longs(ls->size));

    for (LinkedSection* ls : ht.secs) {
        symhunk = exthunk = false;
        o.u32(hunk_type(ls, false, "writeexec"));
        fix_reloc_addends(gv, ls, &ls->relocs);
        if (ls->type == ST_BSS) {
            o.u32(longs(ls->size));
        } else {
            // The header's larger size makes the loader clear the rest.
            o.u32(longs(ls->filesize));
            write_contents(o, ls, ls->filesize);
        }
        reloc_hunk(gv, o, ls, ht, HUNK_ABSRELOC32, R_ABS, 32);
        unsupp_relocs(ls);

        // A load file keeps the names of global and local code and data
        // addresses in its symbol block; everything else is dropped.
        static constexpr ExtPass passes[] = {
            {SYMB_GLOBAL, SYM_RELOC, EXT_SYMB}, {SYMB_GLOBAL, SYM_ABS, EXT_IGNORE},
            {SYMB_GLOBAL, SYM_INDIR, EXT_IGNORE}, {SYMB_LOCAL, SYM_RELOC, EXT_SYMB},
            {SYMB_LOCAL, SYM_ABS, EXT_IGNORE},  {SYMB_LOCAL, SYM_INDIR, EXT_IGNORE},
            {SYMB_WEAK, SYM_RELOC, EXT_IGNORE}, {SYMB_WEAK, SYM_ABS, EXT_IGNORE},
            {SYMB_WEAK, SYM_INDIR, EXT_IGNORE},
        };
        constexpr size_t npasses = sizeof passes / sizeof passes[0];
        PassSymbols syms = ext_pass_symbols(ls, passes, npasses);
        ext_passes(gv, o, ls, passes, syms, 0, npasses);
        if (symhunk)
            o.u32(0);
        unsupp_symbols(syms);

        if (!gv->strip_symbols && has_linedebug(ls))
            linedebug_hunks(o, ls);
        o.u32(HUNK_END);
    }
}

// Entry type of an external reference in an object; 0 when none fits.
static uint32_t xref_exttype(Reloc* r, bool ehf, uint32_t* offset_add)
{
    *offset_add = 0;
    Symbol* sym = r->relocsect.symbol;
    if (sym && sym->type == SYM_COMMON) {
        if (isstdreloc(r, R_ABS, 32))
            return EXT_COMMON;
        if (isstdreloc(r, R_PC, 32))
            return EXT_RELCOMMON;
        if (isstdreloc(r, R_SD, 32))
            return EXT_DEXT32COMMON;
        if (isstdreloc(r, R_SD, 16))
            return EXT_DEXT16COMMON;
        if (isstdreloc(r, R_SD, 8))
            return EXT_DEXT8COMMON;
    }
    static constexpr struct {
        uint8_t rtype;
        uint16_t size;
        uint8_t ext;
    } std_refs[] = {
        {R_ABS, 32, EXT_REF32},   {R_ABS, 16, EXT_ABSREF16}, {R_ABS, 8, EXT_ABSREF8},
        {R_PC, 32, EXT_RELREF32}, {R_PC, 16, EXT_REF16},     {R_PC, 8, EXT_REF8},
        {R_SD, 32, EXT_DEXT32},   {R_SD, 16, EXT_DEXT16},    {R_SD, 8, EXT_DEXT8},
    };
    for (const auto& t : std_refs)
        if (isstdreloc(r, t.rtype, t.size))
            return t.ext;
    const RelocInsert* ri = r->insert;
    if (ehf && r->rtype == R_PC && ri) {
        if (ri->bpos == 6 && ri->bsiz == 24 && (ri->mask & 0x3ffffff) == 0x3fffffc)
            return EXT_RELREF26;
        if (ri->bpos % 16 == 0 && ri->bsiz == 14 && (ri->mask & 0xffff) == 0xfffc) {
            *offset_add = ri->bpos / 8;
            return EXT_REF16;
        }
    }
    return 0;
}

static void write_xrefs(GlobalVars* gv, HunkOut& o, LinkedSection* ls, bool ehf)
{
    struct Group {
        const char* name;
        uint32_t type;
        uint32_t common_size;
        std::vector<uint32_t> offsets;
    };
    struct Key {
        std::string_view name;
        uint32_t type;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<std::string_view>()(k.name) ^ k.type; }
    };
    std::vector<Group> groups;
    std::unordered_map<Key, size_t, KeyHash> bykey;
    for (Reloc* r : each<Reloc>(ls->xrefs)) {
        remnode(&r->n);
        if (r->rtype == R_NONE || (r->flags & RELF_INTERNAL))
            continue; // a pure reference has nothing to patch
        uint32_t add;
        uint32_t type = xref_exttype(r, ehf, &add);
        if (!type) {
            const RelocInsert* ri = r->insert;
            error(32, hunk_fmtname, reloc_name(r->rtype), ri ? ri->bpos : 0, ri ? ri->bsiz : 0,
                  static_cast<unsigned long long>(ri ? ri->mask : 0), ls->name, static_cast<unsigned>(r->offset));
            continue;
        }
        auto [it, added] = bykey.try_emplace(Key{r->xrefname, type}, groups.size());
        size_t gi = it->second;
        if (added) {
            uint32_t csize = (is_common_reftype(type) && r->relocsect.symbol) ? r->relocsect.symbol->size : 0;
            groups.push_back(Group{r->xrefname, type, csize, {}});
        }
        groups[gi].offsets.push_back(r->offset + add);
    }
    for (const Group& g : groups) {
        if (!exthunk) {
            o.u32(HUNK_EXT);
            exthunk = true;
        }
        o.u32((g.type << 24) | name_longs(g.name));
        hunk_name(o, g.name);
        if (is_common_reftype(g.type))
            o.u32(g.common_size);
        o.u32(static_cast<uint32_t>(g.offsets.size()));
        for (uint32_t off : g.offsets)
            o.u32(off);
    }
}

static void hunk_writeobject(GlobalVars* gv, HunkOut& o, bool ehf)
{
    o.u32(HUNK_UNIT);
    hunk_name_len(o, gv->dest_name);
    HunkTable ht = make_hunktable(gv, "writeobject", false);
    if (ht.secs.empty()) {
        o.u32(HUNK_CODE);
        o.u32(0);
        o.u32(HUNK_END);
        return;
    }
    for (LinkedSection* ls : ht.secs) {
        symhunk = exthunk = false;
        o.u32(HUNK_NAME);
        hunk_name_len(o, ls->name && *ls->name ? ls->name : nullptr);
        const bool ppc = ehf && ls->type == ST_CODE && (ls->flags & SF_EHFPPC);
        const uint32_t t = hunk_type(ls, ppc, "writeobject");
        o.u32(membits(ls) | t);
        fix_reloc_addends(gv, ls, &ls->relocs);
        fix_reloc_addends(gv, ls, &ls->xrefs);
        o.u32(longs(ls->size));
        if (ls->type != ST_BSS)
            write_contents(o, ls, ls->size);

        reloc_hunk(gv, o, ls, ht, HUNK_ABSRELOC32, R_ABS, 32);
        reloc_hunk(gv, o, ls, ht, HUNK_RELRELOC32, R_PC, 32);
        reloc_hunk(gv, o, ls, ht, HUNK_RELRELOC16, R_PC, 16);
        reloc_hunk(gv, o, ls, ht, HUNK_DREL16, R_SD, 16);
        if (ppc) {
            reloc_hunk(gv, o, ls, ht, HUNK_RELRELOC26, R_PC, 24);
            reloc_hunk(gv, o, ls, ht, HUNK_RELRELOC16, R_PC, 14);
        }
        // The remaining kinds the reader knows, so that objects read in can be written again.
        reloc_hunk(gv, o, ls, ht, HUNK_ABSRELOC16, R_ABS, 16);
        reloc_hunk(gv, o, ls, ht, HUNK_RELRELOC8, R_PC, 8);
        reloc_hunk(gv, o, ls, ht, HUNK_DREL32, R_SD, 32);
        reloc_hunk(gv, o, ls, ht, HUNK_DREL8, R_SD, 8);
        unsupp_relocs(ls);

        write_xrefs(gv, o, ls, ehf);
        // Global definitions go into the external block after the
        // references, local ones into the symbol block.
        static constexpr ExtPass passes[] = {
            {SYMB_GLOBAL, SYM_RELOC, EXT_DEF},  {SYMB_GLOBAL, SYM_ABS, EXT_ABS},
            {SYMB_GLOBAL, SYM_COMMON, EXT_IGNORE}, {SYMB_LOCAL, SYM_RELOC, EXT_SYMB},
            {SYMB_LOCAL, SYM_ABS, EXT_IGNORE},
        };
        constexpr size_t npasses = sizeof passes / sizeof passes[0];
        PassSymbols defs = ext_pass_symbols(ls, passes, npasses);
        ext_passes(gv, o, ls, passes, defs, 0, 3);
        if (exthunk)
            o.u32(0);
        ext_passes(gv, o, ls, passes, defs, 3, npasses);
        if (symhunk)
            o.u32(0);
        unsupp_symbols(defs);

        if (!gv->strip_symbols && has_linedebug(ls))
            linedebug_hunks(o, ls);
        o.u32(HUNK_END);
    }
}

static void ados_writeobject(GlobalVars* gv, FILE* f)
{
    HunkOut o(f);
    hunk_writeobject(gv, o, false);
    o.flush();
}

static void ehf_writeobject(GlobalVars* gv, FILE* f)
{
    HunkOut o(f);
    hunk_writeobject(gv, o, true);
    o.flush();
}

static void hunk_writeexec(GlobalVars* gv, FILE* f)
{
    HunkOut o(f);
    write_loadfile(gv, o);
    o.flush();
}

static void hunk_writeshared(GlobalVars*, FILE*) { error(129); }

// ================================================================ the records

TargetFormat default_amigahunk = {
    .name = "amigahunk",
    .headersize = hunk_headersize,
    .identify = ados_identify,
    .readconv = hunk_readconv,
    .cmpsecflags = hunk_cmpsecflags,
    .targetlink = hunk_targetlink,
    .findsymbol = ehf_findsymbol,
    .lnksym = ados_lnksym,
    .setlnksym = ados_setlnksym,
    .writeobject = ados_writeobject,
    .writeshared = hunk_writeshared,
    .writeexec = hunk_writeexec,
    .baseoff = 0x7ffe,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD | RTAB_SHORTOFF,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_NOINTERSECPC | TFF_LINKCLASS,
    .linkclass = hunk_linkclass,
};

TargetFormat default_amigaehf = {
    .name = "amigaehf",
    .headersize = hunk_headersize,
    .identify = ehf_identify,
    .readconv = hunk_readconv,
    .cmpsecflags = hunk_cmpsecflags,
    .targetlink = hunk_targetlink,
    .findsymbol = ehf_findsymbol,
    .lnksym = ehf_lnksym,
    .setlnksym = ados_setlnksym,
    .writeobject = ehf_writeobject,
    .writeshared = hunk_writeshared,
    .writeexec = hunk_writeexec,
    .baseoff = 0x7ffe,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD | RTAB_SHORTOFF,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_NOINTERSECPC | TFF_LINKCLASS,
    .linkclass = hunk_linkclass,
};
