// 32-bit big-endian m68k ELF (elf32m68k): identification, reading, the
// relocation converters in both directions, and the writers.
#include "elf.h"

#include "../engine/linker.h"

#include <iterator>

extern TargetFormat default_elf32m68k;

// ELF type -> internal type and width of the field at r_offset (big-endian
// bit numbering, whole field, mask -1). UNK: a type quarn cannot apply (the
// reader warns and drops it); R_NONE: nothing to patch.
struct ConvRow {
    int16_t rtype;
    int16_t bsiz;
};
constexpr int16_t UNK = ELF_RELOC_UNKNOWN;

static constexpr ConvRow convert68k[] = {
    /*  0 NONE     */ {R_NONE, 0},
    /*  1 32       */ {R_ABS, 32},
    /*  2 16       */ {R_ABS, 16},
    /*  3 8        */ {R_ABS, 8},
    /*  4 PC32     */ {R_PC, 32},
    /*  5 PC16     */ {R_PC, 16},
    /*  6 PC8      */ {R_PC, 8},
    // G + GOT + A - P; compilers use it only as _GLOBAL_OFFSET_TABLE_@GOTPC,
    // the PC-relative address of the table itself
    /*  7 GOT32    */ {R_GOTPC, 32},
    /*  8 GOT16    */ {R_GOTPC, 16},
    /*  9 GOT8     */ {R_GOTPC, 8},
    // G + A: "foo@GOT(%a5)", the offset of foo's entry in the table
    /* 10 GOT32O   */ {R_GOT, 32},
    /* 11 GOT16O   */ {R_GOT, 16},
    /* 12 GOT8O    */ {R_GOT, 8},
    // L + A - P: the call "bsr.l foo@PLTPC" is relative to the field
    /* 13 PLT32    */ {R_PLTPC, 32},
    /* 14 PLT16    */ {R_PLTPC, 16},
    /* 15 PLT8     */ {R_PLTPC, 8},
    /* 16 PLT32O   */ {R_PLTOFF, 32},
    /* 17 PLT16O   */ {R_PLTOFF, 16},
    /* 18 PLT8O    */ {R_PLTOFF, 8},
    /* 19 COPY     */ {R_COPY, 32},
    /* 20 GLOB_DAT */ {R_GLOBDAT, 32},
    /* 21 JMP_SLOT */ {R_JMPSLOT, 32},
    /* 22 RELATIVE */ {R_LOADREL, 32},
    /* 23 GNU_VTINHERIT: marker */ {R_NONE, 0},
    /* 24 GNU_VTENTRY: marker   */ {R_NONE, 0},
};

static int m68k_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri)
{
    if (elf_type >= std::size(convert68k))
        return UNK;
    const ConvRow& row = convert68k[elf_type];
    if (row.rtype == R_NONE)
        return R_NONE;
    ri->bpos = 0;
    ri->bsiz = row.bsiz;
    ri->mask = -1;
    return row.rtype;
}

static uint32_t m68k_reloc_quarn2elf(Reloc* r)
{
    switch (r->rtype) {
    case R_GLOBDAT: return 20;
    case R_COPY: return 19;
    case R_JMPSLOT: return 21;
    case R_LOADREL: return 22;
    default: break;
    }
    // The types come in groups of three for 32, 16 and 8 bits.
    int step;
    if (isstdreloc(r, r->rtype, 32))
        step = 0;
    else if (isstdreloc(r, r->rtype, 16))
        step = 1;
    else if (isstdreloc(r, r->rtype, 8))
        step = 2;
    else
        return 0;
    switch (r->rtype) {
    case R_ABS: return 1 + step;
    case R_PC: return 4 + step;
    case R_GOTPC: return 7 + step;
    case R_GOT: return 10 + step;
    case R_PLTPC: return 13 + step;
    case R_PLTOFF: return 16 + step;
    default: return 0;
    }
}

static const uint32_t m68k_machines[] = {EM_68K};

static int m68k_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return elf_identify(&default_elf32m68k, filename, data, length, ELFCLASS32, ELFDATA2MSB, EM_68K, EV_CURRENT);
}

static void m68k_readconv(GlobalVars* gv, LinkFile* lf)
{
    elf_readconv(gv, lf, "m68k_readconv", ELFCLASS32, ELFDATA2MSB, m68k_machines, 1, m68k_reloc_elf2quarn);
}

static void m68k_writeobject(GlobalVars* gv, FILE* f) { elf32_writeobject(gv, f, EM_68K, 1, m68k_reloc_quarn2elf); }
static void m68k_writeexec(GlobalVars* gv, FILE* f) { elf32_writeexec(gv, f, EM_68K, 1, m68k_reloc_quarn2elf); }
// Shared objects need the dynamic sections, which quarn does not make yet.
static void m68k_writeshared(GlobalVars*, FILE*) { error(129); }
static void m68k_dyncreate(GlobalVars* gv) { elf32_dyncreate(gv, ".plt"); }

TargetFormat default_elf32m68k = {
    .name = "elf32m68k",
    .headersize = elf32_headersize,
    .identify = m68k_identify,
    .readconv = m68k_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf32_initdynlink,
    .dyncreate = m68k_dyncreate,
    .writeobject = m68k_writeobject,
    .writeshared = m68k_writeshared,
    .writeexec = m68k_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .page_size = 0x2000,
    .baseoff = 0x8000,
    .rtab_format = RTAB_ADDEND,
    .rtab_mask = RTAB_STANDARD | RTAB_ADDEND,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_SEGMENTS | TFF_LINKCLASS,
};
