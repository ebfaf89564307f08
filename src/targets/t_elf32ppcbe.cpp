// 32-bit big-endian PowerPC ELF: System V / embedded executables and objects
// (elf32ppcbe), AmigaOS 4 (elf32amigaos), and the PowerUp and MorphOS
// executables, which are relocatable objects by design (elf32powerup,
// elf32morphos). All four share reading and both relocation converters.
#include "elf.h"

#include "../engine/linker.h"

#include <cstring>
#include <iterator>

extern TargetFormat default_elf32ppcbe, default_elf32powerup, default_elf32morphos, default_elf32amigaos;

// ---------------------------------------------------------------- ELF -> internal

// One ELF relocation type: the internal type and the bit field its value
// goes into (big-endian bit numbering: bit 0 is the most significant bit of
// the byte at r_offset). UNK marks a type quarn cannot apply (the reader
// warns and drops it); R_NONE a type that needs no patching.
struct ConvRow {
    int16_t rtype;
    int16_t bpos, bsiz;
    int64_t mask;
};
constexpr int16_t UNK = ELF_RELOC_UNKNOWN;
// Mask value that stands for a high-adjusted 16-bit field: the upper half of
// the value plus the carry out of its lower half (the "@ha" of addis).
constexpr int64_t HA = 0;
constexpr int64_t NOT3 = ~int64_t(3);

static constexpr ConvRow convertV4[] = {
    /*  0 NONE            */ {R_NONE, 0, 0, -1},
    /*  1 ADDR32          */ {R_ABS, 0, 32, -1},
    /*  2 ADDR24          */ {R_ABS, 6, 24, NOT3},
    /*  3 ADDR16          */ {R_ABS, 0, 16, -1},
    /*  4 ADDR16_LO       */ {R_ABS, 0, 16, 0xffff},
    /*  5 ADDR16_HI       */ {R_ABS, 0, 16, 0xffff0000},
    /*  6 ADDR16_HA       */ {R_ABS, 0, 16, HA},
    /*  7 ADDR14          */ {R_ABS, 16, 14, NOT3},
    /*  8 ADDR14_BRTAKEN  */ {R_ABS, 16, 14, NOT3},
    /*  9 ADDR14_BRNTAKEN */ {R_ABS, 16, 14, NOT3},
    /* 10 REL24           */ {R_PC, 6, 24, NOT3},
    /* 11 REL14           */ {R_PC, 16, 14, NOT3},
    /* 12 REL14_BRTAKEN   */ {R_PC, 16, 14, NOT3},
    /* 13 REL14_BRNTAKEN  */ {R_PC, 16, 14, NOT3},
    /* 14 GOT16           */ {R_GOT, 0, 16, -1},
    /* 15 GOT16_LO        */ {R_GOT, 0, 16, 0xffff},
    /* 16 GOT16_HI        */ {R_GOT, 0, 16, 0xffff0000},
    /* 17 GOT16_HA        */ {R_GOT, 0, 16, HA},
    /* 18 PLTREL24        */ {R_PLTPC, 6, 24, NOT3},
    /* 19 COPY            */ {R_COPY, 0, 32, -1},
    /* 20 GLOB_DAT        */ {R_GLOBDAT, 0, 32, -1},
    /* 21 JMP_SLOT        */ {R_JMPSLOT, 0, 64, -1},
    /* 22 RELATIVE        */ {R_LOADREL, 0, 32, -1},
    /* 23 LOCAL24PC       */ {R_LOCALPC, 6, 24, NOT3},
    /* 24 UADDR32         */ {R_UABS, 0, 32, -1},
    /* 25 UADDR16         */ {R_UABS, 0, 16, -1},
    /* 26 REL32           */ {R_PC, 0, 32, -1},
    /* 27 PLT32           */ {R_PLT, 0, 32, -1},
    /* 28 PLTREL32        */ {R_PLTPC, 0, 32, -1},
    /* 29 PLT16_LO        */ {R_PLT, 0, 16, 0xffff},
    /* 30 PLT16_HI        */ {R_PLT, 0, 16, 0xffff0000},
    /* 31 PLT16_HA        */ {R_PLT, 0, 16, HA},
    /* 32 SDAREL16        */ {R_SD, 0, 16, -1},
    /* 33 SECTOFF         */ {R_SECOFF, 0, 16, -1},
    /* 34 SECTOFF_LO      */ {R_SECOFF, 0, 16, 0xffff},
    /* 35 SECTOFF_HI      */ {R_SECOFF, 0, 16, 0xffff0000},
    /* 36 SECTOFF_HA      */ {R_SECOFF, 0, 16, HA},
    /* 37 ADDR30 (S+A-P)>>2 into the upper 30 bits of the word */ {R_PC, 0, 30, NOT3},
};

static constexpr ConvRow convertEABI[] = {
    /* 101 EMB_NADDR32    */ {UNK, 0, 0, 0},
    /* 102 EMB_NADDR16    */ {UNK, 0, 0, 0},
    /* 103 EMB_NADDR16_LO */ {UNK, 0, 0, 0},
    /* 104 EMB_NADDR16_HI */ {UNK, 0, 0, 0},
    /* 105 EMB_NADDR16_HA */ {UNK, 0, 0, 0},
    /* 106 EMB_SDAI16     */ {UNK, 0, 0, 0},
    /* 107 EMB_SDA2I16    */ {UNK, 0, 0, 0},
    /* 108 EMB_SDA2REL    */ {R_SD2, 0, 16, -1},
    /* 109 EMB_SDA21: low half of the instruction word, base register
           chosen by the target section */ {R_SD21, 16, 16, -1},
    /* 110 EMB_MRKREF: only keeps a section in the link */ {R_NONE, 0, 0, 0},
    /* 111 EMB_RELSEC16   */ {UNK, 0, 0, 0},
    /* 112 EMB_RELST_LO   */ {UNK, 0, 0, 0},
    /* 113 EMB_RELST_HI   */ {UNK, 0, 0, 0},
    /* 114 EMB_RELST_HA   */ {UNK, 0, 0, 0},
    /* 115 EMB_BIT_FLD    */ {UNK, 0, 0, 0},
    /* 116 EMB_RELSDA     */ {UNK, 0, 0, 0},
};

// MorphOS data-relative (to __r13_init) and AmigaOS 4 base-relative (to
// the start of .data) 16-bit fields.
static constexpr ConvRow convertMOS[] = {
    /* 200 MORPHOS_DREL    */ {R_MOSDREL, 0, 16, -1},
    /* 201 MORPHOS_DREL_LO */ {R_MOSDREL, 0, 16, 0xffff},
    /* 202 MORPHOS_DREL_HI */ {R_MOSDREL, 0, 16, 0xffff0000},
    /* 203 MORPHOS_DREL_HA */ {R_MOSDREL, 0, 16, HA},
};
static constexpr ConvRow convertAOS[] = {
    /* 210 AMIGAOS_BREL    */ {R_AOSBREL, 0, 16, -1},
    /* 211 AMIGAOS_BREL_LO */ {R_AOSBREL, 0, 16, 0xffff},
    /* 212 AMIGAOS_BREL_HI */ {R_AOSBREL, 0, 16, 0xffff0000},
    /* 213 AMIGAOS_BREL_HA */ {R_AOSBREL, 0, 16, HA},
};

// PC-relative 16-bit halves: position-independent code computes the
// address of its .got2 table with these ("bcl 20,31" and @ha/@l of the
// difference), so -fPIC objects need them even in static links.
static constexpr ConvRow convertREL16[] = {
    /* 249 REL16    */ {R_PC, 0, 16, -1},
    /* 250 REL16_LO */ {R_PC, 0, 16, 0xffff},
    /* 251 REL16_HI */ {R_PC, 0, 16, 0xffff0000},
    /* 252 REL16_HA */ {R_PC, 0, 16, HA},
};

static int ppc32_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri)
{
    // The carry insert of a high-adjusted field; the reader copies the chain
    // before the next call.
    static RelocInsert carry;
    const ConvRow* row;
    if (elf_type < std::size(convertV4))
        row = &convertV4[elf_type];
    else if (elf_type >= 101 && elf_type < 101 + std::size(convertEABI))
        row = &convertEABI[elf_type - 101];
    else if (elf_type >= 200 && elf_type < 200 + std::size(convertMOS))
        row = &convertMOS[elf_type - 200];
    else if (elf_type >= 210 && elf_type < 210 + std::size(convertAOS))
        row = &convertAOS[elf_type - 210];
    else if (elf_type >= 249 && elf_type < 249 + std::size(convertREL16))
        row = &convertREL16[elf_type - 249];
    else if (elf_type == 253 || elf_type == 254) // GNU_VTINHERIT, GNU_VTENTRY: markers
        return R_NONE;
    else
        return UNK;
    if (row->rtype == UNK || row->rtype == R_NONE)
        return row->rtype;
    ri->bpos = row->bpos;
    ri->bsiz = row->bsiz;
    if (row->mask == HA) {
        ri->mask = 0xffff0000;
        carry = RelocInsert{nullptr, 0, 16, 0x8000};
        ri->next = &carry;
    } else {
        ri->mask = row->mask;
    }
    return row->rtype;
}

// ---------------------------------------------------------------- internal -> ELF

static uint32_t dynamic_or_unaligned(Reloc* r, uint16_t bsiz)
{
    switch (r->rtype) {
    case R_GLOBDAT: return 20;
    case R_LOADREL: return 22;
    case R_COPY: return 19;
    case R_JMPSLOT: return 21;
    case R_UABS: return bsiz == 32 ? 24 : 25;
    default: return 0;
    }
}

// The ELF type that expresses `r`, or 0. The first insert is normalised into
// the relocation first (whole bytes of its bit position move into the
// offset), and 14-bit branch fields and SDA21 fields are moved back to the
// instruction word, so that a relocation read from a PowerPC ELF file gets
// the type and offset it was read with.
static uint32_t ppc32_reloc_quarn2elf(Reloc* r)
{
    RelocInsert* ri = r->insert;
    if (!ri)
        return 0;
    r->offset += ri->bpos / 8;
    ri->bpos %= 8;
    const bool single = ri->next == nullptr;
    const uint16_t bpos = ri->bpos, bsiz = ri->bsiz;
    const uint32_t mask32 = uint32_t(ri->mask);

    auto to_instruction_word = [&] {
        r->offset -= 2;
        ri->bpos = 16;
    };

    if (bpos == 0 && (bsiz == 16 || bsiz == 32) && single && ri->mask == -1) {
        const bool w32 = bsiz == 32;
        switch (r->rtype) {
        case R_ABS: return w32 ? 1 : 3;
        case R_PC: return w32 ? 26 : 249;
        case R_GOT: return w32 ? 0 : 14;
        case R_PLT: return w32 ? 27 : 0;
        case R_PLTPC: return w32 ? 28 : 0;
        case R_SD: return w32 ? 0 : 32;
        case R_SECOFF: return w32 ? 0 : 33;
        case R_SD2: return w32 ? 0 : 108;
        case R_SD21:
            if (w32)
                return 0;
            to_instruction_word();
            return 109;
        case R_MOSDREL: return w32 ? 0 : 200;
        case R_AOSBREL: return w32 ? 0 : 210;
        default: return dynamic_or_unaligned(r, bsiz);
        }
    }
    if (bpos == 6 && bsiz == 24 && single && (ri->mask & 0x3ffffff) == 0x3fffffc) {
        switch (r->rtype) {
        case R_ABS: return 2;
        case R_PC: return 10;
        // A call whose target is known by its section is a direct call:
        // other linkers give the addend of a PLTREL24 its PIC meaning
        // (where r30 points) and would lose the offset of the target.
        case R_PLTPC: return r->xrefname ? 18 : 10;
        case R_LOCALPC: return 23;
        default: return dynamic_or_unaligned(r, bsiz);
        }
    }
    if (bpos == 0 && bsiz == 16 && single && mask32 == 0xffff) {
        switch (r->rtype) {
        case R_ABS: return 4;
        case R_PC: return 250;
        case R_GOT: return 15;
        case R_PLT: return 29;
        case R_SECOFF: return 34;
        case R_MOSDREL: return 201;
        case R_AOSBREL: return 211;
        default: return dynamic_or_unaligned(r, bsiz);
        }
    }
    if (bpos == 0 && bsiz == 16 && single && mask32 == 0xffff0000) {
        switch (r->rtype) {
        case R_ABS: return 5;
        case R_PC: return 251;
        case R_GOT: return 16;
        case R_PLT: return 30;
        case R_SECOFF: return 35;
        case R_MOSDREL: return 202;
        case R_AOSBREL: return 212;
        default: return dynamic_or_unaligned(r, bsiz);
        }
    }
    if (bpos == 0 && bsiz == 16 && mask32 == 0xffff0000 && ri->next && !ri->next->next && ri->next->bpos == 0 &&
        ri->next->bsiz == 16 && uint32_t(ri->next->mask) == 0x8000) {
        switch (r->rtype) {
        case R_ABS: return 6;
        case R_PC: return 252;
        case R_GOT: return 17;
        case R_PLT: return 31;
        case R_SECOFF: return 36;
        case R_MOSDREL: return 203;
        case R_AOSBREL: return 213;
        default: return dynamic_or_unaligned(r, bsiz);
        }
    }
    if (bpos == 0 && bsiz == 14 && single && (ri->mask & 0xffff) == 0xfffc) {
        switch (r->rtype) {
        case R_ABS: to_instruction_word(); return 7;
        case R_PC: to_instruction_word(); return 11;
        default: return dynamic_or_unaligned(r, bsiz);
        }
    }
    if (bpos == 0 && bsiz == 30 && single) {
        if (r->rtype == R_PC)
            return 37;
        return dynamic_or_unaligned(r, bsiz);
    }
    return dynamic_or_unaligned(r, bsiz);
}

// ---------------------------------------------------------------- reading

static const uint32_t ppc_machines[] = {EM_CYGNUS_POWERPC, EM_PPC_OLD, EM_PPC};

static int ppc32be_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    for (uint32_t m : ppc_machines)
        if (int id = elf_identify(&default_elf32ppcbe, filename, data, length, ELFCLASS32, ELFDATA2MSB, m,
                                  EV_CURRENT))
            return id;
    return 0;
}

constexpr uint32_t R_PPC_PLTREL24 = 18;

// In position-independent code the addend of a PLTREL24 call says where
// the caller's r30 points into .got2 (0 or 0x8000) for a linkage stub; it
// is not part of the branch target. quarn resolves such calls directly, so
// the addend goes before the reader takes it into the relocation.
// Damaged headers are left to the reader, which reports them.
static void drop_pltrel24_addends(uint8_t* file, unsigned long length)
{
    uint32_t shentsize, shnum;
    const uint8_t* shdrs = elf32_shdrtable(file, length, true, &shentsize, &shnum);
    if (!shdrs)
        return;
    for (uint32_t i = 0; i < shnum; i++) {
        const uint8_t* sh = shdrs + uint64_t(i) * shentsize;
        const uint32_t offset = read32be(sh + 16), size = read32be(sh + 20), entsize = read32be(sh + 36);
        if (read32be(sh + 4) != SHT_RELA || entsize < ELF32_RELA_SIZE || offset > length || size > length - offset)
            continue;
        for (uint32_t pos = 0; size - pos >= ELF32_RELA_SIZE; pos += entsize) {
            uint8_t* e = file + offset + pos;
            if ((read32be(e + 4) & 0xff) == R_PPC_PLTREL24)
                write32be(e + 8, 0);
            if (size - pos < entsize)
                break;
        }
    }
}

static void ppc32be_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv)
{
    drop_pltrel24_addends(file, length);
    elf32_parse(gv, lf, file, length, conv);
}

static void ppc32be_readconv(GlobalVars* gv, LinkFile* lf)
{
    static const uint32_t machines[] = {EM_CYGNUS_POWERPC, EM_PPC_OLD, EM_PPC};
    elf32_readinput(gv, lf, &default_elf32ppcbe, "ppc32be_readconv", ELFDATA2MSB, machines, 3, ppc32be_parse,
                    ppc32_reloc_elf2quarn);
}

// ---------------------------------------------------------------- special symbols of PowerUp and MorphOS

enum : int32_t {
    AMIGA_LINKERDB = int32_t(0x80000000),
    AMIGA_R13INIT,
    AMIGA_SDATASIZE,
    AMIGA_SBSSSIZE,
    AMIGA_DDRELOCS,
    AMIGA_TEXTSIZE,
};

struct AmigaSym {
    const char* name;
    uint8_t type;
    bool value_is_baseoff;
    int32_t id;
};
static constexpr AmigaSym amiga_symnames[] = {
    {"_LinkerDB", SYM_RELOC, true, AMIGA_LINKERDB},
    {"__r13_init", SYM_RELOC, true, AMIGA_R13INIT},
    {"__sdata_size", SYM_ABS, false, AMIGA_SDATASIZE},
    {"__sbss_size", SYM_ABS, false, AMIGA_SBSSSIZE},
    {"__datadata_relocs", SYM_RELOC, false, AMIGA_DDRELOCS},
    {"__text_size", SYM_ABS, false, AMIGA_TEXTSIZE},
};

static Symbol* amiga_makelnksym(GlobalVars* gv, const AmigaSym& a)
{
    const int64_t value = a.value_is_baseoff ? int64_t(dest_fmt(gv)->baseoff) : 0;
    Symbol* sym = addlnksymbol(gv, a.name, value, a.type, SYMF_LNKSYM, SYMI_OBJECT, SYMB_GLOBAL, 0);
    sym->lnksym_id = a.id;
    return sym;
}

static Symbol* amiga_lnksym(GlobalVars* gv, Section* sec, Reloc* xref)
{
    if (gv->dest_object || gv->use_ldscript)
        return elf_lnksym(gv, sec, xref);
    for (const AmigaSym& a : amiga_symnames) {
        if (strcmp(xref->xrefname, a.name))
            continue;
        Symbol* sym = amiga_makelnksym(gv, a);
        if (a.id == AMIGA_LINKERDB) {
            // the small-data base is known by all three names
            if (!find_any_symbol(gv, sec, elf_symnames[ELF_SDABASE]))
                elf_makelnksym(gv, ELF_SDABASE);
            if (!find_any_symbol(gv, sec, "__r13_init"))
                amiga_makelnksym(gv, amiga_symnames[1]);
        }
        return sym;
    }
    return elf_lnksym(gv, sec, xref);
}

static uint32_t lnksec_size(GlobalVars* gv, const char* name)
{
    LinkedSection* ls = find_lnksec(gv, name, 0, 0, 0, 0);
    return ls ? ls->size : 0;
}

// The section that receives the table of small-data self-references. It
// belongs to the module of the first .sdata member (or the first module)
// but is not in that module's list: it is the only member of its own
// output section.
static Section* make_ddrelocs_section(GlobalVars* gv)
{
    ObjectUnit* obj = nullptr;
    if (LinkedSection* sdata = find_lnksec(gv, ".sdata", 0, 0, 0, 0); sdata && !sdata->sections.empty())
        obj = reinterpret_cast<Section*>(sdata->sections.first())->obj;
    if (!obj && !gv->selobjects.empty())
        obj = reinterpret_cast<ObjectUnit*>(gv->selobjects.first());
    if (!obj)
        ierror("make_ddrelocs_section(): No object unit for ddrelocs section");
    uint8_t* data = static_cast<uint8_t*>(alloczero(4));
    Section* sec = create_section(obj, "ddrelocs", data, 1);
    sec->type = ST_DATA;
    sec->flags = SF_ALLOC;
    sec->protection = SP_READ;
    sec->alignment = 2;
    sec->id = -1;
    LinkedSection* ls = create_lnksect(gv, "ddrelocs", ST_DATA, SF_ALLOC, SP_READ, 2);
    ls->size = ls->filesize = 1;
    ls->data = data;
    sec->lnksec = ls;
    sec->offset = 0;
    sec->va = ls->base;
    addtail(&ls->sections, &sec->n);
    return sec;
}

static void amiga_setlnksym(GlobalVars* gv, Symbol* sym)
{
    if (!(sym->flags & SYMF_LNKSYM))
        return;
    if (sym->lnksym_id >= 0) {
        elf_setlnksym(gv, sym);
        return;
    }
    switch (sym->lnksym_id) {
    case AMIGA_LINKERDB:
    case AMIGA_R13INIT:
        if (LinkedSection* sd = smalldata_section(gv); sd && !sd->sections.empty())
            sym->relsect = reinterpret_cast<Section*>(sd->sections.first());
        break;
    case AMIGA_SDATASIZE:
        if (find_lnksec(gv, ".sdata", 0, 0, 0, 0))
            sym->value = lnksec_size(gv, ".sdata");
        break;
    case AMIGA_SBSSSIZE:
        if (find_lnksec(gv, ".sbss", 0, 0, 0, 0))
            sym->value = lnksec_size(gv, ".sbss");
        break;
    case AMIGA_TEXTSIZE:
        if (find_lnksec(gv, ".text", 0, 0, 0, 0))
            sym->value = lnksec_size(gv, ".text");
        break;
    case AMIGA_DDRELOCS:
        sym->relsect = make_ddrelocs_section(gv);
        sym->value = 0;
        break;
    default: break;
    }
    sym->flags &= ~SYMF_LNKSYM;
}

// Replaces the contents of output section `ls` ("ddrelocs") by the table
// start-up code uses to relocate the pointers that .sdata holds to itself:
// a count n, then n offsets into .sdata, all big-endian 32-bit.
static void make_ddrelocs(GlobalVars* gv, LinkedSection* ls)
{
    LinkedSection* sdata = find_lnksec(gv, ".sdata", 0, 0, 0, 0);
    uint32_t n = 0;
    if (sdata)
        for (Reloc* r : each<Reloc>(sdata->relocs))
            if (r->rtype == R_ABS && r->relocsect.lnk == sdata)
                n++;
    const uint32_t size = 4 * (n + 1);
    uint8_t* table = static_cast<uint8_t*>(alloczero(size));
    write32be(table, n);
    uint8_t* p = table + 4;
    if (sdata)
        for (Reloc* r : each<Reloc>(sdata->relocs))
            if (r->rtype == R_ABS && r->relocsect.lnk == sdata) {
                write32be(p, r->offset);
                p += 4;
            }
    ls->data = table;
    ls->size = ls->filesize = size;
    if (!ls->sections.empty()) {
        Section* first = reinterpret_cast<Section*>(ls->sections.first());
        first->data = table;
        first->size = size;
    }
}

// ---------------------------------------------------------------- writing

// The first word of .got is a "blrl" so that code can find the table with
// a call to _GLOBAL_OFFSET_TABLE_-4; the second holds the address of the
// dynamic section when there is one.
static void init_got(GlobalVars* gv)
{
    LinkedSection* got = find_lnksec(gv, ".got", 0, 0, 0, 0);
    if (!got || !got->data)
        return;
    if (got->size >= 4)
        write32be(got->data, 0x4e800021);
    if (LinkedSection* dyn = find_lnksec(gv, ".dynamic", 0, 0, 0, 0); dyn && got->size >= 8)
        write32be(got->data + 4, dyn->base);
}

static void ppc32be_writeobject(GlobalVars* gv, FILE* f)
{
    elf32_writeobject(gv, f, EM_PPC, 1, ppc32_reloc_quarn2elf);
}

static void amiga_writeobject(GlobalVars* gv, FILE* f) { ppc32be_writeobject(gv, f); }

static void ppc32be_writeexec(GlobalVars* gv, FILE* f)
{
    init_got(gv);
    elf32_writeexec(gv, f, EM_PPC, 1, ppc32_reloc_quarn2elf);
}

static void ppc32be_dyncreate(GlobalVars* gv) { elf32_dyncreate(gv, ".plt"); }

// Shared objects need the dynamic sections, which quarn does not make yet.
static void ppc32be_writeshared(GlobalVars*, FILE*) { error(129); }
// PowerUp and MorphOS have no shared objects.
static void amiga_writeshared(GlobalVars*, FILE*) { error(129); }

// PowerUp: ".sbss" joins ".sdata" and ".sbss2" joins ".sdata2".
static int amiga_targetlink(GlobalVars* gv, LinkedSection* lnksec, Section* sec)
{
    return elf_sdata_targetlink(gv, lnksec, sec);
}

// A PowerUp or MorphOS executable is a relocatable object whose sections
// take their whole size in the file; the loader allocates them.
static void amiga_write_as_object(GlobalVars* gv, FILE* f)
{
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (!(ls->flags & SF_UNINITIALIZED))
            ls->filesize = ls->size;
        if (!strcmp(ls->name, "ddrelocs"))
            make_ddrelocs(gv, ls);
    }
    elf32_writeobject(gv, f, EM_PPC, 1, ppc32_reloc_quarn2elf);
}

static void rename_lnksec(GlobalVars* gv, const char* from, const char* to)
{
    if (LinkedSection* ls = find_lnksec(gv, from, 0, 0, 0, 0))
        ls->name = to;
}

static void amiga_writeexec(GlobalVars* gv, FILE* f)
{
    if (gv->collect_ctors_type == CCDT_VBCC_ELF) {
        rename_lnksec(gv, ".ctors", ".tosk_ctors");
        rename_lnksec(gv, ".dtors", ".tosk_dtors");
    }
    amiga_write_as_object(gv, f);
}

// Moves the uninitialized tail of MorphOS small-data output section `sd`
// (from its first uninitialized member on) into a new output section
// ".sbss", which is returned.
static LinkedSection* morphos_split_sbss(GlobalVars* gv, LinkedSection* sd, Section* first)
{
    const uint32_t cut = first->offset;
    LinkedSection* sbss = create_lnksect(gv, ".sbss", ST_BSS, sd->flags | SF_UNINITIALIZED, sd->protection,
                                         sd->alignment);
    // behind .sdata, not at the end of the list
    remnode(&sbss->n);
    insertbehind(&sd->n, &sbss->n);
    sbss->size = sd->size - cut;
    sbss->filesize = 0;
    sbss->data = static_cast<uint8_t*>(alloczero(sbss->size));
    for (node* n = &first->n; n->next;) {
        node* next = n->next;
        Section* m = reinterpret_cast<Section*>(n);
        remnode(n);
        addtail(&sbss->sections, n);
        m->offset -= cut;
        m->lnksec = sbss;
        n = next;
    }
    for (Symbol* sym : each<Symbol>(sd->symbols)) {
        if (sym->relsect && sym->relsect->lnksec == sbss) {
            remnode(&sym->n);
            addtail(&sbss->symbols, &sym->n);
            sym->value -= int64_t(cut) + sd->base;
        }
    }
    // Relocations that point into the part that moved now name the new
    // section. Addresses beyond the end of the whole section (the base
    // _LinkerDB = .sdata + 0x8000) stay relative to .sdata, as their
    // symbols do.
    const int64_t end = sd->size;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        for (Reloc* r : each<Reloc>(ls->relocs))
            if (r->relocsect.lnk == sd && r->addend >= int64_t(cut) && r->addend < end) {
                r->relocsect.lnk = sbss;
                r->addend -= cut;
            }
    sd->size = cut;
    if (sd->filesize > cut)
        sd->filesize = cut;
    return sbss;
}

static void morphos_writeexec(GlobalVars* gv, FILE* f)
{
    LinkedSection* sdata = nullptr;
    LinkedSection* sbss = nullptr;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        if (!(ls->flags & SF_SMALLDATA))
            continue;
        if (ls->type == ST_DATA) {
            if (sdata) {
                error(124, dest_fmt(gv)->name);
                continue;
            }
            sdata = ls;
            ls->name = ".sdata";
            Section* first = find_first_bss_sec(ls);
            if (first && ls->filesize < ls->size) {
                // the new section lies behind this one, where the walk has
                // already taken its next node: count it here
                LinkedSection* split = morphos_split_sbss(gv, ls, first);
                if (sbss)
                    error(124, dest_fmt(gv)->name);
                else
                    sbss = split;
            }
        } else if (ls->type == ST_BSS) {
            if (sbss) {
                error(124, dest_fmt(gv)->name);
                continue;
            }
            sbss = ls;
            ls->name = ".sbss";
        }
    }
    amiga_write_as_object(gv, f);
}

// ---------------------------------------------------------------- records

TargetFormat default_elf32ppcbe = {
    .name = "elf32ppcbe",
    .headersize = elf32_headersize,
    .identify = ppc32be_identify,
    .readconv = ppc32be_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf32_initdynlink,
    .dyncreate = ppc32be_dyncreate,
    .writeobject = ppc32be_writeobject,
    .writeshared = ppc32be_writeshared,
    .writeexec = ppc32be_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .page_size = 0x10000,
    .baseoff = 0x8000,
    .gotoff = 4,
    .rtab_format = RTAB_ADDEND,
    .rtab_mask = RTAB_ADDEND,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_SEGMENTS | TFF_LINKCLASS,
};

TargetFormat default_elf32powerup = {
    .name = "elf32powerup",
    .headersize = elf32_headersize,
    .identify = ppc32be_identify,
    .readconv = ppc32be_readconv,
    .targetlink = amiga_targetlink,
    .lnksym = amiga_lnksym,
    .setlnksym = amiga_setlnksym,
    .writeobject = amiga_writeobject,
    .writeshared = amiga_writeshared,
    .writeexec = amiga_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .baseoff = 0x8000,
    .gotoff = 4,
    .rtab_format = RTAB_ADDEND,
    .rtab_mask = RTAB_ADDEND,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_NOINTERSECPC | TFF_SHAREDSTATIC | TFF_SEGMENTS,
};

TargetFormat default_elf32morphos = {
    .name = "elf32morphos",
    .headersize = elf32_headersize,
    .identify = ppc32be_identify,
    .readconv = ppc32be_readconv,
    .targetlink = elf_targetlink,
    .lnksym = amiga_lnksym,
    .setlnksym = amiga_setlnksym,
    .writeobject = amiga_writeobject,
    .writeshared = amiga_writeshared,
    .writeexec = morphos_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .baseoff = 0x8000,
    .gotoff = 4,
    .rtab_format = RTAB_ADDEND,
    .rtab_mask = RTAB_ADDEND,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_NOINTERSECPC | TFF_SEGMENTS | TFF_LINKCLASS,
};

TargetFormat default_elf32amigaos = {
    .name = "elf32amigaos",
    .headersize = elf32_headersize,
    .identify = ppc32be_identify,
    .readconv = ppc32be_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf32_initdynlink,
    .dyncreate = ppc32be_dyncreate,
    .writeobject = ppc32be_writeobject,
    .writeshared = ppc32be_writeshared,
    .writeexec = ppc32be_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .page_size = 0x10000,
    .baseoff = 0x8000,
    .gotoff = 4,
    .rtab_format = RTAB_ADDEND,
    .rtab_mask = RTAB_ADDEND,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_SHLIBRELOCS | TFF_SEGMENTS | TFF_LINKCLASS,
};
