// The reader and writer every a.out format shares: OMAGIC objects, ar
// archives of them and ZMAGIC/NMAGIC files (taken as shared objects) are
// read into the link model; OMAGIC objects and ZMAGIC executables are
// written from it. The formats differ only in machine id, byte order, page
// size and built-in script (t_aoutnull, t_aoutm68k, t_aouti386, t_aoutmint).
#include "t_aout.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// ---------------------------------------------------------------- built-in scripts

const char aout_null_exe[] =
    "SECTIONS\n{\n  . = 0x1020;\n  .text :\n  {\n    *(.i* i* I*)\n    *(.t* t* T* .c* c* C*)\n"
    "    *(.f* f* F*)\n    _etext = .;\n    __etext = .;\n    . = ALIGN(4);\n  }\n"
    "  .data: {\n    PROVIDE(_LinkerDB = . + 0x8000);\n    PROVIDE(_SDA_BASE_ = . + 0x8000);\n"
    "    TOSK_CONSTRUCTORS\n    *(.rodata*)\n    *(.d* d* D*)\n    *(.sdata*)\n    *(__MERGED)\n"
    "    _edata = .;\n    __edata = .;\n    . = ALIGN(4);\n  }\n"
    "  .bss: {\n    *(.sbss*)\n    *(.scommon)\n    *(.b* b* B* .u* u* U*)\n    *(COMMON)\n"
    "    _end = ALIGN(4);\n    __end = ALIGN(4);\n  }\n}\n";

// Both arguments must be string literals, since adjacent literals are pasted into one script.
// START is the text address and PAGE the alignment of the data that follows, so data begins on a
// page of its own while bss follows data directly.
#define ZMAGIC_SCRIPT(START, PAGE)                                                                        \
    "SECTIONS\n{\n  . = " START ";\n  .text :\n  {\n    /*CREATE_OBJECT_SYMBOLS*/\n    *(.text)\n"         \
    "    *(.dynrel)\n    *(.hash)\n    *(.dynsym)\n    *(.dynstr)\n    *(.rules)\n    *(.need)\n"          \
    "    _etext = .;\n    __etext = .;\n  }\n  . = ALIGN(" PAGE ");\n  .data :\n  {\n    *(.dynamic)\n"   \
    "    *(.got)\n    *(.plt)\n    *(.data)\n    /*CONSTRUCTORS*/\n    _edata  =  .;\n    __edata  =  .;\n" \
    "  }\n  .bss :\n  {\n    __bss_start = .;\n   *(.bss)\n   *(COMMON)\n   _end = ALIGN(4);\n"             \
    "   __end = ALIGN(4);\n  }\n}\n"

// The start is one page plus the 32-byte header: 0x1000 + 0x20. aoutstd_writeexec counts the
// header as part of the text segment, so header and text together begin exactly at 0x1000.
const char aout_zmagic_exe1[] = ZMAGIC_SCRIPT("0x1020", "0x1000");
// The same layout for 8 KB pages: 0x2000 + 0x20 puts the header on the page boundary and text
// right behind it.
const char aout_zmagic_exe2[] = ZMAGIC_SCRIPT("0x2020", "0x2000");

// Again 0x20 bytes are left below the text for the header. Data is aligned to 4 bytes here and not
// to a page, so data can follow text closely.
const char aout_jaguar_exe[] =
    "SECTIONS\n{\n  . = 0x4020;\n  .text :\n  {\n    *(.text)\n    _etext = .;\n    __etext = .;\n  }\n"
    "  . = ALIGN(4);\n  .data :\n  {\n    *(.data)\n    TOSK_CONSTRUCTORS\n    _edata  =  .;\n"
    "    __edata  =  .;\n  }\n  . = ALIGN(4);\n  .bss :\n  {\n    __bss_start = .;\n   *(.bss)\n"
    "   *(COMMON)\n   _end = ALIGN(4);\n   __end = ALIGN(4);\n  }\n}\n";

// Gathers the same section name patterns in the same order as aout_null_exe and differs in where
// it starts. A pattern added to one of the two scripts usually belongs in the other as well.
const char aout_mint_script[] =
    "SECTIONS {\n  . = 0xe4;\n  .text: {\n    *(.i* i* I*)\n    *(.t* t* T* .c* c* C*)\n"
    "    *(.f* f* F*)\n    _etext = .;\n    __etext = .;\n    . = ALIGN(4);\n  }\n"
    "  .data: {\n    PROVIDE(_LinkerDB = . + 0x8000);\n    PROVIDE(_SDA_BASE_ = . + 0x8000);\n"
    "    TOSK_CONSTRUCTORS\n    *(.rodata*)\n    *(.d* d* D*)\n    *(.sdata*)\n    *(__MERGED)\n"
    "    _edata = .;\n    __edata = .;\n    . = ALIGN(4);\n  }\n"
    "  .bss: {\n    *(.sbss*)\n    *(.scommon)\n    *(.b* b* B* .u* u* U*)\n    *(COMMON)\n"
    "    _end = ALIGN(4);\n    __end = ALIGN(4);\n  }\n}\n";

// ---------------------------------------------------------------- header

namespace {

// Eight 32-bit words, 32 bytes in the file. The sizes are in bytes, and the parts they measure
// follow the header in the order text, data, text relocations, data relocations, symbols.
struct AoutHeader {
    uint32_t midmag, text, data, bss, syms, entry, trsize, drsize;
};

} // namespace

// The machine id is the ten bits 16 to 25. The six bits above it hold flags such as EX_PIC and
// must be masked off, or a flagged file would not match its format.
static uint32_t mid_of(uint32_t midmag) { return (midmag >> 16) & 0x3ff; }
static uint32_t magic_of(uint32_t midmag) { return midmag & 0xffff; }

// Needs 32 readable bytes at p; callers compare the length with AOUT_HDRSIZE before they get here.
static AoutHeader read_header(const uint8_t* p, bool be)
{
    AoutHeader h;
    // The first word is big-endian whatever the order of the rest, which lets aout_identify test
    // machine id and magic before the byte order is known. aout_header writes it the same way.
    h.midmag = read32be(p);
    h.text = read32(be, p + 4);
    h.data = read32(be, p + 8);
    h.bss = read32(be, p + 12);
    h.syms = read32(be, p + 16);
    h.entry = read32(be, p + 20);
    h.trsize = read32(be, p + 24);
    h.drsize = read32(be, p + 28);
    return h;
}

unsigned long aout_headersize(GlobalVars*) { return AOUT_HDRSIZE; }

// ---------------------------------------------------------------- identification

int aout_identify(GlobalVars*, TargetFormat* tf, const char* filename, uint8_t* data, unsigned long length)
{
    // The result is 0 when the data is not of this format, -1 when an archive's first member can't
    // be extracted, and otherwise the kind of file.
    if (length < AOUT_HDRSIZE)
        return 0;
    bool archive = false;
    ArchiveInfo ai;
    // An archive is judged by its first member alone. The remaining members are checked one by one
    // in aoutstd_read, when they are read.
    if (ar_init(&ai, data, length, filename)) {
        if (!ar_extract(&ai)) {
            error(38, filename);
            return -1;
        }
        if (ai.size < AOUT_HDRSIZE)
            return 0;
        // From here on the first member stands for the file, so the header test below serves plain
        // files and archives alike.
        data = ai.data;
        archive = true;
    }
    uint32_t midmag = read32be(data);
    if (mid_of(midmag) != tf->machine_id)
        return 0;
    // The magic decides how the link uses the file: OMAGIC is relocatable input, while the two
    // linked forms count as shared objects and are refused inside an archive.
    switch (magic_of(midmag)) {
    case OMAGIC:
        return archive ? ID_LIBARCH : ID_OBJECT;
    case NMAGIC:
    case ZMAGIC:
        if (archive)
            fatal(39, filename, tf->name);
        return ID_SHAREDOBJ;
    case QMAGIC:
        error(84, filename);
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- reading

namespace {

// One a.out image being read: a whole file or one archive member.
struct AoutImage {
    GlobalVars* gv;
    LinkFile* lf;
    TargetFormat* tf;
    uint8_t* p;
    // Length of this image, not of the whole archive. Header sizes and offsets are checked against
    // it before they are used.
    uint64_t len;
    bool be;
    AoutHeader h;
    ObjectUnit* obj;
    Section* secs[3]; // text, data, bss (null until made)
    // Subtracted from symbol values and field contents to get offsets within a section. For OMAGIC
    // with 0x100 bytes of text and 0x40 of data the starts are 0, 0x100 and 0x140.
    uint32_t start[3]; // their start in the a.out address space
    // The raw nlist entries. They are kept because relocations refer to symbols by entry number,
    // and aoutstd_relocs looks up the type of that entry again.
    uint8_t* syms;
    uint32_t nsyms;
    // One name per raw entry, by the same index as syms, size and stab entries included. The names
    // point into the image's string table, so the file data has to stay in memory while they are
    // in use.
    const char** names;
};

} // namespace

static const char* const aout_secnames[3] = {".text", ".data", ".bss"};

// The tables below are indexed by kind: 0 text, 1 data, 2 bss. A bss section gets no contents even
// if the caller passes some.
static Section* aout_create_section(ObjectUnit* obj, int kind, uint8_t* contents, uint32_t size)
{
    static const uint8_t types[3] = {ST_CODE, ST_DATA, ST_BSS};
    static const uint8_t flags[3] = {SF_ALLOC, SF_ALLOC, SF_ALLOC | SF_UNINITIALIZED};
    static const uint8_t prots[3] = {SP_READ | SP_EXEC, SP_READ | SP_WRITE, SP_READ | SP_WRITE};
    return add_section(obj, aout_secnames[kind], kind == 2 ? nullptr : contents, size, types[kind], flags[kind],
                       prots[kind], 2, false);
}

// The section of a kind (0 text, 1 data, 2 bss), made empty when the image
// has none, since symbols and relocations may still refer to it.
static Section* section_of_kind(AoutImage& im, int kind)
{
    // The new section is stored in im.secs, so later requests for the same kind return this one
    // and don't create a second.
    if (!im.secs[kind])
        im.secs[kind] = aout_create_section(im.obj, kind, nullptr, 0);
    return im.secs[kind];
}

// n_type bits 1 to 4 -> section kind, or -1.
static int kind_of_type(uint32_t type)
{
    // N_TYPE masks out the external bit, so N_TEXT and N_TEXT | N_EXT both give 0. The weak types
    // have numbers of their own and must be handled before this is called.
    switch (type & N_TYPE) {
    case N_TEXT: return 0;
    case N_DATA: return 1;
    case N_BSS: return 2;
    default: return -1;
    }
}

// Index 0 means the symbol has no name. Without a string table strsize is 0, so a nonzero index
// fails the range test before memchr could be handed the null table.
static const char* get_symname(AoutImage& im, const uint8_t* strtab, uint32_t strsize, uint32_t strx)
{
    if (strx == 0)
        return "";
    // The name must begin behind the size field and end inside the table.
    if (strx < 4 || strx >= strsize || !memchr(strtab + strx, 0, strsize - strx))
        fatal(87, im.lf->pathname, static_cast<long>(strx), im.obj->objname);
    return reinterpret_cast<const char*>(strtab + strx);
}

static void aout_symbols(AoutImage& im, uint64_t symoff)
{
    GlobalVars* gv = im.gv;
    LinkFile* lf = im.lf;
    ObjectUnit* obj = im.obj;
    const bool be = im.be;
    // Written as a subtraction after the first comparison, so that a huge offset or size from the
    // header can't wrap round and pass.
    if (symoff > im.len || im.h.syms > im.len - symoff)
        fatal(85, lf->pathname, "symbol", obj->objname);
    // Trailing bytes that don't fill an entry are reported, and the division below leaves them
    // out.
    if (im.h.syms % AOUT_NLISTSIZE)
        error(86, lf->pathname, "symbol", obj->objname, static_cast<int>(AOUT_NLISTSIZE));
    im.syms = im.p + symoff;
    im.nsyms = im.h.syms / AOUT_NLISTSIZE;

    // The string table follows; a writer leaves it out when no symbol has
    // a name.
    uint64_t stroff = symoff + im.h.syms;
    const uint8_t* strtab = nullptr;
    uint32_t strsize = 0;
    if (stroff != im.len) {
        if (im.len - stroff < 4)
            fatal(85, lf->pathname, "string", obj->objname);
        strtab = im.p + stroff;
        // The size field counts its own four bytes, so the first name sits at index 4 and a table
        // holding nothing but the field has size 4.
        strsize = read32(be, strtab);
        if (strsize > im.len - stroff)
            fatal(85, lf->pathname, "string", obj->objname);
    }
    // The count can be 0 although the table has bytes, when there are fewer than AOUT_NLISTSIZE of
    // them; one slot is allocated then.
    im.names = static_cast<const char**>(alloc(sizeof(const char*) * (im.nsyms ? im.nsyms : 1)));
    // All names are resolved before the main loop, because indirect and size entries look ahead to
    // the next name and relocations later look up names by entry number.
    for (uint32_t i = 0; i < im.nsyms; i++)
        im.names[i] = get_symname(im, strtab, strsize, read32(be, im.syms + i * AOUT_NLISTSIZE));

    for (uint32_t i = 0; i < im.nsyms; i++) {
        const uint8_t* e = im.syms + i * AOUT_NLISTSIZE;
        const char* name = im.names[i];
        uint8_t type = e[4];
        uint8_t other = e[5];
        uint16_t desc = read16(be, e + 6);
        uint32_t value = read32(be, e + 8);

        // The low four bits of n_other give the kind of symbol, the high four its binding. Values
        // that aren't known leave the symbol untyped.
        uint8_t info = SYMI_NOTYPE;
        if ((other & 15) == AUX_OBJECT)
            info = SYMI_OBJECT;
        else if ((other & 15) == AUX_FUNC || (other & 15) == 3)
            info = SYMI_FUNC;
        uint8_t b = other >> 4;
        uint8_t bind;
        // For local and global the external bit of n_type decides, so a file that leaves n_other
        // zero still gets its globals. Only the weak binding is taken from n_other itself.
        if (b <= BIND_GLOBAL)
            bind = (type & N_EXT) ? SYMB_GLOBAL : SYMB_LOCAL;
        else if (b == BIND_WEAK)
            bind = SYMB_WEAK;
        else {
            error(88, lf->pathname, name, static_cast<int>(b), obj->objname);
            continue;
        }

        // Debugging entries are tested first, since their type numbers would otherwise be taken
        // for the symbol types handled further down.
        if (type >= N_STAB) {
            if (!gv->strip_symbols) {
                int kind = kind_of_type(type);
                Section* sec = kind >= 0 ? section_of_kind(im, kind) : nullptr;
                // A stab whose type names a section is stored relative to that section and so
                // moves with it in the link. Others, such as line or type descriptions without a
                // section, keep their value unchanged.
                addstabs(obj, sec, name, type, static_cast<int8_t>(other), static_cast<int16_t>(desc),
                         kind >= 0 ? value - im.start[kind] : value);
            }
            continue;
        }

        if (type == N_INDR || type == (N_INDR | N_EXT)) {
            // The next entry names the symbol this one stands for.
            if (i + 1 >= im.nsyms)
                fatal(85, lf->pathname, "symbol", obj->objname);
            // The second entry is consumed even when the first has no name; left in place, it
            // would be read as a symbol of its own in the next round.
            const char* target = im.names[++i];
            if (!*name)
                continue;
            if (bind == SYMB_LOCAL)
                addlocsymbol(gv, abs_section(obj), name, target, 0, SYM_INDIR, 0, info, 0);
            else
                addsymbol(gv, abs_section(obj), name, target, 0, SYM_INDIR, 0, info, bind, 0, true);
            continue;
        }
        // A size entry that belongs to a symbol was already skipped together with it, so one that
        // arrives here has no symbol in front of it.
        if (type == N_SIZE) {
            error(96, lf->pathname, static_cast<int>(value), name, obj->objname);
            continue;
        }

        // A size entry of the same name right behind gives the size.
        uint32_t size = 0;
        // Two entries "foo" N_TEXT 0x20 and "foo" N_SIZE 8 become one symbol of 8 bytes at text
        // offset 0x20. aout_symconvert writes such pairs, with nothing in between.
        if (i + 1 < im.nsyms) {
            const uint8_t* n = e + AOUT_NLISTSIZE;
            if ((n[4] == N_SIZE || n[4] == N_WEAKU) && !strcmp(im.names[i + 1], name)) {
                size = read32(be, n + 8);
                i++;
            }
        }
        if (!*name)
            continue;

        Section* sec = nullptr;
        uint8_t stype;
        int64_t v = value;
        switch (type) {
        case N_UNDF:
        case N_UNDF | N_EXT:
        case N_WEAKU:
            // Plain references create no symbol here. They take effect through the relocations
            // that use them, which carry the name.
            if (value == 0)
                continue; // a plain reference
            sec = common_section(gv, obj);
            stype = SYM_COMMON;
            // An undefined symbol with a nonzero value is a common block, and its value is the
            // number of bytes it wants, not an address. It overrides a size taken from a size
            // entry.
            size = value;
            v = 2;
            bind = type == N_WEAKU ? SYMB_WEAK : SYMB_GLOBAL;
            break;
        case N_ABS:
        case N_ABS | N_EXT:
        case N_WEAKA:
            sec = abs_section(obj);
            stype = SYM_ABS;
            break;
        case N_TEXT:
        case N_TEXT | N_EXT:
        case N_DATA:
        case N_DATA | N_EXT:
        case N_BSS:
        case N_BSS | N_EXT:
        case N_WEAKT:
        case N_WEAKD:
        case N_WEAKB: {
            // Works because the weak text, data and bss types are consecutive numbers in the same
            // order as the section kinds.
            int kind = type >= N_WEAKT ? int(type) - int(N_WEAKT) : kind_of_type(type);
            sec = section_of_kind(im, kind);
            stype = SYM_RELOC;
            // With text of 0x100 bytes in an OMAGIC object, a data symbol of value 0x108 becomes
            // offset 8 in the data section.
            v = static_cast<int64_t>(value) - im.start[kind];
            break;
        }
        case N_FN:
            // A file name symbol becomes a local absolute symbol marked SYMI_FILE, from which
            // aout_symconvert makes N_FN again.
            addlocsymbol(gv, abs_section(obj), name, nullptr, value, SYM_ABS, 0, SYMI_FILE, 0);
            continue;
        default:
            // 18 to 30 have no meaning for quarn.
            error(54, lf->pathname, static_cast<int>(type), name, obj->objname);
            continue;
        }
        // The weak types count over whatever n_other said about the binding. The test relies on
        // the five of them being consecutive, from undefined to bss.
        if (type >= N_WEAKU && type <= N_WEAKB)
            bind = SYMB_WEAK;
        if (bind == SYMB_LOCAL)
            addlocsymbol(gv, sec, name, nullptr, v, stype, 0, info, size);
        else
            addsymbol(gv, sec, name, nullptr, v, stype, 0, info, bind, size, true);
    }
}

// Reports a relocation entry that cannot be taken, with all its bits.
static void bad_reloc(AoutImage& im, Section* sec, uint32_t raddr, uint32_t info_pcrel, uint32_t len,
                      uint32_t ext, uint32_t brel, uint32_t jmp, uint32_t rel, uint32_t copy)
{
    error(90, im.lf->pathname, sec->name, im.obj->objname, static_cast<unsigned long>(raddr),
          static_cast<int>(info_pcrel), static_cast<int>(len), static_cast<int>(ext), static_cast<int>(brel),
          static_cast<int>(jmp), static_cast<int>(rel), static_cast<int>(copy));
}

// How a field is computed: absolute, relative to its own place, relative to the small data base,
// or a 32-bit immediate with its halves swapped. K_BAD covers the other combinations of flag bits,
// which are reported and skipped.
enum { K_ABS, K_PC, K_SD, K_MOVEI, K_BAD };

// Turns one relocation table into Relocs of the link model. sec_base is the address of sec in the
// image's own address space, needed to undo the place that was subtracted from PC-relative fields.
static void aoutstd_relocs(AoutImage& im, uint64_t tableoff, uint32_t tablesize, Section* sec, uint32_t sec_base)
{
    GlobalVars* gv = im.gv;
    LinkFile* lf = im.lf;
    const bool be = im.be;
    if (tablesize == 0)
        return;
    // A table for a segment that has neither contents nor a section made on behalf of a symbol has
    // nothing to apply to.
    if (!sec)
        fatal(89, lf->pathname, im.obj->objname);
    if (tableoff > im.len || tablesize > im.len - tableoff)
        fatal(85, lf->pathname, "stdreloc", im.obj->objname);
    if (tablesize % AOUT_RELOCSIZE)
        error(86, lf->pathname, "stdreloc", im.obj->objname, static_cast<int>(AOUT_RELOCSIZE));
    uint32_t n = tablesize / AOUT_RELOCSIZE;
    const uint32_t mid = mid_of(im.h.midmag);

    for (uint32_t k = 0; k < n; k++) {
        uint8_t* e = im.p + tableoff + k * AOUT_RELOCSIZE;
        uint32_t raddr = read32(be, e);
        // The second word packs a 24-bit symbol number and eight bits of flags and length.
        // aout_addreloclist writes the same positions, so the two must change together.
        uint32_t symnum = readbf32(be, e + 4, 0, 24);
        uint32_t pcrel = readbf32(be, e + 4, 24, 1);
        uint32_t len = readbf32(be, e + 4, 25, 2);
        uint32_t ext = readbf32(be, e + 4, 27, 1);
        uint32_t brel = readbf32(be, e + 4, 28, 1);
        uint32_t jmp = readbf32(be, e + 4, 29, 1);
        uint32_t rel = readbf32(be, e + 4, 30, 1);
        uint32_t copy = readbf32(be, e + 4, 31, 1);

        // At most one flag may be set. The swapped immediate also demands a 32-bit field and
        // machine id 0; with another id the copy bit makes the entry bad.
        int kind = K_BAD;
        if (!pcrel && !brel && !jmp && !rel && !copy)
            kind = K_ABS;
        else if (pcrel && !brel && !jmp && !rel && !copy)
            kind = K_PC;
        else if (brel && !pcrel && !jmp && !rel && !copy)
            kind = K_SD;
        else if (copy && !pcrel && !brel && !jmp && !rel && len == 2 && mid == 0)
            kind = K_MOVEI;
        // The length is a power of two: 0, 1, 2 and 3 stand for 1, 2, 4 and 8 bytes. In a section
        // of 8 bytes, a 4-byte field at 6 is refused because only 2 bytes remain.
        uint32_t bytes = 1u << len;
        // The field must lie inside the section's contents.
        if (kind == K_BAD || !sec->data || raddr > sec->size || bytes > sec->size - raddr) {
            bad_reloc(im, sec, raddr, pcrel, len, ext, brel, jmp, rel, copy);
            continue;
        }
        uint16_t bsiz = static_cast<uint16_t>(8 * bytes);
        uint8_t rtype = kind == K_PC ? R_PC : kind == K_SD ? R_SD : R_ABS;

        int64_t addend;
        if (kind == K_MOVEI) {
            // Reading such a field while the link has no byte order yet settles it as big-endian
            // for the rest of the link.
            if (gv->endianness < 0)
                gv->endianness = 1;
            uint32_t v = read32(gv->endianness == 1, sec->data + raddr);
            // The low word comes first: a field that reads 0x56781234 holds the value 0x12345678.
            // After the swap it is sign-extended from 32 bits like an ordinary addend.
            addend = sign_extend(static_cast<int64_t>((v << 16) | (v >> 16)), 32);
        } else {
            addend = readsection(gv, rtype, sec->data + raddr, 0, bsiz, -1);
        }

        const char* xname = nullptr;
        Section* target = nullptr;
        bool weak = false;
        if (ext) {
            // Also catches external relocations in an image without symbols, where nsyms is 0 and
            // there is no table to look into.
            if (symnum >= im.nsyms) {
                bad_reloc(im, sec, raddr, pcrel, len, ext, brel, jmp, rel, copy);
                continue;
            }
            uint8_t t = im.syms[symnum * AOUT_NLISTSIZE + 4];
            xname = im.names[symnum];
            // An external relocation must name an undefined symbol. A common symbol has the same
            // type and differs in its value alone, so it is accepted too.
            if ((t != (N_UNDF | N_EXT) && t != N_WEAKU) || !*xname) {
                error(91, lf->pathname, xname, im.obj->objname);
                continue;
            }
            weak = t == N_WEAKU;
            // The field has its own address subtracted, and adding it back leaves the plain
            // addend. A reference from text offset 0x20 to an outside symbol is stored as -0x20
            // and gives addend 0.
            if (kind == K_PC)
                addend += static_cast<int64_t>(sec_base) + raddr;
        } else {
            // Without the external bit the symbol number is a section type instead of an index,
            // and has to be exactly N_TEXT, N_DATA or N_BSS with no further bits.
            int tkind = kind_of_type(symnum);
            if ((symnum & ~static_cast<uint32_t>(N_TYPE)) || tkind < 0) {
                error(92, lf->pathname, static_cast<unsigned long>(symnum), sec->name, im.obj->objname,
                      static_cast<unsigned long>(raddr));
                continue;
            }
            target = section_of_kind(im, tkind);
            // The field holds the final value for the a.out addresses of the
            // image; the addend becomes relative to the target section.
            addend -= im.start[tkind];
            // With 0x100 bytes of text, a PC-relative field at text offset 0x10 that points to
            // data offset 4 holds 0x104 - 0x10 = 0xf4. The result is 0xf4 - 0x100 + 0x10 = 4,
            // relative to data.
            if (kind == K_PC)
                addend += static_cast<int64_t>(sec_base) + raddr;
        }

        if (kind == K_MOVEI) {
            // Both halves carry the full addend and their masks pick the bits: the low 16 go to
            // raddr, the high 16 to raddr + 2. detect_movei_relocs depends on finding equal
            // addends when it joins them again.
            Reloc* lo = newreloc(gv, sec, xname, target, 0, raddr, R_ABS, addend);
            addreloc(sec, lo, 0, 16, 0xffff);
            Reloc* hi = newreloc(gv, sec, xname, target, 0, raddr + 2, R_ABS, addend);
            addreloc(sec, hi, 0, 16, 0xffff0000LL);
            if (weak)
                lo->flags |= RELF_WEAK, hi->flags |= RELF_WEAK;
        } else {
            Reloc* r = newreloc(gv, sec, xname, target, 0, raddr, rtype, addend);
            addreloc(sec, r, 0, bsiz, -1);
            if (weak)
                r->flags |= RELF_WEAK;
        }
    }
}

// Reads one image, a file or a member, into one object unit. Sections come first, then symbols,
// then relocations, because each step uses what the one before it made.
static void aoutstd_read(GlobalVars* gv, LinkFile* lf, uint8_t* data, uint64_t length)
{
    TargetFormat* tf = fff[lf->format];
    // The format's own byte order wins over the one the link already has. Negative means
    // undecided, 1 big-endian and 0 little-endian.
    int8_t order = tf->endianness;
    if (order < 0)
        order = gv->endianness;
    // a file that does not say its byte order has the output's, if the
    // output format has one, before the host's
    if (order < 0 && dest_fmt(gv)->endianness >= 0) {
        order = dest_fmt(gv)->endianness;
        gv->endianness = order;
    }
    if (order < 0) {
        order = static_cast<int8_t>(host_endianess());
        // The guess is stored in gv, so later files of undecided order are read the same way and
        // the message appears for the first of them.
        gv->endianness = order;
        error(128, lf->pathname, order ? "big" : "little");
    }
    const bool be = order == 1;

    // Only the first member was looked at when the archive was identified, so machine and magic
    // are tested again for each member. A member with machine id 0 is accepted for whatever format
    // the archive has.
    if (lf->type == ID_LIBARCH) {
        if (length < AOUT_HDRSIZE)
            fatal(41, lf->pathname, lf->objname);
        uint32_t midmag = read32be(data);
        uint32_t mid = mid_of(midmag);
        uint32_t magic = magic_of(midmag);
        if (mid != tf->machine_id && mid != 0)
            fatal(41, lf->pathname, lf->objname);
        if (magic == QMAGIC) {
            error(84, lf->pathname);
            return;
        }
        if (magic == NMAGIC || magic == ZMAGIC) {
            // Bit 26 marks a shared library among the executables.
            if (midmag & (1u << 26))
                fatal(39, lf->pathname, tf->name);
            fatal(40, lf->pathname, tf->name);
        }
        if (magic != OMAGIC)
            fatal(41, lf->pathname, lf->objname);
    }

    AoutImage im{};
    im.gv = gv;
    im.lf = lf;
    im.tf = tf;
    im.p = data;
    im.len = length;
    im.be = be;
    im.h = read_header(data, be);
    const bool zmagic = magic_of(im.h.midmag) == ZMAGIC;
    im.obj = create_objunit(gv, lf, lf->objname);

    // A ZMAGIC text segment counts the header, which is not code.
    uint64_t textoff = AOUT_HDRSIZE;
    uint64_t textsize = im.h.text;
    // UINT64_MAX marks a text size smaller than the header it should include; subtracting would
    // wrap to a large size. The test below rejects the marker.
    if (zmagic)
        textsize = im.h.text >= AOUT_HDRSIZE ? im.h.text - AOUT_HDRSIZE : UINT64_MAX;
    // Text of 0x100 bytes puts the data at file offset 0x120 in an OMAGIC file, but at 0x100 in a
    // ZMAGIC file, where the header is already counted in the text size.
    uint64_t dataoff = zmagic ? uint64_t(im.h.text) : AOUT_HDRSIZE + uint64_t(im.h.text);
    im.start[0] = zmagic ? AOUT_HDRSIZE : 0;
    im.start[1] = im.h.text;
    im.start[2] = im.h.text + im.h.data;

    // The sums are made in 64 bits, so 32-bit sizes from the header can't wrap and slip under the
    // length.
    if (textsize == UINT64_MAX || textoff + textsize > length)
        fatal(49, lf->pathname, ".text", im.obj->objname);
    if (dataoff + im.h.data > length)
        fatal(49, lf->pathname, ".data", im.obj->objname);
    if (textsize)
        im.secs[0] = aout_create_section(im.obj, 0, data + textoff, static_cast<uint32_t>(textsize));
    if (im.h.data)
        im.secs[1] = aout_create_section(im.obj, 1, data + dataoff, im.h.data);
    if (im.h.bss)
        im.secs[2] = aout_create_section(im.obj, 2, nullptr, im.h.bss);

    uint64_t treloff = dataoff + im.h.data;
    uint64_t dreloff = treloff + im.h.trsize;
    uint64_t symoff = dreloff + im.h.drsize;
    // Must come before the relocations, which need the entries, their names and their count. It
    // may also create empty sections, which is why im.secs is read again for the calls below.
    if (im.h.syms)
        aout_symbols(im, symoff);

    aoutstd_relocs(im, treloff, im.h.trsize, im.secs[0], 0);
    aoutstd_relocs(im, dreloff, im.h.drsize, im.secs[1], im.h.text);

    add_objunit(gv, im.obj, false);
}

// For a plain file the object is named after the file, for an archive after each member.
// lf->objname has to be set before aoutstd_read, which uses it for the object unit and for
// messages.
void aoutstd_readconv(GlobalVars* gv, LinkFile* lf)
{
    if (lf->type != ID_LIBARCH) {
        lf->objname = lf->filename;
        aoutstd_read(gv, lf, lf->data, lf->length);
        return;
    }
    ArchiveInfo ai;
    if (!ar_init(&ai, lf->data, lf->length, lf->pathname))
        ierror("aoutstd_readconv(): archive %s corrupted since last access", lf->pathname);
    while (ar_extract(&ai)) {
        lf->objname = allocstring(ai.name);
        aoutstd_read(gv, lf, ai.data, ai.size);
    }
}

// ---------------------------------------------------------------- joining and linker symbols

int aout_targetlink(GlobalVars*, LinkedSection* ls, Section* sec) { return ls->type == sec->type ? 1 : 0; }

static const char* const aout_symnames[] = {"__GLOBAL_OFFSET_TABLE_", "__PROCEDURE_LINKAGE_TABLE_", "__DYNAMIC"};

// Supplies a linker-defined symbol when a reference asks for one of the three names. Relocatable
// output gets none, so there the reference stays open. Null means the name is not one of these.
Symbol* aout_lnksym(GlobalVars* gv, Section*, Reloc* xref)
{
    if (gv->dest_object || !xref->xrefname)
        return nullptr;
    for (int i = 0; i < 3; i++) {
        if (strcmp(xref->xrefname, aout_symnames[i]))
            continue;
        Symbol* sym = addlnksymbol(gv, aout_symnames[i], 0, SYM_ABS, SYMF_LNKSYM, SYMI_OBJECT, SYMB_GLOBAL, 0);
        sym->lnksym_id = i;
        // The first two are made section-relative and their names are recorded in gv as the bases
        // of the two tables. __DYNAMIC stays absolute with value 0.
        if (i == 0) {
            sym->type = SYM_RELOC;
            gv->got_base_name = aout_symnames[0];
        } else if (i == 1) {
            sym->type = SYM_RELOC;
            gv->plt_base_name = aout_symnames[1];
        }
        return sym;
    }
    return nullptr;
}

void aout_setlnksym(GlobalVars*, Symbol* sym) { sym->flags &= static_cast<uint8_t>(~SYMF_LNKSYM); }

// ---------------------------------------------------------------- folding output sections

namespace {
struct Fold {
    LinkedSection* into;
    uint32_t delta;  // offset of the folded section inside `into`
    int64_t shift;   // change of its addresses
};
} // namespace

// Leaves at most one loaded section each of code, data and bss, since a.out has no room for more.
// The first of a type absorbs the others with their members, relocations and symbols. The order
// is: place, merge contents, redirect references, then move the lists.
void aout_fold_sections(GlobalVars* gv, LinkedSection** sections)
{
    std::vector<LinkedSection*> groups[3];
    // The types from ST_CODE to ST_BSS have to be consecutive, as the difference is used as an
    // index. Sections that aren't loaded are left alone.
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if ((ls->flags & SF_ALLOC) && ls->type >= ST_CODE && ls->type <= ST_BSS)
            groups[ls->type - ST_CODE].push_back(ls);

    std::unordered_map<LinkedSection*, Fold> folds;
    bool shifted = false;
    for (auto& g : groups) {
        if (g.size() < 2)
            continue;
        LinkedSection* f = g[0];
        uint32_t cur = f->size, filesize = f->filesize;
        uint8_t alignment = f->alignment;
        std::vector<uint32_t> deltas(g.size(), 0);
        for (size_t k = 1; k < g.size(); k++) {
            LinkedSection* m = g[k];
            // align() gives the padding, not the aligned value. With f at 0x1000 holding 0x12
            // bytes and m aligned to 4, the padding is 2 and m goes to offset 0x14.
            uint32_t aligned = cur + align(f->base + cur, m->alignment);
            uint32_t delta = aligned;
            // In the same case, a section linked at 0x1020 goes to offset 0x20 instead, and its
            // shift is 0x1000 + 0x20 - 0x1020 = 0.
            if (m->base >= f->base && m->base - f->base >= aligned)
                delta = m->base - f->base; // keeps the addresses the link gave it
            int64_t shift = int64_t(f->base) + delta - m->base;
            if (shift && !gv->dest_object) {
                // The contents were relocated for the old addresses.
                fatal(98, dest_fmt(gv)->name, m->name, g[k - 1]->name);
            }
            if (shift)
                shifted = true;
            deltas[k] = delta;
            folds[m] = Fold{f, delta, shift};
            cur = delta + m->size;
            // A member without file contents leaves the file size as it is; one with contents
            // extends it over the gap in front.
            if (m->filesize)
                filesize = delta + m->filesize;
            alignment = std::max(alignment, m->alignment);
        }
        // Only the bytes the sections hold take memory in the fold too.
        bool any = f->data;
        uint32_t held = held_size(f);
        for (size_t k = 1; k < g.size(); k++)
            if (g[k]->data) {
                any = true;
                held = std::max(held, deltas[k] + held_size(g[k]));
            }
        // The buffer starts out as zeros, so the gaps between the members need no separate
        // filling. It stays null when none of the sections has data.
        uint8_t* buf = any ? static_cast<uint8_t*>(alloczero(held ? held : 1)) : nullptr;
        if (held_size(f))
            memcpy(buf, f->data, held_size(f));
        for (size_t k = 1; k < g.size(); k++)
            if (held_size(g[k]))
                memcpy(buf + deltas[k], g[k]->data, held_size(g[k]));
        f->data = buf;
        f->size = cur;
        // Bytes at the end that are part of the size but not of the buffer. Code that touches the
        // contents must stop at held_size.
        f->zerotail = cur - held;
        f->filesize = filesize;
        f->alignment = alignment;
        f->gapsize = 0;
    }
    if (!folds.empty()) {
        // Relocations aimed at a folded section now aim into its new home.
        for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
            for (Reloc* r : each<Reloc>(ls->relocs)) {
                auto it = folds.find(r->relocsect.lnk);
                if (it != folds.end()) {
                    r->relocsect.lnk = it->second.into;
                    // The addend counts from the start of the target section, which is now delta
                    // bytes further in front.
                    r->addend += it->second.delta;
                }
            }
        // This has to happen before the lists move: a stab finds its fold through the lnksec of
        // its input section, and that pointer is changed below.
        if (shifted)
            for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
                for (StabEntry* st : each<StabEntry>(obj->stabs))
                    if (st->relsect && st->relsect->lnksec) {
                        auto it = folds.find(st->relsect->lnksec);
                        if (it != folds.end())
                            st->value = static_cast<uint32_t>(st->value + it->second.shift);
                    }
        for (auto& g : groups)
            for (size_t k = 1; k < g.size(); k++) {
                LinkedSection* m = g[k];
                const Fold& fd = folds[m];
                LinkedSection* f = fd.into;
                // remhead empties the list from the front and addtail appends, so the members keep
                // their order behind those already in f.
                while (node* nd = remhead(&m->sections)) {
                    Section* s = reinterpret_cast<Section*>(nd);
                    s->lnksec = f;
                    s->offset += fd.delta;
                    // Offsets move by delta but addresses by shift. In a final link the shift is
                    // 0, and the addresses assigned earlier still hold.
                    s->va = static_cast<uint32_t>(s->va + fd.shift);
                    addtail(&f->sections, nd);
                }
                while (node* nd = remhead(&m->relocs)) {
                    reinterpret_cast<Reloc*>(nd)->offset += fd.delta;
                    addtail(&f->relocs, nd);
                }
                while (node* nd = remhead(&m->xrefs)) {
                    reinterpret_cast<Reloc*>(nd)->offset += fd.delta;
                    addtail(&f->xrefs, nd);
                }
                while (node* nd = remhead(&m->symbols)) {
                    Symbol* sym = reinterpret_cast<Symbol*>(nd);
                    // Section-relative symbols hold addresses by now and move with the section.
                    // Absolute values and commons don't depend on where it lies.
                    if (sym->type == SYM_RELOC)
                        sym->value += fd.shift;
                    addtail(&f->symbols, nd);
                }
                // The emptied section leaves the list, so that the lookup at the end finds one
                // section per kind.
                remnode(&m->n);
            }
    }
    get_text_data_bss(gv, sections);
}

// ---------------------------------------------------------------- segment sizes and contents

// True when `next`, which should follow `ls`, does not begin at or behind
// the end of ls.
static bool begins_inside(const LinkedSection* next, const LinkedSection* ls)
{
    // The first comparison keeps the subtraction from wrapping. A section that starts exactly at
    // the end of ls, or at the same address as an empty ls, does not count as inside.
    return next->base < ls->base || next->base - ls->base < ls->size;
}

// Bytes a segment spans: its section up to where `next` begins, so the gap
// between them is written as zeros. A `next` that starts inside the section
// is error 98 and leaves the span at the section's own size.
static uint32_t span_to(const char* fmt, LinkedSection* ls, LinkedSection* next)
{
    uint32_t span = ls->size;
    if (next) {
        if (begins_inside(next, ls))
            fatal(98, fmt, next->name, ls->name);
        else
            span = next->base - ls->base;
    }
    ls->gapsize = span - ls->size;
    return span;
}

SegmentSizes aout_segment_sizes(GlobalVars* gv, LinkedSection** sections)
{
    const char* fmt = dest_fmt(gv)->name;
    LinkedSection* text = sections[0];
    LinkedSection* data = sections[1];
    LinkedSection* bss = sections[2];
    SegmentSizes s{0, 0, 0};
    // Without a data section the text reaches up to bss, so the gap is kept in either case.
    // Nothing follows bss, which counts its own size.
    if (text)
        s.text = span_to(fmt, text, data ? data : bss);
    if (data)
        s.data = span_to(fmt, data, bss);
    if (bss)
        s.bss = bss->size;
    return s;
}

// Writes exactly length bytes: the initialized part of the section, cut off if it is longer, and
// zeros for the rest. With a file size of 0x234 and a length of 0x1000, 0xdcc zeros follow.
void aout_write_contents(FILE* f, LinkedSection* ls, uint32_t length)
{
    uint32_t init = std::min(ls->filesize, ls->size);
    if (init > length)
        init = length;
    fwrite_contents(f, ls, 0, init);
    fwritegap(f, static_cast<long>(length - init));
}

// ---------------------------------------------------------------- symbol table

struct AoutSymtab {
    bool be;
    struct Entry {
        uint32_t strx;
        uint8_t type, other;
        uint16_t desc;
        uint32_t value;
    };
    std::vector<Entry> entries;
    std::vector<const char*> names;
    std::vector<char> strings; // begins with the 4-byte size field
    // The keys of both maps refer to the caller's name strings, not to `strings`, whose memory
    // moves as it grows. Those names therefore have to live as long as the table.
    std::unordered_map<std::string_view, uint32_t> stridx;
    std::unordered_map<std::string_view, uint32_t> symidx; // first entry of a name
};

// Appends one entry and returns its index, which is the symbol number relocations use. Entries
// must not be reordered or removed afterwards.
static uint32_t aout_addsym(AoutSymtab* st, const char* name, uint32_t value, uint8_t other, uint8_t type,
                            uint16_t desc)
{
    uint32_t strx = 0;
    if (name && *name) {
        // Equal names share one string. The first name goes to index 4, and if it is "_main" the
        // next new one goes to 10; index 0 is left for entries without a name.
        auto it = st->stridx.find(name);
        if (it != st->stridx.end()) {
            strx = it->second;
        } else {
            strx = static_cast<uint32_t>(st->strings.size());
            size_t n = strlen(name);
            st->strings.insert(st->strings.end(), name, name + n + 1);
            st->stridx.emplace(std::string_view(name, n), strx);
        }
    }
    uint32_t index = static_cast<uint32_t>(st->entries.size());
    st->entries.push_back({strx, type, other, desc, value});
    st->names.push_back(name ? name : "");
    // emplace keeps an existing key, so a size entry or stab of the same name does not displace
    // the symbol itself.
    if (name && *name)
        st->symidx.emplace(name, index);
    return index;
}

// A binding outside these three is an internal error, as is an unknown kind in aout_getinfo;
// neither is written with a substitute value.
static uint8_t aout_getbind(uint8_t bind)
{
    switch (bind) {
    case SYMB_LOCAL: return BIND_LOCAL;
    case SYMB_GLOBAL: return BIND_GLOBAL;
    case SYMB_WEAK: return BIND_WEAK;
    default: ierror("aout_getbind(): Illegal symbol binding: %d", bind);
    }
}

static uint8_t aout_getinfo(uint8_t info)
{
    switch (info) {
    case SYMI_OBJECT: return AUX_OBJECT;
    case SYMI_FUNC: return AUX_FUNC;
    case SYMI_NOTYPE:
    case SYMI_SECTION:
    case SYMI_FILE: return 0;
    default: ierror("aout_getinfo(): Illegal symbol info: %d", info);
    }
}

// The address of an output section in the file's own address space: the
// link's for executables; text at 0, data and bss behind it for objects.
// An object's segment starts at its first member: padding in front of it,
// which a section gets when the previous one ended unaligned, is left out,
// so that the members keep their alignment in the file.
struct AoutBases {
    LinkedSection* secs[3];
    uint32_t base[3];
    uint32_t skip[3];
    bool object;
    int64_t value(int kind, int64_t addr) const
    {
        if (!object || !secs[kind])
            return addr;
        // For data with base 0, 2 bytes of leading padding and 0x100 bytes of text in front of it
        // in the file, a symbol at 0x12 gets 0x12 - 0 - 2 + 0x100 = 0x110.
        return addr - secs[kind]->base - skip[kind] + base[kind];
    }
};

// Offset of the first member of an output section (its leading padding).
static uint32_t leading_pad(LinkedSection* ls)
{
    if (!ls || ls->sections.empty())
        return 0;
    // Takes the smallest offset of all members, so their order in the list doesn't matter. A
    // section without members has no padding.
    uint32_t lead = ls->size;
    for (Section* s : each<Section>(ls->sections))
        lead = std::min(lead, s->offset);
    return lead;
}

// Writes one symbol as one or two entries. `kind` is the output section the symbol is listed in
// and matters for section-relative symbols only.
static void aout_symconvert(AoutSymtab* st, const AoutBases& b, Symbol* sym, int kind)
{
    uint8_t bind = aout_getbind(sym->bind);
    uint8_t other = static_cast<uint8_t>(bind * 16 + (aout_getinfo(sym->info) & 15));
    static const uint8_t sectype[3] = {N_TEXT, N_DATA, N_BSS};
    static const uint8_t weaktype[3] = {N_WEAKT, N_WEAKD, N_WEAKB};
    int64_t value = sym->value;
    uint8_t type;
    bool sized = true;
    if (sym->info == SYMI_FILE) {
        type = N_FN;
        sized = false;
    } else if (sym->bind == SYMB_WEAK && (sym->type == SYM_ABS || sym->type == SYM_RELOC)) {
        if (sym->type == SYM_ABS) {
            type = N_WEAKA;
        } else {
            type = weaktype[kind];
            value = b.value(kind, value);
        }
    } else {
        // (a weak common or indirect symbol is written as a.out has it:
        // without the weakness)
        switch (sym->type) {
        // The binding values for local and global equal a.out's external bit being clear or set,
        // so they can be joined to the type directly.
        case SYM_ABS: type = bind | N_ABS; break;
        case SYM_RELOC:
            type = bind | sectype[kind];
            value = b.value(kind, value);
            break;
        case SYM_COMMON:
            // The value of a common symbol in the file is its size, so no separate size entry is
            // needed; aout_symbols reads it back that way.
            aout_addsym(st, sym->name, sym->size, other, N_UNDF | N_EXT, 0);
            return;
        case SYM_INDIR:
            // The pair must stay adjacent: the entry behind an indirect symbol names its target.
            aout_addsym(st, sym->name, 0, other, static_cast<uint8_t>(bind | N_INDR), 0);
            aout_addsym(st, sym->indir_name, 0, 0, N_UNDF | N_EXT, 0);
            return;
        default: ierror("aout_symconvert(): Illegal symbol type: %d", sym->type);
        }
    }
    aout_addsym(st, sym->name, static_cast<uint32_t>(value), other, type, 0);
    // The size entry goes directly behind its symbol and has the same name, which is how the
    // reader recognizes it.
    if (sized && sym->size)
        aout_addsym(st, sym->name, sym->size, other, N_SIZE, 0);
}

static void aout_addsymlist(GlobalVars* gv, AoutSymtab* st, const AoutBases& b, uint8_t bind)
{
    for (int kind = 0; kind < 3; kind++) {
        LinkedSection* ls = b.secs[kind];
        if (!ls)
            continue;
        for (Symbol* sym : each<Symbol>(ls->symbols)) {
            // Each call takes the symbols of one binding, so build_symtab can order the table by
            // calling it three times.
            if (sym->bind != bind || discard_symbol(gv, sym))
                continue;
            // Symbols that are dealt with leave the section's list, section symbols included,
            // though these get no entry.
            remnode(&sym->n);
            if (sym->info != SYMI_SECTION)
                aout_symconvert(st, b, sym, kind);
        }
    }
}

// Common symbols of a relocatable link are not placed in a section of their
// own; the output driver may have handed them to any output section.
static void aout_addcommons(GlobalVars* gv, AoutSymtab* st, const AoutBases& b)
{
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (ls == b.secs[0] || ls == b.secs[1] || ls == b.secs[2])
            continue;
        for (Symbol* sym : each<Symbol>(ls->symbols))
            if (sym->type == SYM_COMMON && !discard_symbol(gv, sym)) {
                remnode(&sym->n);
                // The kind passed is of no importance, as the branch for common symbols doesn't
                // use it.
                aout_symconvert(st, b, sym, 0);
            }
    }
}

static void aout_debugsyms(GlobalVars* gv, AoutSymtab* st, const AoutBases& b)
{
    if (gv->strip_symbols)
        return;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        for (StabEntry* stab : each<StabEntry>(obj->stabs)) {
            int64_t value = stab->value;
            // Stabs hold link addresses by now. For an object they are moved into the file's
            // address space like other symbols; for an executable the link address is what the
            // file wants.
            if (b.object && stab->relsect && stab->relsect->lnksec)
                for (int kind = 0; kind < 3; kind++)
                    if (stab->relsect->lnksec == b.secs[kind])
                        value = b.value(kind, value);
            aout_addsym(st, stab->name, static_cast<uint32_t>(value), stab->other, stab->type, stab->desc);
        }
}

static AoutSymtab* new_symtab(bool be)
{
    AoutSymtab* st = new AoutSymtab(); // lives until the program exits
    st->be = be;
    // Room for the size field, which aout_write_strtab fills in once the final size is known.
    st->strings.resize(4);
    return st;
}

static AoutSymtab* build_symtab(GlobalVars* gv, const AoutBases& b, bool be)
{
    AoutSymtab* st = new_symtab(be);
    // The order decides which entry a relocation finds by name, since the first one wins: a global
    // before a weak or local symbol of the same name, and debugging entries last.
    aout_addsymlist(gv, st, b, SYMB_GLOBAL);
    if (b.object)
        aout_addcommons(gv, st, b);
    aout_addsymlist(gv, st, b, SYMB_WEAK);
    aout_addsymlist(gv, st, b, SYMB_LOCAL);
    aout_debugsyms(gv, st, b);
    return st;
}

// With `object` set, the zero bases make a symbol's value its offset within its own section
// instead of an address behind the preceding segments.
AoutSymtab* aout_build_symtab(GlobalVars* gv, LinkedSection** sections, bool be, bool object)
{
    AoutBases b{{sections[0], sections[1], sections[2]}, {0, 0, 0}, {0, 0, 0}, object};
    return build_symtab(gv, b, be);
}

// Counts entries, not symbols: size entries, targets of indirect symbols and stabs are included.
// It can still grow while relocations are written.
uint32_t aout_symtab_count(AoutSymtab* st) { return static_cast<uint32_t>(st->entries.size()); }

// Returns 0 when no symbol has a name, so that no table is written, not even the size field.
// aout_symbols accepts a file that ends right after its symbols.
uint32_t aout_strtab_size(AoutSymtab* st) { return st->strings.size() > 4 ? uint32_t(st->strings.size()) : 0; }

// Returns -1 for an unknown name. Values are unsigned 32-bit numbers, so -1 can't be mistaken for
// one of them.
int64_t aout_symtab_value(AoutSymtab* st, const char* name)
{
    auto it = st->symidx.find(name);
    return it == st->symidx.end() ? -1 : int64_t(st->entries[it->second].value);
}

void aout_write_symtab(FILE* f, AoutSymtab* st)
{
    std::vector<uint8_t> buf(st->entries.size() * AOUT_NLISTSIZE);
    uint8_t* p = buf.data();
    for (const auto& e : st->entries) {
        write32(st->be, p, e.strx);
        p[4] = e.type;
        p[5] = e.other;
        write16(st->be, p + 6, e.desc);
        write32(st->be, p + 8, e.value);
        p += AOUT_NLISTSIZE;
    }
    fwritex(f, buf.data(), buf.size());
}

void aout_write_strtab(FILE* f, AoutSymtab* st)
{
    uint32_t size = aout_strtab_size(st);
    if (!size)
        return;
    write32(st->be, st->strings.data(), size);
    fwritex(f, st->strings.data(), size);
}

// ---------------------------------------------------------------- relocation tables

namespace {
struct RInfo {
    bool skip;
    uint32_t pcrel, length, ext, baserel, copy;
};
} // namespace

// The Jaguar keeps a 32-bit MOVEI immediate as two 16-bit words, low word
// first. The reader splits it into two 16-bit relocations; here such a pair
// becomes one 32-bit relocation again (the low half's), marked in `movei`.
static bool is_half(Reloc* r, int64_t mask)
{
    const RelocInsert* ri = r->insert;
    // Exactly one insert of 16 bits at bit 0 will do. The mask is compared in its low 32 bits, so
    // sign bits above them make no difference.
    return r->rtype == R_ABS && ri && !ri->next && ri->bpos == 0 && ri->bsiz == 16 &&
           (ri->mask & 0xffffffffLL) == mask;
}

static bool same_target(Reloc* a, Reloc* b)
{
    // A named reference never matches one to a section. Names are compared as text, and the
    // addends must be equal in both cases.
    if (a->xrefname || b->xrefname)
        return a->xrefname && b->xrefname && !strcmp(a->xrefname, b->xrefname) && a->addend == b->addend;
    return a->relocsect.lnk == b->relocsect.lnk && a->addend == b->addend;
}

static void detect_movei_relocs(list* relocs, std::unordered_set<Reloc*>& movei)
{
    // High halves are indexed by offset first, so a low half finds its partner regardless of their
    // order in the list.
    std::unordered_map<uint32_t, Reloc*> hi;
    for (Reloc* r : each<Reloc>(*relocs))
        if (is_half(r, 0xffff0000LL))
            hi.emplace(r->offset, r);
    for (Reloc* r : each<Reloc>(*relocs)) {
        // Offsets above 0xfffffffd are left out because adding 2 would wrap round to the start.
        if (!is_half(r, 0xffff) || r->offset > 0xfffffffdu)
            continue;
        auto it = hi.find(r->offset + 2);
        if (it == hi.end() || !same_target(r, it->second) || it->second->rtype == R_NONE)
            continue;
        // R_NONE makes aoutstd_getrinfo skip the high half, so it gets no entry of its own and
        // can't be paired a second time.
        it->second->rtype = R_NONE;
        RelocInsert whole{nullptr, 0, 32, -1};
        r->insert = reloc_fields(&whole, 1);
        movei.insert(r);
    }
}

// Translates a relocation into the entry's bits, or sets skip. a.out describes whole 8, 16 or
// 32-bit fields only, so split fields, partial masks and other types are reported as error 32.
static RInfo aoutstd_getrinfo(GlobalVars* gv, LinkedSection* ls, Reloc* r, bool is_external, bool movei)
{
    RInfo ri{false, 0, 0, is_external ? 1u : 0u, 0, 0};
    if (r->rtype == R_NONE) {
        ri.skip = true;
        return ri;
    }
    const RelocInsert* in = r->insert;
    bool ok = in && !in->next && in->bpos == 0 && (in->bsiz == 8 || in->bsiz == 16 || in->bsiz == 32);
    if (ok) {
        // All bits of the field's width must be in the mask. For 16 bits that is 0xffff, so a
        // high-half mask of 0xffff0000 fails unless the pair was joined before.
        int64_t need = (int64_t(1) << in->bsiz) - 1;
        ok = (in->mask & need) == need;
    }
    if (ok) {
        switch (r->rtype) {
        case R_ABS: break;
        case R_PC: ri.pcrel = 1; break;
        case R_SD: ri.baserel = 1; break;
        default: ok = false; break;
        }
    }
    if (!ok) {
        error(32, dest_fmt(gv)->name, reloc_name(r->rtype), in ? in->bpos : 0, in ? in->bsiz : 0,
              static_cast<unsigned long long>(in ? in->mask : 0), ls->name, static_cast<unsigned>(r->offset));
        ri.skip = true;
        return ri;
    }
    // The code is the power of two of the byte count, the inverse of what aoutstd_relocs decodes.
    ri.length = in->bsiz == 8 ? 0 : in->bsiz == 16 ? 1 : 2;
    if (movei)
        ri.copy = 1;
    return ri;
}

static void aout_addreloclist(std::vector<uint8_t>& out, uint32_t address, uint32_t symbolnum, const RInfo& ri,
                              bool be)
{
    size_t at = out.size();
    // The entry starts out zeroed, and the two flag bits not written below, 29 and 30, stay clear.
    out.resize(at + AOUT_RELOCSIZE, 0);
    uint8_t* p = out.data() + at;
    write32(be, p, address);
    writebf32(be, p + 4, 0, 24, symbolnum);
    writebf32(be, p + 4, 24, 1, ri.pcrel);
    writebf32(be, p + 4, 25, 2, ri.length);
    writebf32(be, p + 4, 27, 1, ri.ext);
    writebf32(be, p + 4, 28, 1, ri.baserel);
    writebf32(be, p + 4, 31, 1, ri.copy);
}

static void put_field(GlobalVars* gv, LinkedSection* ls, Reloc* r, int64_t value)
{
    // Checked against the bytes really held, not the section's size, since the zero tail has no
    // memory behind it.
    if (!ls->data || r->offset > held_size(ls) || r->insert->bsiz / 8 > held_size(ls) - r->offset)
        ierror("aout_addrelocs(): relocation at %s+0x%lx outside the section", ls->name,
               static_cast<unsigned long>(r->offset));
    if (writesection(gv, ls->data + r->offset, r, value))
        error(35, gv->dest_name, ls->name, static_cast<unsigned>(r->offset), static_cast<unsigned long long>(value),
              reloc_name(r->rtype), r->insert->bpos, r->insert->bsiz,
              static_cast<unsigned long long>(r->insert->mask));
}

static uint32_t swap_halves(int64_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    return (u << 16) | (u >> 16);
}

// Writes addends into the section's contents and builds its relocation table, returning the
// table's size in bytes. Undefined symbols it meets are added to st, so the symbol count is final
// only after text and data were both processed.
static uint32_t aout_addrelocs(GlobalVars* gv, AoutSymtab* st, const AoutBases& b, int which,
                               std::vector<uint8_t>& out, bool be)
{
    LinkedSection* ls = b.secs[which];
    if (!ls)
        return 0;
    std::unordered_set<Reloc*> movei;
    // Pairs are joined before the loops run, separately for the two lists, as both halves of a
    // pair are either section-relative or named.
    if (dest_fmt(gv)->flags & TFF_JAGRELOC) {
        detect_movei_relocs(&ls->relocs, movei);
        detect_movei_relocs(&ls->xrefs, movei);
    }
    const int64_t here = b.base[which];
    // Puts the value a field keeps in the output into it and adds its entry
    // (a section's type or a symbol's number) to the table.
    auto emit = [&](Reloc* r, const RInfo& ri, bool mv, int64_t value, uint32_t symbolnum) {
        // Subtracts the field's address in the file, the counterpart of what aoutstd_relocs adds.
        // An addend of 0 at text offset 0x20 is stored as -0x20.
        if (ri.pcrel)
            value -= here + r->offset - b.skip[which];
        if (mv)
            value = swap_halves(value);
        put_field(gv, ls, r, value);
        aout_addreloclist(out, r->offset - b.skip[which], symbolnum, ri, be);
    };

    for (Reloc* r : each<Reloc>(ls->relocs)) {
        if (r->flags & RELF_INTERNAL)
            continue;
        bool mv = movei.count(r) != 0;
        RInfo ri = aoutstd_getrinfo(gv, ls, r, false, mv);
        if (ri.skip)
            continue;
        int idx = -1;
        for (int k = 0; k < 3; k++)
            if (r->relocsect.lnk == b.secs[k])
                idx = k;
        if (idx < 0) {
            // (a section that is not loaded, say, which a.out has no place for)
            error(178, gv->dest_name, ls->name, static_cast<unsigned>(r->offset),
                  r->relocsect.lnk ? r->relocsect.lnk->name : "?");
            continue;
        }
        static const uint8_t sectype[3] = {N_TEXT, N_DATA, N_BSS};
        // A reference to offset 8 of data that follows 0x100 bytes of text is stored as 0x108,
        // with N_DATA in place of a symbol number.
        emit(r, ri, mv, r->addend - b.skip[idx] + b.base[idx], sectype[idx]);
    }
    for (Reloc* r : each<Reloc>(ls->xrefs)) {
        if (r->flags & RELF_INTERNAL)
            continue;
        bool mv = movei.count(r) != 0;
        RInfo ri = aoutstd_getrinfo(gv, ls, r, true, mv);
        if (ri.skip)
            continue;
        uint32_t symnum;
        auto it = st->symidx.find(r->xrefname);
        // A name that isn't in the table yet is added as undefined, and later references find that
        // entry. Whether it is weak is decided by the first reference.
        if (it != st->symidx.end())
            symnum = it->second;
        else
            symnum = aout_addsym(st, r->xrefname, 0, 0, (r->flags & RELF_WEAK) ? N_WEAKU : N_UNDF | N_EXT, 0);
        emit(r, ri, mv, r->addend, symnum);
    }
    return static_cast<uint32_t>(out.size());
}

// True when no absolute relocation is left in the three sections, which also holds when they have
// no relocations at all.
static bool isPIC(LinkedSection** sections)
{
    for (int k = 0; k < 3; k++) {
        if (!sections[k])
            continue;
        for (Reloc* r : each<Reloc>(sections[k]->relocs))
            if (r->rtype == R_ABS)
                return false;
        for (Reloc* r : each<Reloc>(sections[k]->xrefs))
            if (r->rtype == R_ABS)
                return false;
    }
    return true;
}

static void aout_header(FILE* f, uint32_t magic, uint32_t mid, uint32_t flags, uint32_t a_text, uint32_t a_data,
                        uint32_t a_bss, uint32_t a_syms, uint32_t a_entry, uint32_t a_trsize, uint32_t a_drsize,
                        bool be)
{
    uint8_t h[AOUT_HDRSIZE];
    // Flags take the top six bits, the machine id the next ten and the magic the low half. This
    // word is big-endian even when the rest of the header is not.
    write32be(h, (flags << 26) | ((mid << 16) & 0x03ff0000) | magic);
    write32(be, h + 4, a_text);
    write32(be, h + 8, a_data);
    write32(be, h + 12, a_bss);
    write32(be, h + 16, a_syms);
    write32(be, h + 20, a_entry);
    write32(be, h + 24, a_trsize);
    write32(be, h + 28, a_drsize);
    fwritex(f, h, sizeof h);
}

static bool output_be(GlobalVars* gv)
{
    TargetFormat* tf = dest_fmt(gv);
    // The format's own order comes first, then that of the link. An order that is still undecided
    // counts as little-endian.
    return (tf->endianness >= 0 ? tf->endianness : gv->endianness) == 1;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
static uint32_t round4(uint32_t v) { return v + align(v, 2); }

void aoutstd_writeobject(GlobalVars* gv, FILE* f)
{
    TargetFormat* tf = dest_fmt(gv);
    const bool be = output_be(gv);
    LinkedSection* secs[3];
    aout_fold_sections(gv, secs);
    uint32_t skip[3], size[3];
    for (int k = 0; k < 3; k++) {
        // The padding is needed for both the sizes and the addresses, so it is determined after
        // folding and before the symbol table is built.
        skip[k] = leading_pad(secs[k]);
        size[k] = secs[k] ? secs[k]->size - skip[k] : 0;
    }
    uint32_t a_text = round4(size[0]);
    uint32_t a_data = round4(size[1]);
    uint32_t a_bss = size[2];
    // Addresses use the rounded sizes: text of 0x102 bytes puts data at 0x104, and 0x10 bytes of
    // data put bss at 0x114. The reader derives the same starts from the header.
    AoutBases b{{secs[0], secs[1], secs[2]}, {0, a_text, a_text + a_data}, {skip[0], skip[1], skip[2]}, true};

    AoutSymtab* st = build_symtab(gv, b, be);
    uint32_t flags = isPIC(secs) ? EX_PIC : 0;
    std::vector<uint8_t> trel, drel;
    // Both tables are built before the header is written: they patch the contents and may add
    // symbols, and the header states how many there are.
    uint32_t a_trsize = aout_addrelocs(gv, st, b, 0, trel, be);
    uint32_t a_drsize = aout_addrelocs(gv, st, b, 1, drel, be);

    aout_header(f, OMAGIC, tf->machine_id, flags, a_text, a_data, a_bss, aout_symtab_count(st) * AOUT_NLISTSIZE, 0,
                a_trsize, a_drsize, be);
    for (int k = 0; k < 2; k++) {
        if (!secs[k])
            continue;
        // Starts behind the leading padding and fills up with zeros to the size given in the
        // header. The reader computes the position of the following parts from those sizes.
        fwrite_contents(f, secs[k], skip[k], size[k]);
        fwritegap(f, static_cast<long>(round4(size[k]) - size[k]));
    }
    fwritex(f, trel.data(), trel.size());
    fwritex(f, drel.data(), drel.size());
    aout_write_symtab(f, st);
    aout_write_strtab(f, st);
}

void aoutstd_writeshared(GlobalVars*, FILE*) { error(129); }

// Bytes that bring `addr` to the next multiple of the page size.
static uint32_t page_pad(uint32_t addr, uint32_t page) { return page ? (page - addr % page) % page : 0; }

// Pages, and not just sections, determine the sizes in the header: text and data are filled up to
// where the next page or section begins, and bss is reduced by what the data's last page already
// covers.
void aoutstd_writeexec(GlobalVars* gv, FILE* f)
{
    TargetFormat* tf = dest_fmt(gv);
    const bool be = output_be(gv);
    LinkedSection* secs[3];
    aout_fold_sections(gv, secs);
    LinkedSection* text = secs[0];
    LinkedSection* data = secs[1];
    LinkedSection* bss = secs[2];
    if (!text)
        fatal(97, tf->name, ".text");

    AoutBases b{{text, data, bss}, {0, 0, 0}, {0, 0, 0}, false};
    AoutSymtab* st = build_symtab(gv, b, be);
    // Relocations are resolved into the contents here, as the executable gets no relocation
    // tables; both sizes in its header are 0.
    for (int k = 0; k < 2; k++)
        if (secs[k])
            calc_relocs(gv, secs[k]);

    // Header and text share the first page; data and bss follow on pages
    // of their own.
    const uint32_t p = tf->page_size;
    uint32_t a_text, a_data = 0, a_bss = 0;
    LinkedSection* next = data ? data : bss;
    bool text_overlaps = next && begins_inside(next, text);
    if (text_overlaps)
        fatal(98, tf->name, next->name, text->name);
    if (data && !text_overlaps)
        a_text = data->base - text->base + AOUT_HDRSIZE;
    else
        a_text = text->size + page_pad(text->base + text->size, p) + AOUT_HDRSIZE;
    if (data) {
        a_data = data->size + page_pad(data->base + data->size, p);
        if (bss && begins_inside(bss, data))
            fatal(98, tf->name, bss->name, data->name);
    }
    if (bss) {
        // The start of bss shares the last data page, which is already zero-filled in the file.
        // For bss at 0x2234, 0xdcc bytes are covered: of 0x1000 bytes 0x234 remain, and a bss of
        // 0x100 bytes needs none.
        uint32_t pad = page_pad(bss->base, p);
        a_bss = pad >= bss->size ? 0 : bss->size - pad;
    }

    aout_header(f, ZMAGIC, tf->machine_id, isPIC(secs) ? EX_PIC : 0, a_text, a_data, a_bss,
                aout_symtab_count(st) * AOUT_NLISTSIZE, static_cast<uint32_t>(entry_address(gv)), 0, 0, be);
    // The header is already in the file but is counted in a_text, so it is taken off again. The
    // comparison keeps the subtraction from going below zero.
    aout_write_contents(f, text, a_text >= AOUT_HDRSIZE ? a_text - AOUT_HDRSIZE : 0);
    if (data)
        aout_write_contents(f, data, a_data);
    aout_write_symtab(f, st);
    aout_write_strtab(f, st);
}
