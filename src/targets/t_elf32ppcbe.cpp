// 32-bit big-endian PowerPC ELF: System V / embedded executables and objects
// (elf32ppcbe), AmigaOS 4 (elf32amigaos), and the PowerUp and MorphOS
// executables, which are relocatable objects by design (elf32powerup,
// elf32morphos). All four share reading and both relocation converters.
//
// The System V ABI PowerPC Processor Supplement and the PowerPC Embedded ABI
// (EABI) use RELA tables and number bits from the most significant end.
// Addresses are built from 16-bit halves; "@ha" (the _HA types) is the upper
// half plus the carry out of the lower one, which "addi" sign-extends. Small
// data lies within 32 KB of a base register: r13 holds _SDA_BASE_ (.sdata,
// .sbss) and, in the EABI, r2 holds _SDA2_BASE_ (.sdata2, .sbss2); for
// EMB_SDA21 the linker writes the register itself. Position-independent code
// reaches its .got2 table through r30, which it computes with the REL16
// halves. MorphOS addresses small data relative to __r13_init, AmigaOS 4
// relative to .data, and PowerUp and MorphOS executables are relocatable
// objects.
#include "elf.h"

#include "../engine/linker.h"

#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

extern TargetFormat default_elf32ppcbe, default_elf32powerup, default_elf32morphos, default_elf32amigaos;

// ---------------------------------------------------------------- relocation types

// PowerPC relocation types, in the ABI's order: the System V ABI's (67-96
// are TLS, which quarn does not apply), the embedded ABI's, the MorphOS and
// AmigaOS 4 base-relative ones, and the PC-relative halves.
#define PPC_RELOCS(X)                                                                                           \
    X(R_PPC_NONE, 0) X(R_PPC_ADDR32, 1) X(R_PPC_ADDR24, 2) X(R_PPC_ADDR16, 3) X(R_PPC_ADDR16_LO, 4)             \
    X(R_PPC_ADDR16_HI, 5) X(R_PPC_ADDR16_HA, 6) X(R_PPC_ADDR14, 7) X(R_PPC_ADDR14_BRTAKEN, 8)                   \
    X(R_PPC_ADDR14_BRNTAKEN, 9) X(R_PPC_REL24, 10) X(R_PPC_REL14, 11) X(R_PPC_REL14_BRTAKEN, 12)                \
    X(R_PPC_REL14_BRNTAKEN, 13) X(R_PPC_GOT16, 14) X(R_PPC_GOT16_LO, 15) X(R_PPC_GOT16_HI, 16)                  \
    X(R_PPC_GOT16_HA, 17) X(R_PPC_PLTREL24, 18) X(R_PPC_COPY, 19) X(R_PPC_GLOB_DAT, 20) X(R_PPC_JMP_SLOT, 21)   \
    X(R_PPC_RELATIVE, 22) X(R_PPC_LOCAL24PC, 23) X(R_PPC_UADDR32, 24) X(R_PPC_UADDR16, 25) X(R_PPC_REL32, 26)   \
    X(R_PPC_PLT32, 27) X(R_PPC_PLTREL32, 28) X(R_PPC_PLT16_LO, 29) X(R_PPC_PLT16_HI, 30) X(R_PPC_PLT16_HA, 31)  \
    X(R_PPC_SDAREL16, 32) X(R_PPC_SECTOFF, 33) X(R_PPC_SECTOFF_LO, 34) X(R_PPC_SECTOFF_HI, 35)                  \
    X(R_PPC_SECTOFF_HA, 36) X(R_PPC_ADDR30, 37) X(R_PPC_TLS, 67) X(R_PPC_DTPMOD32, 68) X(R_PPC_TPREL16, 69) X(R_PPC_TPREL16_LO, 70)   \
    X(R_PPC_TPREL16_HI, 71) X(R_PPC_TPREL16_HA, 72) X(R_PPC_TPREL32, 73) X(R_PPC_DTPREL16, 74)                 \
    X(R_PPC_DTPREL16_LO, 75) X(R_PPC_DTPREL16_HI, 76) X(R_PPC_DTPREL16_HA, 77) X(R_PPC_DTPREL32, 78)           \
    X(R_PPC_GOT_TLSGD16, 79) X(R_PPC_GOT_TLSGD16_LO, 80) X(R_PPC_GOT_TLSGD16_HI, 81)                           \
    X(R_PPC_GOT_TLSGD16_HA, 82) X(R_PPC_GOT_TLSLD16, 83) X(R_PPC_GOT_TLSLD16_LO, 84)                           \
    X(R_PPC_GOT_TLSLD16_HI, 85) X(R_PPC_GOT_TLSLD16_HA, 86) X(R_PPC_GOT_TPREL16, 87)                           \
    X(R_PPC_GOT_TPREL16_LO, 88) X(R_PPC_GOT_TPREL16_HI, 89) X(R_PPC_GOT_TPREL16_HA, 90) X(R_PPC_TLSGD, 95)     \
    X(R_PPC_TLSLD, 96)                                                                                         \
    X(R_PPC_EMB_NADDR32, 101) X(R_PPC_EMB_NADDR16, 102) X(R_PPC_EMB_NADDR16_LO, 103)                            \
    X(R_PPC_EMB_NADDR16_HI, 104) X(R_PPC_EMB_NADDR16_HA, 105) X(R_PPC_EMB_SDAI16, 106)                          \
    X(R_PPC_EMB_SDA2I16, 107) X(R_PPC_EMB_SDA2REL, 108) X(R_PPC_EMB_SDA21, 109) X(R_PPC_EMB_MRKREF, 110)        \
    X(R_PPC_EMB_RELSEC16, 111) X(R_PPC_EMB_RELST_LO, 112) X(R_PPC_EMB_RELST_HI, 113)                            \
    X(R_PPC_EMB_RELST_HA, 114) X(R_PPC_EMB_BIT_FLD, 115) X(R_PPC_EMB_RELSDA, 116)                               \
    X(R_PPC_MORPHOS_DREL, 200) X(R_PPC_MORPHOS_DREL_LO, 201) X(R_PPC_MORPHOS_DREL_HI, 202)                      \
    X(R_PPC_MORPHOS_DREL_HA, 203) X(R_PPC_AMIGAOS_BREL, 210) X(R_PPC_AMIGAOS_BREL_LO, 211)                      \
    X(R_PPC_AMIGAOS_BREL_HI, 212) X(R_PPC_AMIGAOS_BREL_HA, 213)                                                 \
    X(R_PPC_REL16, 249) X(R_PPC_REL16_LO, 250) X(R_PPC_REL16_HI, 251) X(R_PPC_REL16_HA, 252)                    \
    X(R_PPC_GNU_VTINHERIT, 253) X(R_PPC_GNU_VTENTRY, 254)
enum : uint32_t { PPC_RELOCS(ELF_RELOC_ENUM) };

// Mask value that stands for a high-adjusted 16-bit field: the upper half of
// the value plus the carry out of its lower half (the "@ha" of addis).
constexpr int64_t HA = 0;
constexpr int64_t NOT3 = ~int64_t(3);

// ELF type -> internal type and the bit field its value goes into
// (big-endian bit numbering: bit 0 is the most significant bit of the byte
// at r_offset). The EMB types that are not listed patch fields quarn
// cannot compute.
static constexpr ElfRelocRow convertPPC[] = {
    {R_PPC_NONE, R_NONE, 0, 0, -1},
    {R_PPC_ADDR32, R_ABS, 0, 32, -1},
    {R_PPC_ADDR24, R_ABS, 6, 24, NOT3},
    {R_PPC_ADDR16, R_ABS, 0, 16, -1},
    {R_PPC_ADDR16_LO, R_ABS, 0, 16, 0xffff},
    {R_PPC_ADDR16_HI, R_ABS, 0, 16, 0xffff0000},
    {R_PPC_ADDR16_HA, R_ABS, 0, 16, HA},
    // the branch-prediction variants are written as the plain branch
    {R_PPC_ADDR14, R_ABS, 16, 14, NOT3},
    {R_PPC_ADDR14_BRTAKEN, R_ABS, 16, 14, NOT3, ElfWrite::Never},
    {R_PPC_ADDR14_BRNTAKEN, R_ABS, 16, 14, NOT3, ElfWrite::Never},
    {R_PPC_REL24, R_PC, 6, 24, NOT3},
    {R_PPC_REL14, R_PC, 16, 14, NOT3},
    {R_PPC_REL14_BRTAKEN, R_PC, 16, 14, NOT3, ElfWrite::Never},
    {R_PPC_REL14_BRNTAKEN, R_PC, 16, 14, NOT3, ElfWrite::Never},
    {R_PPC_GOT16, R_GOT, 0, 16, -1},
    {R_PPC_GOT16_LO, R_GOT, 0, 16, 0xffff},
    {R_PPC_GOT16_HI, R_GOT, 0, 16, 0xffff0000},
    {R_PPC_GOT16_HA, R_GOT, 0, 16, HA},
    {R_PPC_PLTREL24, R_PLTPC, 6, 24, NOT3},
    // the dynamic types patch the target's word whatever a reader made of it
    {R_PPC_COPY, R_COPY, 0, 32, -1, ElfWrite::AnyField},
    {R_PPC_GLOB_DAT, R_GLOBDAT, 0, 32, -1, ElfWrite::AnyField},
    {R_PPC_JMP_SLOT, R_JMPSLOT, 0, 64, -1, ElfWrite::AnyField},
    {R_PPC_RELATIVE, R_LOADREL, 0, 32, -1, ElfWrite::AnyField},
    {R_PPC_LOCAL24PC, R_LOCALPC, 6, 24, NOT3},
    // an unaligned field of 32 bits is UADDR32, any other UADDR16
    {R_PPC_UADDR32, R_UABS, 0, 32, -1},
    {R_PPC_UADDR16, R_UABS, 0, 16, -1, ElfWrite::AnyField},
    {R_PPC_REL32, R_PC, 0, 32, -1},
    {R_PPC_PLT32, R_PLT, 0, 32, -1},
    {R_PPC_PLTREL32, R_PLTPC, 0, 32, -1},
    {R_PPC_PLT16_LO, R_PLT, 0, 16, 0xffff},
    {R_PPC_PLT16_HI, R_PLT, 0, 16, 0xffff0000},
    {R_PPC_PLT16_HA, R_PLT, 0, 16, HA},
    {R_PPC_SDAREL16, R_SD, 0, 16, -1},
    {R_PPC_SECTOFF, R_SECOFF, 0, 16, -1},
    {R_PPC_SECTOFF_LO, R_SECOFF, 0, 16, 0xffff},
    {R_PPC_SECTOFF_HI, R_SECOFF, 0, 16, 0xffff0000},
    {R_PPC_SECTOFF_HA, R_SECOFF, 0, 16, HA},
    // (S + A - P) >> 2 into the upper 30 bits of the word
    {R_PPC_ADDR30, R_PC, 0, 30, NOT3},
    // thread-local storage (variant I: the thread pointer r2 lies 0x7000
    // behind the start of the program's block, module offsets count from
    // 0x8000 into it): TLS marks the add of r2 (nothing to patch), offsets
    // from the thread pointer and in the block, and the GOT offsets of
    // slots holding the former (marked by the reader's note)
    {R_PPC_TLS, R_NONE, 0, 0, 0},
    {R_PPC_TPREL16, R_TPOFF, 0, 16, -1},
    {R_PPC_TPREL16_LO, R_TPOFF, 0, 16, 0xffff},
    {R_PPC_TPREL16_HI, R_TPOFF, 0, 16, 0xffff0000},
    {R_PPC_TPREL16_HA, R_TPOFF, 0, 16, HA},
    {R_PPC_TPREL32, R_TPOFF, 0, 32, -1},
    {R_PPC_DTPREL16, R_DTPOFF, 0, 16, -1},
    {R_PPC_DTPREL16_LO, R_DTPOFF, 0, 16, 0xffff},
    {R_PPC_DTPREL16_HI, R_DTPOFF, 0, 16, 0xffff0000},
    {R_PPC_DTPREL16_HA, R_DTPOFF, 0, 16, HA},
    {R_PPC_DTPREL32, R_DTPOFF, 0, 32, -1},
    // general- and local-dynamic: the GOT offsets of the pairs for
    // __tls_get_addr (marked by the note)
    {R_PPC_GOT_TLSGD16, R_GOT, 0, 16, -1, ElfWrite::Never},
    {R_PPC_GOT_TLSGD16_LO, R_GOT, 0, 16, 0xffff, ElfWrite::Never},
    {R_PPC_GOT_TLSGD16_HI, R_GOT, 0, 16, 0xffff0000, ElfWrite::Never},
    {R_PPC_GOT_TLSGD16_HA, R_GOT, 0, 16, HA, ElfWrite::Never},
    {R_PPC_GOT_TLSLD16, R_GOT, 0, 16, -1, ElfWrite::Never},
    {R_PPC_GOT_TLSLD16_LO, R_GOT, 0, 16, 0xffff, ElfWrite::Never},
    {R_PPC_GOT_TLSLD16_HI, R_GOT, 0, 16, 0xffff0000, ElfWrite::Never},
    {R_PPC_GOT_TLSLD16_HA, R_GOT, 0, 16, HA, ElfWrite::Never},
    {R_PPC_GOT_TPREL16, R_GOT, 0, 16, -1, ElfWrite::Never},
    {R_PPC_GOT_TPREL16_LO, R_GOT, 0, 16, 0xffff, ElfWrite::Never},
    {R_PPC_GOT_TPREL16_HI, R_GOT, 0, 16, 0xffff0000, ElfWrite::Never},
    {R_PPC_GOT_TPREL16_HA, R_GOT, 0, 16, HA, ElfWrite::Never},
    {R_PPC_TLSGD, R_NONE, 0, 0, 0}, // mark the call of __tls_get_addr
    {R_PPC_TLSLD, R_NONE, 0, 0, 0},
    {R_PPC_EMB_SDA2REL, R_SD2, 0, 16, -1},
    // the low half of the instruction word; the base register is chosen by
    // the target's section
    {R_PPC_EMB_SDA21, R_SD21, 16, 16, -1},
    {R_PPC_EMB_MRKREF, R_NONE, 0, 0, 0}, // only keeps a section in the link
    // MorphOS data-relative (to __r13_init) and AmigaOS 4 base-relative (to
    // the start of .data) 16-bit fields
    {R_PPC_MORPHOS_DREL, R_MOSDREL, 0, 16, -1},
    {R_PPC_MORPHOS_DREL_LO, R_MOSDREL, 0, 16, 0xffff},
    {R_PPC_MORPHOS_DREL_HI, R_MOSDREL, 0, 16, 0xffff0000},
    {R_PPC_MORPHOS_DREL_HA, R_MOSDREL, 0, 16, HA},
    {R_PPC_AMIGAOS_BREL, R_AOSBREL, 0, 16, -1},
    {R_PPC_AMIGAOS_BREL_LO, R_AOSBREL, 0, 16, 0xffff},
    {R_PPC_AMIGAOS_BREL_HI, R_AOSBREL, 0, 16, 0xffff0000},
    {R_PPC_AMIGAOS_BREL_HA, R_AOSBREL, 0, 16, HA},
    // PC-relative 16-bit halves: position-independent code computes the
    // address of its .got2 table with these ("bcl 20,31" and @ha/@l of the
    // difference), so -fPIC objects need them even in static links
    {R_PPC_REL16, R_PC, 0, 16, -1},
    {R_PPC_REL16_LO, R_PC, 0, 16, 0xffff},
    {R_PPC_REL16_HI, R_PC, 0, 16, 0xffff0000},
    {R_PPC_REL16_HA, R_PC, 0, 16, HA},
    {R_PPC_GNU_VTINHERIT, R_NONE, 0, 0, 0}, // markers
    {R_PPC_GNU_VTENTRY, R_NONE, 0, 0, 0},
};
static_assert(elf_rows_ascending(convertPPC));

static const ElfRelocTable ppc_relocs(convertPPC);

// ---------------------------------------------------------------- ELF -> internal

static int ppc32_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri)
{
    // The carry insert of a high-adjusted field; the reader copies the chain
    // before the next call.
    static RelocInsert carry;
    const int rtype = ppc_relocs.take(elf_type, ri);
    if (rtype > R_NONE && ri->mask == HA) {
        ri->mask = 0xffff0000;
        carry = RelocInsert{nullptr, 0, 16, 0x8000};
        ri->next = &carry;
    }
    return rtype;
}

// ---------------------------------------------------------------- internal -> ELF

// How much of a mask the writer compares with a row's: all of it for whole
// fields, the bits up to the top of the field for 14- and 24-bit branch
// displacements, the low 32 bits for halves; ADDR30 takes any mask.
static bool same_mask(int64_t mask, const ElfRelocRow& row)
{
    if (row.mask == -1)
        return mask == -1;
    switch (row.bsiz) {
    case 14: return (mask & 0xffff) == (row.mask & 0xffff);
    case 24: return (mask & 0x3ffffff) == (row.mask & 0x3ffffff);
    case 30: return true;
    default: return uint32_t(mask) == uint32_t(row.mask);
    }
}

// Whether relocation `r`, its first insert normalised to its byte, has the
// form of `row`.
static bool same_form(const Reloc* r, const ElfRelocRow& row)
{
    const RelocInsert* ri = r->insert;
    if (row.rtype == R_UABS)
        return ri->bsiz == row.bsiz;
    if (ri->bpos != row.bpos % 8 || ri->bsiz != row.bsiz)
        return false;
    const RelocInsert* carry = ri->next;
    if (row.mask == HA)
        return uint32_t(ri->mask) == 0xffff0000 && carry && !carry->next && carry->bpos == 0 && carry->bsiz == 16 &&
               uint32_t(carry->mask) == 0x8000;
    return !carry && same_mask(ri->mask, row);
}

// The ELF type that expresses `r`, or 0. The first insert is normalised into
// the relocation first (whole bytes of its bit position move into the
// offset); a field the ABI places further into the instruction word (the
// 14-bit branches, SDA21) is moved back there, so that a relocation read
// from a PowerPC ELF file gets the type and offset it was read with.
static uint32_t ppc32_reloc_quarn2elf(GlobalVars*, Reloc* r)
{
    if (!r->insert)
        return 0;
    // the fields are shared: the relocation gets a first field with the
    // new bit position
    auto set_bpos = [r](uint16_t bpos) {
        RelocInsert first = *r->insert;
        first.bpos = bpos;
        r->insert = reloc_fields(&first, 1, r->insert->next);
    };
    r->offset += r->insert->bpos / 8;
    set_bpos(r->insert->bpos % 8);
    const ElfRelocRow* row = ppc_relocs.find(r, same_form);
    if (!row)
        return 0;
    if (row->bpos >= 8) {
        r->offset -= row->bpos / 8;
        set_bpos(row->bpos);
    }
    // A call whose target is known by its section is a direct call: other
    // linkers give the addend of a PLTREL24 its PIC meaning (where r30
    // points) and would lose the offset of the target.
    if (row->type == R_PPC_PLTREL24 && !r->xrefname)
        return R_PPC_REL24;
    // a GOT slot of a thread-pointer offset, a GOT pair
    if ((r->flags & (RELF_TPOFF | RELF_TLSGD | RELF_TLSLD)) && row->type >= R_PPC_GOT16 &&
        row->type <= R_PPC_GOT16_HA) {
        uint32_t first = (r->flags & RELF_TPOFF) ? R_PPC_GOT_TPREL16
                         : (r->flags & RELF_TLSGD) ? R_PPC_GOT_TLSGD16
                                                   : R_PPC_GOT_TLSLD16;
        return row->type - R_PPC_GOT16 + first;
    }
    return row->type;
}

// GOT_TPREL addresses GOT slots of thread-pointer offsets.
static void ppc_relocnote(GlobalVars*, Reloc* r, const ElfRelocSym& sym)
{
    if (sym.elf_type >= R_PPC_GOT_TPREL16 && sym.elf_type <= R_PPC_GOT_TPREL16_HA)
        r->flags |= RELF_TPOFF;
    else if (sym.elf_type >= R_PPC_GOT_TLSGD16 && sym.elf_type <= R_PPC_GOT_TLSGD16_HA)
        r->flags |= RELF_TLSGD;
    else if (sym.elf_type >= R_PPC_GOT_TLSLD16 && sym.elf_type <= R_PPC_GOT_TLSLD16_HA)
        r->flags |= RELF_TLSLD;
}

// Variant I: the program's block starts 0x7000 in front of the thread
// pointer r2.
static uint64_t ppc_tls_tp(uint64_t start, uint64_t, uint64_t align)
{
    return elf_tls_tp_in_front(start, align, 0, 0x7000);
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
    elf32_parse(gv, lf, file, length, conv, ppc_relocnote);
}

static void ppc32be_readconv(GlobalVars* gv, LinkFile* lf)
{
    elf32_readinput(gv, lf, &default_elf32ppcbe, "ppc32be_readconv", ELFDATA2MSB, ppc_machines,
                    int(std::size(ppc_machines)), ppc32be_parse, ppc32_reloc_elf2quarn);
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
    ls->zerotail = 0;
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
    if (held_size(got) >= 4)
        write32be(got->data, 0x4e800021);
    if (LinkedSection* dyn = find_lnksec(gv, ".dynamic", 0, 0, 0, 0); dyn && held_size(got) >= 8)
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

static void ppc32be_writeshared(GlobalVars* gv, FILE* f)
{
    init_got(gv);
    elf32_writeshared(gv, f, EM_PPC, 1, ppc32_reloc_quarn2elf);
}

// ---------------------------------------------------------------- dynamic linking

// The PLT of the original ("BSS") model of the SysV PowerPC ABI: .plt is
// uninitialized, writable and executable; the dynamic linker writes its 18
// first words and the code of each 8-byte entry, and keeps one word per
// entry after them. A call branches to its entry, which is the jump slot.
// The output carries no DT_PPC_GOT, which is what tells glibc this model.
// .got starts with a "blrl" before _GLOBAL_OFFSET_TABLE_, which holds the
// address of .dynamic, and two words for the dynamic linker (init_got).
static const ElfDynMachine ppc_dyn = {
    .r_abs = R_PPC_ADDR32,
    .r_glob_dat = R_PPC_GLOB_DAT,
    .r_jmp_slot = R_PPC_JMP_SLOT,
    .r_copy = R_PPC_COPY,
    .r_relative = R_PPC_RELATIVE,
    .plt0 = {nullptr, 72, {}, 0},
    .plt = {nullptr, 8, {}, 0},
    .pic_plt0 = {nullptr, 72, {}, 0},
    .pic_plt = {nullptr, 8, {}, 0},
    .gotplt_header = 0,
    .lazy_offset = 0,
    .plt_align = 2,
    .plt_tail = 4,
    .got_header = 4,
    .r_dtpmod = R_PPC_DTPMOD32,
    .r_dtpoff = R_PPC_DTPREL32,
    .r_tpoff = R_PPC_TPREL32,
};

static Symbol* ppc32be_dynentry(GlobalVars* gv, void* item, int kind) { return elf_dynentry(gv, item, kind, &ppc_dyn); }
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
    sbss->data = nullptr; // uninitialized: no memory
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
    const uint32_t held = held_size(sd);
    sd->size = cut;
    sd->zerotail = held < cut ? cut - held : 0;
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

// Programs from 0x10000000 on 64 KiB pages. The read-only small data
// (.sdata2, .sbss2) lies with the read-only data, .got1/.got2 (the tables
// of -fPIC code that r30 points into) with the writable data, and the small
// data and bss next to each other so that one base register reaches both;
// the PLT of the BSS-PLT model is bss of the writable segment.
#define PPC_RODATA                                                                                              \
    "  .sdata2 : { *(.sdata2 .sdata2.* .gnu.linkonce.s2.*) }\n"              \
    "  .sbss2 : { *(.sbss2 .sbss2.* .gnu.linkonce.sb2.*) }\n"
#define PPC_DATA                                                                                                \
    "  .got1 : { *(.got1) }\n"                                                                                  \
    "  .got2 : { *(.got2) }\n"
#define PPC_SDATA "  .sdata : { *(.sdata .sdata.* .gnu.linkonce.s.*) }\n"
#define PPC_SBSS                                                                                                \
    "  .sbss : { PROVIDE(__sbss_start = .); PROVIDE(___sbss_start = .); *(.dynsbss)\n"                           \
    "           *(.sbss .sbss.* .gnu.linkonce.sb.*) *(.scommon)\n"                                              \
    "           PROVIDE(__sbss_end = .); PROVIDE(___sbss_end = .); }\n"                                          \
    "  .plt : { *(.plt) *(.iplt) }\n"
static constexpr char elf32ppcbe_exe_layout[] =
    ELF_ENTRY ELF_LINUX_LAYOUT("0x10000000", "0x10000", "", PPC_RODATA, PPC_DATA, PPC_SDATA, PPC_SBSS);
static constexpr char elf32ppcbe_so_layout[] =
    ELF_LINUX_LAYOUT("0", "0x10000", "", PPC_RODATA, PPC_DATA, PPC_SDATA, PPC_SBSS);

// ---------------------------------------------------------------- long-branch stubs

// A b or bl reaches +-32 MB. One that the layout puts farther from its
// target goes through a stub, one per target and group of calling
// sections (ElfStubGroups), in the stub section behind the group; the
// layout is made again with the stubs until no call needs more
// (sizestubs):
//   lis r12,target@ha; addi r12,r12,target@l; mtctr r12; bctr
// and in a shared object the position-independent form, which finds its
// own address with bcl:
//   mflr r0; bcl 20,31,1f; 1: mflr r12; mtlr r0;
//   addis r12,r12,(target-1b)@ha; addi r12,r12,(target-1b)@l; mtctr r12; bctr

namespace {

struct PpcStub {
    Section* sec;
    uint32_t offset;
    Section* target_sec;
    int64_t target_off;
    const char* target_name;
};

struct PpcCall {
    Section* sec;
    Reloc* r;
    Section* target_sec; // null: absolute or undefined, at target_off
    int64_t target_off;
    const char* target_name;
    int stub; // -1: none yet (or none can be made: no target_sec)
    bool absolute;
};

struct PpcLinkState : TargetState {
    ElfStubGroups groups;
    std::vector<PpcStub> stubs;
    std::vector<PpcCall> calls;
    std::map<std::pair<Section*, std::pair<Section*, int64_t>>, int> index; // stub section and target -> stub
    ElfStubNames stub_names;
    std::unordered_map<const Reloc*, int64_t> redirect; // stub minus target
    std::unordered_map<const Reloc*, bool> unserved;
    bool pic = false;
};

} // namespace

static bool ppc_fixup(GlobalVars* gv, Reloc* r, uint8_t*, int64_t* value, const FixupPlace* place)
{
    if (!place || !place->final)
        return true;
    const PpcLinkState* st = static_cast<const PpcLinkState*>(gv->target_state);
    if (st->unserved.count(r))
        return false;
    if (auto it = st->redirect.find(r); it != st->redirect.end())
        *value += it->second;
    return true;
}

static PpcLinkState* ppc_state(GlobalVars* gv)
{
    if (gv->target_state && gv->target_state->reloc_fixup != ppc_fixup)
        return nullptr; // another format keeps its state for this link
    if (!gv->target_state) {
        PpcLinkState* st = new (alloc(sizeof(PpcLinkState))) PpcLinkState();
        st->reloc_fixup = ppc_fixup;
        gv->target_state = st;
    }
    return static_cast<PpcLinkState*>(gv->target_state);
}

static uint32_t ppc_stub_size(bool pic) { return pic ? 32 : 16; }

constexpr int64_t PPC_REACH = 0x2000000; // of a b or bl, either way
static bool ppc_reaches(int64_t disp) { return disp >= -PPC_REACH && disp < PPC_REACH; }

// Whether `r` is the 24-bit displacement of a b or bl (not absolute; REL24,
// the LOCAL24PC of position-independent calls to local functions, or the
// PLTREL24 of calls through the linkage table, whose entry is the target).
static bool is_rel24_branch(const Section* sec, const Reloc* r)
{
    if ((r->rtype != R_PC && r->rtype != R_LOCALPC && r->rtype != R_PLTPC) || !r->insert || r->insert->next ||
        r->insert->bpos != 6 || r->insert->bsiz != 24)
        return false;
    if (!sec->data || r->offset > sec->size || sec->size - r->offset < 4)
        return false;
    const uint32_t w = read32be(sec->data + r->offset);
    return (w >> 26) == 18 && !(w & 2);
}

// One b or bl at `r` in `sec`: noted with its target.
static void ppc_note_call(GlobalVars* gv, PpcLinkState*& st, Section* sec, Reloc* r)
{
    if (!is_rel24_branch(sec, r))
        return;
    Section* tsec = nullptr;
    int64_t toff = r->addend;
    bool absolute = false;
    if (r->xrefname) {
        const Symbol* sym = r->relocsect.symbol;
        if (!sym)
            return;
        if (sym->type == SYM_ABS) {
            absolute = true;
            toff += sym->value;
        } else if (sym->type == SYM_RELOC && sym->relsect && sym->relsect != gv->dummysec) {
            // (a weak reference nothing defines is the engine's case)
            const ObjectUnit* obj = sym->relsect->obj;
            if (obj && obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ)
                return;
            tsec = sym->relsect;
            toff += sym->value;
        } else {
            return;
        }
    } else {
        tsec = r->relocsect.ptr;
        if (!tsec)
            return;
    }
    if (!st && !(st = ppc_state(gv)))
        return;
    st->pic = gv->dest_sharedobj != 0;
    const char* name = r->xrefname ? elf_stub_target_name(gv, r->relocsect.symbol, r->xrefname) : tsec->name;
    st->calls.push_back({sec, r, tsec, toff, name, -1, absolute});
}

// Before joining: the calls that may need stubs.
static void ppc_makesections(GlobalVars* gv)
{
    elf_makesections(gv);
    PpcLinkState* st = nullptr;
    elf_each_code_reloc(gv, [&](Section* sec, Reloc* r) { ppc_note_call(gv, st, sec, r); });
}

static int64_t ppc_dest(const PpcCall& c)
{
    return c.target_sec ? int64_t(c.target_sec->va) + c.target_off : c.target_off;
}
static bool ppc_call_reaches(const PpcCall& c)
{
    return ppc_reaches(ppc_dest(c) - (int64_t(c.sec->va) + c.r->offset));
}

// Laid out: stubs for the calls that are out of reach and have none.
static bool ppc_sizestubs(GlobalVars* gv, bool reserve)
{
    if (!gv->target_state || gv->target_state->reloc_fixup != ppc_fixup)
        return false;
    PpcLinkState* st = static_cast<PpcLinkState*>(gv->target_state);
    if (!st->groups.split_done()) {
        std::vector<std::pair<Section*, int64_t>> callers;
        for (const PpcCall& c : st->calls)
            if (c.target_sec)
                callers.emplace_back(c.sec, PPC_REACH);
        st->groups.split(gv, callers);
    }
    bool more = false;
    for (PpcCall& c : st->calls) {
        if (c.stub >= 0 || !c.target_sec || !c.sec->lnksec || !c.target_sec->lnksec || ppc_call_reaches(c))
            continue;
        if (!reserve) {
            more = true;
            break;
        }
        Section* ssec = st->groups.section(gv, c.sec, 2);
        if (!ssec)
            continue;
        more = true;
        auto [it, fresh] = st->index.try_emplace({ssec, {c.target_sec, c.target_off}}, int(st->stubs.size()));
        if (fresh)
            st->stubs.push_back({ssec, st->groups.reserve(ssec, ppc_stub_size(st->pic)), c.target_sec, c.target_off,
                                 st->stub_names.find(c.target_sec, c.target_off, c.target_name)});
        c.stub = it->second;
    }
    return more;
}

static void write_ppc_stub(uint8_t* p, uint32_t at, uint32_t target, bool pic)
{
    auto ha = [](uint32_t v) { return ((v >> 16) + ((v >> 15) & 1)) & 0xffff; };
    if (!pic) {
        write32be(p, 0x3d800000 | ha(target));              // lis r12,target@ha
        write32be(p + 4, 0x398c0000 | (target & 0xffff));   // addi r12,r12,target@l
        write32be(p + 8, 0x7d8903a6);                       // mtctr r12
        write32be(p + 12, 0x4e800420);                      // bctr
        return;
    }
    const uint32_t rel = target - (at + 8);
    write32be(p, 0x7c0802a6);                  // mflr r0
    write32be(p + 4, 0x429f0005);              // bcl 20,31,1f
    write32be(p + 8, 0x7d8802a6);              // 1: mflr r12
    write32be(p + 12, 0x7c0803a6);             // mtlr r0
    write32be(p + 16, 0x3d8c0000 | ha(rel));   // addis r12,r12,(target-1b)@ha
    write32be(p + 20, 0x398c0000 | (rel & 0xffff)); // addi r12,r12,(target-1b)@l
    write32be(p + 24, 0x7d8903a6);             // mtctr r12
    write32be(p + 28, 0x4e800420);             // bctr
}

// Placed for good: which calls go through their stub, the stubs' code and
// their lines in the map.
static void ppc_placestubs(GlobalVars* gv)
{
    if (!gv->target_state || gv->target_state->reloc_fixup != ppc_fixup)
        return;
    PpcLinkState* st = static_cast<PpcLinkState*>(gv->target_state);
    for (const PpcCall& c : st->calls) {
        if (!c.sec->lnksec || (c.target_sec && !c.target_sec->lnksec) || ppc_call_reaches(c))
            continue;
        if (!c.target_sec) {
            error(177, getobjname(c.sec->obj), c.sec->name, unsigned(c.r->offset), c.target_name,
                  c.absolute ? "absolute" : "undefined");
            c.r->flags |= RELF_FIXUP;
            st->unserved[c.r] = true;
            continue;
        }
        if (c.stub < 0)
            continue; // the layouts did not settle (message 190): the range is the engine's to report
        const PpcStub& s = st->stubs[size_t(c.stub)];
        const int64_t at = int64_t(s.sec->va) + s.offset;
        c.r->flags |= RELF_FIXUP;
        if (!s.sec->lnksec || !ppc_reaches(at - (int64_t(c.sec->va) + c.r->offset))) {
            error(176, getobjname(c.sec->obj), c.sec->name, unsigned(c.r->offset), c.target_name,
                  static_cast<unsigned long long>(at));
            st->unserved[c.r] = true;
            continue;
        }
        st->redirect[c.r] = at - ppc_dest(c);
    }
    bool listed = false;
    for (PpcStub& s : st->stubs) {
        if (!s.sec->lnksec || !s.target_sec->lnksec)
            continue;
        const uint32_t at = uint32_t(s.sec->va + s.offset);
        const uint32_t target = uint32_t(int64_t(s.target_sec->va) + s.target_off);
        write_ppc_stub(s.sec->data + s.offset, at, target, st->pic);
        if (!gv->map_file)
            continue;
        if (!listed)
            fprintf(gv->map_file, "\nBranch stubs:\n");
        listed = true;
        fprintf(gv->map_file, "  %08lx %s to %s = %08lx\n", static_cast<unsigned long>(at),
                st->pic ? "pic long branch" : "long branch", s.target_name, static_cast<unsigned long>(target));
    }
    // Without calls to redirect no relocation needs the fix-up, and the
    // relocations may be worked on in parallel again.
    if (st->redirect.empty() && st->unserved.empty())
        st->reloc_fixup = nullptr;
}

TargetFormat default_elf32ppcbe = {
    .name = "elf32ppcbe",
    .exeldscript = elf32ppcbe_exe_layout,
    .soldscript = elf32ppcbe_so_layout,
    .headersize = elf32_headersize,
    .identify = ppc32be_identify,
    .readconv = ppc32be_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf32_initdynlink,
    .dynentry = ppc32be_dynentry,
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
    .flags = TFF_ORPHANS | TFF_GNUSTACK | TFF_SEGMENTS | TFF_LINKCLASS | TFF_LONESYMS,
    .makesections = ppc_makesections,
    .tls_tp = ppc_tls_tp,
    .tls_dtv_offset = 0x8000,
    .sizestubs = ppc_sizestubs,
    .placestubs = ppc_placestubs,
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
    .flags = TFF_NOINTERSECPC | TFF_SHAREDSTATIC | TFF_SEGMENTS | TFF_LONESYMS,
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
    .flags = TFF_NOINTERSECPC | TFF_SEGMENTS | TFF_LINKCLASS | TFF_LONESYMS,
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
    .flags = TFF_SHLIBRELOCS | TFF_SEGMENTS | TFF_LINKCLASS | TFF_LONESYMS,
};
