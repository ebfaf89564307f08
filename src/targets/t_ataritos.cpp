// Atari TOS (GEMDOS) programs: a 28-byte header, text and data, DRI
// symbols, and the table of 32-bit words the loader relocates. TOS files
// are only written. The relocation table is shared with MiNT programs.
#include "t_aout.h"

#include "../engine/linker.h"

#include <cstring>
#include <vector>

// Lays out a program from address 0 with this script and writes it through tos_writeexec. That
// function first folds the sections into text, data and bss, counts the symbol records, resolves
// the relocations and builds the loader's table, since the header needs the sizes before anything
// else is written. Header, text, data, symbols and relocation table then follow in that order. The
// symbol count and the symbol output walk the same lists with the same filter and must stay in
// step.
static const char defaultscript[] =
    "SECTIONS {\n  . = 0;\n  .text: {\n    *(.i* i* I*)\n    *(.t* t* T* .c* c* C*)\n    *(.f* f* F*)\n"
    "    PROVIDE(_etext = .);\n    PROVIDE(__etext = .);\n    . = ALIGN(2);\n  }\n"
    "  .data: {\n    PROVIDE(_LinkerDB = . + 0x8000);\n    PROVIDE(_SDA_BASE_ = . + 0x8000);\n"
    "    TOSK_CONSTRUCTORS\n    *(.rodata*)\n    *(.d* d* D*)\n    *(.sdata*)\n    *(__MERGED)\n"
    "    PROVIDE(_edata = .);\n    PROVIDE(__edata = .);\n    . = ALIGN(2);\n  }\n"
    "  .bss: {\n    *(.sbss*)\n    *(.scommon)\n    *(.b* b* B* .u* u* U*)\n    *(COMMON)\n"
    "    PROVIDE(_end = ALIGN(4));\n    PROVIDE(__end = ALIGN(4));\n  }\n}\n";

constexpr uint32_t TOS_HDRSIZE = 28;
// 8 bytes of name, 2 of type and 4 of value.
constexpr uint32_t DRI_SYMSIZE = 14;

// The file header takes up no addresses, so position 0 is the first byte of text.
static unsigned long tos_headersize(GlobalVars*) { return 0; }
static int tos_identify(GlobalVars*, const char*, uint8_t*, unsigned long, bool) { return 0; }
static void tos_readconv(GlobalVars*, LinkFile*) { ierror("readconv(): Can't read Atari TOS"); }
// Sections are combined by type alone; names and flags play no part.
static int tos_targetlink(GlobalVars*, LinkedSection* ls, Section* sec) { return ls->type == sec->type ? 1 : 0; }
static void tos_writeobject(GlobalVars*, FILE*) { error(62); }
static void tos_writeshared(GlobalVars*, FILE*) { error(129); }

// ---------------------------------------------------------------- relocation table

// A relocation the table can hold: one whole 32-bit absolute field.
static bool is_tos_reloc(const Reloc* r)
{
    // A value split over several inserts fails on ri->next. The mask is compared in its low 32
    // bits, so a mask of -1 passes while 0xffff does not.
    const RelocInsert* ri = r->insert;
    return r->rtype == R_ABS && ri && !ri->next && ri->bpos == 0 && ri->bsiz == 32 &&
           (ri->mask & 0xffffffffLL) == 0xffffffffLL;
}

// Reports a relocation the table cannot express; one without an insert is shown with zeros for
// position, size and mask.
static void refuse(GlobalVars* gv, LinkedSection* ls, const Reloc* r)
{
    const RelocInsert* ri = r->insert;
    error(32, dest_fmt(gv)->name, reloc_name(r->rtype), ri ? ri->bpos : 0, ri ? ri->bsiz : 0,
          static_cast<unsigned long long>(ri ? ri->mask : 0), ls->name, static_cast<unsigned>(r->offset));
}

// The first position as a 32-bit offset from the text start, then each
// distance to the previous position as one byte: 2 to 254 is the distance,
// 1 advances by 254 without relocating, 0 ends the table. A distance of 0,
// 1 or 254*n+1 therefore cannot be written, nor a position 0, since a first
// offset of 0 says that there are no relocations.
TosRelocTable tos_make_reloctable(GlobalVars* gv, LinkedSection** sections)
{
    std::vector<uint8_t> out;
    bool first = true;
    uint32_t last = 0;
    for (int k = 0; k < 3; k++) {
        LinkedSection* ls = sections[k];
        if (!ls)
            continue;
        // The table can only step forward, so positions must ascend: sorting sees to that within a
        // section, and the check against last covers the step from one section to the next.
        sort_relocs(&ls->relocs);
        for (Reloc* r : each<Reloc>(ls->relocs)) {
            // A PC-relative field (kept with -q) is resolved in place and
            // stays right wherever the program is loaded.
            if (r->rtype == R_NONE || r->rtype == R_PC || (r->flags & RELF_INTERNAL))
                continue;
            if (!is_tos_reloc(r)) {
                // A refused relocation leaves first and last alone, so the next distance still
                // counts from the last position written.
                refuse(gv, ls, r);
                continue;
            }
            uint32_t pos = ls->base + r->offset;
            if (first) {
                if (pos == 0) {
                    error(132, dest_fmt(gv)->name);
                    // first stays true, so the next usable position becomes the 32-bit start
                    // offset.
                    continue;
                }
                out.resize(4);
                write32be(out.data(), pos);
                first = false;
                last = pos;
                continue;
            }
            if (pos < last)
                ierror("%snegative offset difference: %s(0x%08lx)+0x%08lx - 0x%08lx", "tos_writerelocs(): ",
                       ls->name, static_cast<unsigned long>(ls->base), static_cast<unsigned long>(r->offset),
                       static_cast<unsigned long>(last));
            uint32_t d = pos - last;
            // A distance of 255 would become a 1 for 254 bytes and then a remainder of 1, which
            // the loader takes for another advance; 0 would end the table early.
            if (d == 0 || d % 254 == 1) {
                refuse(gv, ls, r);
                continue;
            }
            // A distance of 600 gives the bytes 1, 1, 92. Exactly 254 is left as a plain byte, so
            // the remainder never reaches 0.
            while (d > 254) {
                out.push_back(1);
                d -= 254;
            }
            out.push_back(static_cast<uint8_t>(d));
            last = pos;
        }
    }
    // Without any position the table is four zero bytes and has no end byte. Positions 4 and 10
    // give 00 00 00 04 06 00.
    if (first)
        out.assign(4, 0);
    else
        out.push_back(0);
    TosRelocTable t;
    t.size = static_cast<uint32_t>(out.size());
    t.bytes = static_cast<uint8_t*>(alloc(t.size));
    memcpy(t.bytes, out.data(), t.size);
    return t;
}

void tos_writerelocs(GlobalVars* gv, FILE* f, LinkedSection** sections)
{
    TosRelocTable t = tos_make_reloctable(gv, sections);
    fwritex(f, t.bytes, t.size);
}

// ---------------------------------------------------------------- DRI symbols

static bool dri_symbol(GlobalVars* gv, Symbol* sym)
{
    // Decides both how many records the header announces and which ones are written.
    if (discard_symbol(gv, sym))
        return false;
    if (sym->type == SYM_COMMON)
        ierror("tos_symboltable(): Common symbol <%s> not supported", sym->name);
    return sym->type == SYM_ABS || sym->type == SYM_RELOC;
}

// Names of more than 8 characters take a second record with the next 14.
static void write_dri_sym(FILE* f, const char* name, uint16_t type, uint32_t value)
{
    uint8_t rec[2 * DRI_SYMSIZE];
    // Zeroing pads short names; a name of exactly 8 characters has no terminator.
    memset(rec, 0, sizeof rec);
    size_t n = strlen(name);
    memcpy(rec, name, n < 8 ? n : 8);
    bool two = n > 8;
    // The added bits announce the second record. "_LinkerDB" has 9 characters, so its "B" goes
    // there; anything beyond 22 characters is cut off.
    write16be(rec + 8, two ? type | 0x0048 : type);
    write32be(rec + 10, value);
    if (two)
        memcpy(rec + DRI_SYMSIZE, name + 8, n - 8 < 14 ? n - 8 : 14);
    fwritex(f, rec, two ? 2 * DRI_SYMSIZE : DRI_SYMSIZE);
}

static void tos_writeexec(GlobalVars* gv, FILE* f)
{
    LinkedSection* secs[3];
    aout_fold_sections(gv, secs);

    uint32_t nrec = 0;
    for (int k = 0; k < 3; k++)
        if (secs[k])
            for (Symbol* sym : each<Symbol>(secs[k]->symbols))
                if (dri_symbol(gv, sym))
                    nrec += strlen(sym->name) > 8 ? 2 : 1;

    SegmentSizes sz = aout_segment_sizes(gv, secs);
    // Must come before the contents are written, as it puts the final values into the section
    // data.
    for (int k = 0; k < 3; k++)
        if (secs[k])
            calc_relocs(gv, secs[k]);
    TosRelocTable rt = tos_make_reloctable(gv, secs);

    uint8_t h[TOS_HDRSIZE];
    // The last two header bytes stay zero: GEMDOS takes a nonzero word there to mean that nothing
    // needs relocating.
    memset(h, 0, sizeof h);
    write16be(h, 0x601a);
    write32be(h + 2, sz.text);
    write32be(h + 6, sz.data);
    write32be(h + 10, sz.bss);
    // The size in bytes, not a count: three records give 42.
    write32be(h + 14, nrec * DRI_SYMSIZE);
    write32be(h + 22, gv->tos_flags);
    fwritex(f, h, sizeof h);
    if (secs[0])
        aout_write_contents(f, secs[0], sz.text);
    if (secs[1])
        aout_write_contents(f, secs[1], sz.data);

    // Indexed like secs by text, data and bss; the global types are the local ones plus 0x2000.
    static const uint16_t loctype[3] = {0x8200, 0x8400, 0x8100};
    static const uint16_t globtype[3] = {0xa200, 0xa400, 0xa100};
    for (int k = 0; k < 3 && nrec; k++) {
        LinkedSection* ls = secs[k];
        if (!ls)
            continue;
        for (Symbol* sym : each<Symbol>(ls->symbols)) {
            if (!dri_symbol(gv, sym))
                continue;
            bool local = sym->bind == SYMB_LOCAL;
            uint16_t type;
            uint32_t value;
            if (sym->type == SYM_ABS) {
                type = local ? 0xc000 : 0xe000;
                value = static_cast<uint32_t>(sym->value);
            } else {
                type = local ? loctype[k] : globtype[k];
                // Without tos_textbased the value counts from its own section: 0x1234 in a data
                // section based at 0x1000 becomes 0x234.
                value = static_cast<uint32_t>(gv->tos_textbased ? sym->value : sym->value - ls->base);
            }
            write_dri_sym(f, sym->name, type, value);
        }
    }
    // The table has no offset in the header; its place follows from the sizes of text, data and
    // symbols, so nothing may be written in between.
    fwritex(f, rt.bytes, rt.size);
}

TargetFormat default_ataritos = {
    .name = "ataritos",
    .exeldscript = defaultscript,
    .headersize = tos_headersize,
    .identify = tos_identify,
    .readconv = tos_readconv,
    .targetlink = tos_targetlink,
    .writeobject = tos_writeobject,
    .writeshared = tos_writeshared,
    .writeexec = tos_writeexec,
    .bssname = ".bss",
    .baseoff = 0x7ffe,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};
