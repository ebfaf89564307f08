// 32-bit little-endian i386 ELF: System V executables and objects
// (elf32i386) and AROS executables, which are relocatable objects with an
// optional small-data base (elf32aros). Both share reading and the
// relocation converters.
#include "elf.h"

#include "../engine/linker.h"

#include <cstring>
#include <iterator>

extern TargetFormat default_elf32i386, default_elf32aros;

// ELF type -> internal type and width of the field at r_offset (whole
// field, mask -1). UNK: a type quarn cannot apply (the reader warns and
// drops it); R_NONE: nothing to patch.
struct ConvRow {
    int16_t rtype;
    int16_t bsiz;
};
constexpr int16_t UNK = ELF_RELOC_UNKNOWN;

static constexpr ConvRow convert386[] = {
    /*  0 NONE     */ {R_NONE, 0},
    /*  1 32       */ {R_ABS, 32},
    /*  2 PC32     */ {R_PC, 32},
    /*  3 GOT32    */ {R_GOT, 32},
    // L + A - P: "call foo@PLT" is relative to the field
    /*  4 PLT32    */ {R_PLTPC, 32},
    /*  5 COPY     */ {R_COPY, 32},
    /*  6 GLOB_DAT */ {R_GLOBDAT, 32},
    /*  7 JMP_SLOT */ {R_JMPSLOT, 32},
    /*  8 RELATIVE */ {R_LOADREL, 32},
    /*  9 GOTOFF   */ {R_GOTOFF, 32},
    /* 10 GOTPC    */ {R_GOTPC, 32},
    /* 11 32PLT    */ {UNK, 0},
    /* 12-19 TLS   */ {UNK, 0}, {UNK, 0}, {UNK, 0}, {UNK, 0}, {UNK, 0}, {UNK, 0}, {UNK, 0}, {UNK, 0},
    /* 20 16       */ {R_ABS, 16},
    /* 21 PC16     */ {R_PC, 16},
    /* 22 8        */ {R_ABS, 8},
    /* 23 PC8      */ {R_PC, 8},
};
constexpr uint32_t R_386_GOT32X = 43;
constexpr uint32_t R_386_GNU_VTINHERIT = 250;
constexpr uint32_t R_386_GNU_VTENTRY = 251;

static int i386_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri)
{
    ConvRow row;
    if (elf_type < std::size(convert386))
        row = convert386[elf_type];
    else if (elf_type == R_386_GOT32X) // a GOT32 the linker may relax; applying it as GOT32 is always valid
        row = {R_GOT, 32};
    else if (elf_type == R_386_GNU_VTINHERIT || elf_type == R_386_GNU_VTENTRY)
        return R_NONE;
    else
        return UNK;
    if (row.rtype == UNK || row.rtype == R_NONE)
        return row.rtype;
    ri->bpos = 0;
    ri->bsiz = row.bsiz;
    ri->mask = -1;
    return row.rtype;
}

static bool whole_field(Reloc* r, uint16_t bits)
{
    RelocInsert* ri = r->insert;
    if (!ri || ri->next || ri->bpos != 0 || ri->bsiz != bits)
        return false;
    const uint64_t low = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    return (uint64_t(ri->mask) & low) == low;
}

static uint32_t i386_reloc_quarn2elf(Reloc* r)
{
    if (whole_field(r, 32)) {
        switch (r->rtype) {
        case R_ABS: return 1;
        case R_PC: return 2;
        case R_GOT: return 3;
        case R_PLTPC: return 4;
        case R_COPY: return 5;
        case R_GLOBDAT: return 6;
        case R_JMPSLOT: return 7;
        case R_GOTOFF: return 9;
        case R_GOTPC: return 10;
        default: return 0; // R_LOADREL only exists in dynamic tables
        }
    }
    if (whole_field(r, 16))
        return r->rtype == R_ABS ? 20 : r->rtype == R_PC ? 21 : 0;
    if (whole_field(r, 8))
        return r->rtype == R_ABS ? 22 : r->rtype == R_PC ? 23 : 0;
    return 0;
}

static const uint32_t i386_machines[] = {EM_386};

static int i386_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return elf_identify(&default_elf32i386, filename, data, length, ELFCLASS32, ELFDATA2LSB, EM_386, EV_CURRENT);
}

static void i386_readconv(GlobalVars* gv, LinkFile* lf)
{
    elf_readconv(gv, lf, "i386_readconv", ELFCLASS32, ELFDATA2LSB, i386_machines, 1, i386_reloc_elf2quarn);
}

static void i386_writeobject(GlobalVars* gv, FILE* f) { elf32_writeobject(gv, f, EM_386, 0, i386_reloc_quarn2elf); }
static void i386_writeexec(GlobalVars* gv, FILE* f) { elf32_writeexec(gv, f, EM_386, 0, i386_reloc_quarn2elf); }
// Shared objects need the dynamic sections, which quarn does not make yet.
static void i386_writeshared(GlobalVars*, FILE*) { error(129); }
static void i386_dyncreate(GlobalVars* gv) { elf32_dyncreate(gv, ".got"); }

// ---------------------------------------------------------------- AROS

constexpr int32_t AROS_LINKERDB = int32_t(0x80000000);

// "_LinkerDB" is the small-data base of AROS programs; it also makes
// "_SDA_BASE_", which names the same address.
static Symbol* aros_lnksym(GlobalVars* gv, Section* sec, Reloc* xref)
{
    if (!gv->dest_object && !gv->use_ldscript && !strcmp(xref->xrefname, "_LinkerDB")) {
        Symbol* sym = addlnksymbol(gv, "_LinkerDB", dest_fmt(gv)->baseoff, SYM_RELOC, SYMF_LNKSYM, SYMI_OBJECT,
                                   SYMB_GLOBAL, 0);
        sym->lnksym_id = AROS_LINKERDB;
        if (!find_any_symbol(gv, sec, elf_symnames[ELF_SDABASE]))
            elf_makelnksym(gv, ELF_SDABASE);
        return sym;
    }
    return elf_lnksym(gv, sec, xref);
}

static void aros_setlnksym(GlobalVars* gv, Symbol* sym)
{
    if (!(sym->flags & SYMF_LNKSYM))
        return;
    if (sym->lnksym_id >= 0) {
        elf_setlnksym(gv, sym);
        return;
    }
    if (sym->lnksym_id == AROS_LINKERDB)
        if (LinkedSection* sd = smalldata_section(gv); sd && !sd->sections.empty())
            sym->relsect = reinterpret_cast<Section*>(sd->sections.first());
    sym->flags &= ~SYMF_LNKSYM;
}

static void aros_writeobject(GlobalVars* gv, FILE* f) { elf32_writeobject(gv, f, EM_386, 0, i386_reloc_quarn2elf); }
// AROS programs have no shared objects.
static void aros_writeshared(GlobalVars*, FILE*) { error(129); }

// ".sbss" joins ".sdata" and ".sbss2" joins ".sdata2".
static int aros_targetlink(GlobalVars* gv, LinkedSection* lnksec, Section* sec)
{
    return elf_sdata_targetlink(gv, lnksec, sec);
}

// An AROS executable is a relocatable object whose sections take their
// whole size in the file.
static void aros_writeexec(GlobalVars* gv, FILE* f)
{
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if (!(ls->flags & SF_UNINITIALIZED))
            ls->filesize = ls->size;
    elf32_writeobject(gv, f, EM_386, 0, i386_reloc_quarn2elf);
}

TargetFormat default_elf32i386 = {
    .name = "elf32i386",
    .headersize = elf32_headersize,
    .identify = i386_identify,
    .readconv = i386_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf32_initdynlink,
    .dyncreate = i386_dyncreate,
    .writeobject = i386_writeobject,
    .writeshared = i386_writeshared,
    .writeexec = i386_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .page_size = 0x1000,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD | RTAB_ADDEND,
    .endianness = 0,
    .addr_bits = 32,
    .flags = TFF_SEGMENTS | TFF_LINKCLASS,
};

TargetFormat default_elf32aros = {
    .name = "elf32aros",
    .headersize = elf32_headersize,
    .identify = i386_identify,
    .readconv = i386_readconv,
    .targetlink = aros_targetlink,
    .lnksym = aros_lnksym,
    .setlnksym = aros_setlnksym,
    .writeobject = aros_writeobject,
    .writeshared = aros_writeshared,
    .writeexec = aros_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .page_size = 0x1000,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD | RTAB_ADDEND,
    .endianness = 0,
    .addr_bits = 32,
    .flags = TFF_SEGMENTS,
};
