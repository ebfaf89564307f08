// 32-bit big-endian m68k ELF (elf32m68k): identification, reading, the
// relocation converters in both directions, and the writers.
//
// The System V ABI Motorola 68000 Processor Family Supplement uses RELA
// tables, and every kind of relocation comes in 32, 16 and 8 bits, as wide
// as the addressing mode that uses it. The GOT and the PLT have two models:
// PC-relative (GOTn, PLTn: "lea _GLOBAL_OFFSET_TABLE_@GOTPC(%pc),%a5",
// "bsr.l foo@PLTPC") and relative to the table base that code keeps in %a5
// (GOTnO, PLTnO: "move.l foo@GOT(%a5),%a0").
#include "elf.h"

#include "../engine/linker.h"

extern TargetFormat default_elf32m68k;

// m68k psABI relocation types, in the ABI's order.
#define M68K_RELOCS(X)                                                                                          \
    X(R_68K_NONE, 0) X(R_68K_32, 1) X(R_68K_16, 2) X(R_68K_8, 3) X(R_68K_PC32, 4) X(R_68K_PC16, 5)              \
    X(R_68K_PC8, 6) X(R_68K_GOT32, 7) X(R_68K_GOT16, 8) X(R_68K_GOT8, 9) X(R_68K_GOT32O, 10)                    \
    X(R_68K_GOT16O, 11) X(R_68K_GOT8O, 12) X(R_68K_PLT32, 13) X(R_68K_PLT16, 14) X(R_68K_PLT8, 15)              \
    X(R_68K_PLT32O, 16) X(R_68K_PLT16O, 17) X(R_68K_PLT8O, 18) X(R_68K_COPY, 19) X(R_68K_GLOB_DAT, 20)          \
    X(R_68K_JMP_SLOT, 21) X(R_68K_RELATIVE, 22) X(R_68K_GNU_VTINHERIT, 23) X(R_68K_GNU_VTENTRY, 24)           \
    X(R_68K_TLS_GD32, 25) X(R_68K_TLS_GD16, 26) X(R_68K_TLS_LDM32, 28) X(R_68K_TLS_LDM16, 29)                  \
    X(R_68K_TLS_LDO32, 31) X(R_68K_TLS_LDO16, 32) X(R_68K_TLS_IE32, 34) X(R_68K_TLS_IE16, 35)                  \
    X(R_68K_TLS_LE32, 37) X(R_68K_TLS_LE16, 38) X(R_68K_TLS_DTPMOD32, 40) X(R_68K_TLS_DTPREL32, 41)              \
    X(R_68K_TLS_TPREL32, 42)
enum : uint32_t { M68K_RELOCS(ELF_RELOC_ENUM) };

// ELF type -> internal type and the field at r_offset: always a whole
// field (big-endian, mask -1) of 8, 16 or 32 bits.
static constexpr ElfRelocRow convert68k[] = {
    {R_68K_NONE, R_NONE, 0, 0, 0},
    {R_68K_32, R_ABS, 0, 32, -1},
    {R_68K_16, R_ABS, 0, 16, -1},
    {R_68K_8, R_ABS, 0, 8, -1},
    {R_68K_PC32, R_PC, 0, 32, -1},
    {R_68K_PC16, R_PC, 0, 16, -1},
    {R_68K_PC8, R_PC, 0, 8, -1},
    // G + GOT + A - P; compilers use it only as _GLOBAL_OFFSET_TABLE_@GOTPC,
    // the PC-relative address of the table itself
    {R_68K_GOT32, R_GOTPC, 0, 32, -1},
    {R_68K_GOT16, R_GOTPC, 0, 16, -1},
    {R_68K_GOT8, R_GOTPC, 0, 8, -1},
    // G + A: "foo@GOT(%a5)", the offset of foo's entry in the table
    {R_68K_GOT32O, R_GOT, 0, 32, -1},
    {R_68K_GOT16O, R_GOT, 0, 16, -1},
    {R_68K_GOT8O, R_GOT, 0, 8, -1},
    // L + A - P: the call "bsr.l foo@PLTPC" is relative to the field
    {R_68K_PLT32, R_PLTPC, 0, 32, -1},
    {R_68K_PLT16, R_PLTPC, 0, 16, -1},
    {R_68K_PLT8, R_PLTPC, 0, 8, -1},
    {R_68K_PLT32O, R_PLTOFF, 0, 32, -1},
    {R_68K_PLT16O, R_PLTOFF, 0, 16, -1},
    {R_68K_PLT8O, R_PLTOFF, 0, 8, -1},
    // the dynamic types patch the target's word whatever a reader made of it
    {R_68K_COPY, R_COPY, 0, 32, -1, ElfWrite::AnyField},
    {R_68K_GLOB_DAT, R_GLOBDAT, 0, 32, -1, ElfWrite::AnyField},
    {R_68K_JMP_SLOT, R_JMPSLOT, 0, 32, -1, ElfWrite::AnyField},
    {R_68K_RELATIVE, R_LOADREL, 0, 32, -1, ElfWrite::AnyField},
    {R_68K_GNU_VTINHERIT, R_NONE, 0, 0, 0}, // markers
    {R_68K_GNU_VTENTRY, R_NONE, 0, 0, 0},
    // thread-local storage (variant I: the thread pointer is 0x7000 behind
    // the 8-byte control block, module offsets count from 0x8000 in the
    // block): module offsets, the offset of a GOT slot holding the offset
    // from the thread pointer (marked by the note), and that offset
    // general- and local-dynamic: the offset of the GOT pair for
    // __tls_get_addr (marked by the note)
    {R_68K_TLS_GD32, R_GOT, 0, 32, -1, ElfWrite::Never},
    {R_68K_TLS_GD16, R_GOT, 0, 16, -1, ElfWrite::Never},
    {R_68K_TLS_LDM32, R_GOT, 0, 32, -1, ElfWrite::Never},
    {R_68K_TLS_LDM16, R_GOT, 0, 16, -1, ElfWrite::Never},
    {R_68K_TLS_LDO32, R_DTPOFF, 0, 32, -1},
    {R_68K_TLS_LDO16, R_DTPOFF, 0, 16, -1},
    {R_68K_TLS_IE32, R_GOT, 0, 32, -1, ElfWrite::Never},
    {R_68K_TLS_IE16, R_GOT, 0, 16, -1, ElfWrite::Never},
    {R_68K_TLS_LE32, R_TPOFF, 0, 32, -1},
    {R_68K_TLS_LE16, R_TPOFF, 0, 16, -1},
};
static_assert(elf_rows_ascending(convert68k));

static const ElfRelocTable m68k_relocs(convert68k);

static int m68k_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri) { return m68k_relocs.take(elf_type, ri); }

static uint32_t m68k_reloc_quarn2elf(GlobalVars*, Reloc* r)
{
    const ElfRelocRow* row = m68k_relocs.find(r, elf_same_field);
    if (row && (r->flags & (RELF_TPOFF | RELF_TLSGD | RELF_TLSLD))) {
        bool w32 = row->type == R_68K_GOT32O;
        if (!w32 && row->type != R_68K_GOT16O)
            return 0;
        if (r->flags & RELF_TPOFF)
            return w32 ? R_68K_TLS_IE32 : R_68K_TLS_IE16;
        if (r->flags & RELF_TLSGD)
            return w32 ? R_68K_TLS_GD32 : R_68K_TLS_GD16;
        return w32 ? R_68K_TLS_LDM32 : R_68K_TLS_LDM16;
    }
    return row ? row->type : 0;
}

// TLS_IE addresses a GOT slot of a thread-pointer offset, TLS_GD and
// TLS_LDM a GOT pair.
static void m68k_relocnote(GlobalVars*, Reloc* r, const ElfRelocSym& sym)
{
    switch (sym.elf_type) {
    case R_68K_TLS_IE32:
    case R_68K_TLS_IE16:
        r->flags |= RELF_TPOFF;
        break;
    case R_68K_TLS_GD32:
    case R_68K_TLS_GD16:
        r->flags |= RELF_TLSGD;
        break;
    case R_68K_TLS_LDM32:
    case R_68K_TLS_LDM16:
        r->flags |= RELF_TLSLD;
        break;
    default:
        break;
    }
}

static void m68k_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv)
{
    elf32_parse(gv, lf, file, length, conv, m68k_relocnote);
}

// Variant I: the program's block starts where the thread pointer points
// less 0x7000.
static uint64_t m68k_tls_tp(uint64_t start, uint64_t, uint64_t align)
{
    return elf_tls_tp_in_front(start, align, 0, 0x7000);
}

static const uint32_t m68k_machines[] = {EM_68K};

static int m68k_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return elf_identify(&default_elf32m68k, filename, data, length, ELFCLASS32, ELFDATA2MSB, EM_68K, EV_CURRENT);
}

static void m68k_readconv(GlobalVars* gv, LinkFile* lf)
{
    elf_readinput_class(gv, lf, fff[lf->format], "m68k_readconv", ELFCLASS32, ELFDATA2MSB, m68k_machines, 1,
                        m68k_parse, m68k_reloc_elf2quarn);
}

static void m68k_writeobject(GlobalVars* gv, FILE* f) { elf32_writeobject(gv, f, EM_68K, 1, m68k_reloc_quarn2elf); }
static void m68k_writeexec(GlobalVars* gv, FILE* f) { elf32_writeexec(gv, f, EM_68K, 1, m68k_reloc_quarn2elf); }
static void m68k_writeshared(GlobalVars* gv, FILE* f) { elf32_writeshared(gv, f, EM_68K, 1, m68k_reloc_quarn2elf); }
static void m68k_dyncreate(GlobalVars* gv) { elf32_dyncreate(gv, ".got.plt"); }

// ---------------------------------------------------------------- dynamic linking

// The PLT of the 68020 and later, PC-relative in executables and shared
// objects alike. A PC-relative extension word is measured from the word
// after the opcode, two bytes before the field. Entry n jumps through its
// slot, which first points at its "move.l #reloc_offset,-(%sp)".
static constexpr uint8_t m68k_plt0[20] = {
    0x2f, 0x3b, 0x01, 0x70, 0, 0, 0, 0, // move.l ([%pc,GOT+4]),-(%sp)
    0x4e, 0xfb, 0x01, 0x71, 0, 0, 0, 0, // jmp ([%pc,GOT+8])
    0,    0,    0,    0,
};
static constexpr uint8_t m68k_pltn[20] = {
    0x4e, 0xfb, 0x01, 0x71, 0, 0, 0, 0, // jmp ([%pc,slot])
    0x2f, 0x3c, 0,    0,    0, 0,       // move.l #reloc_offset,-(%sp)
    0x60, 0xff, 0,    0,    0, 0,       // bra.l PLT0
};

static const ElfDynMachine m68k_dyn = {
    .r_abs = R_68K_32,
    .r_glob_dat = R_68K_GLOB_DAT,
    .r_jmp_slot = R_68K_JMP_SLOT,
    .r_copy = R_68K_COPY,
    .r_relative = R_68K_RELATIVE,
    .plt0 = {m68k_plt0, 20, {{4, PLTF_GOTPLT_PC, 4 + 2}, {12, PLTF_GOTPLT_PC, 8 + 2}}, 2},
    .plt = {m68k_pltn, 20, {{4, PLTF_SLOT_PC, 2}, {10, PLTF_RELOFF, 0}, {16, PLTF_PLT0_PC, 0}}, 3},
    .pic_plt0 = {m68k_plt0, 20, {{4, PLTF_GOTPLT_PC, 4 + 2}, {12, PLTF_GOTPLT_PC, 8 + 2}}, 2},
    .pic_plt = {m68k_pltn, 20, {{4, PLTF_SLOT_PC, 2}, {10, PLTF_RELOFF, 0}, {16, PLTF_PLT0_PC, 0}}, 3},
    .gotplt_header = 3,
    .lazy_offset = 8,
    .plt_align = 2,
    .r_dtpmod = R_68K_TLS_DTPMOD32,
    .r_dtpoff = R_68K_TLS_DTPREL32,
    .r_tpoff = R_68K_TLS_TPREL32,
};

static Symbol* m68k_dynentry(GlobalVars* gv, void* item, int kind) { return elf_dynentry(gv, item, kind, &m68k_dyn); }

// Programs from 0x80000000 on 8 KiB pages.
static constexpr char elf32m68k_exe_layout[] = ELF_ENTRY ELF_LINUX_LAYOUT("0x80000000", "0x2000", ELF_TEXT_PLT, "", "", "", "");
static constexpr char elf32m68k_so_layout[] = ELF_LINUX_LAYOUT("0", "0x2000", ELF_TEXT_PLT, "", "", "", "");

TargetFormat default_elf32m68k = {
    .name = "elf32m68k",
    .exeldscript = elf32m68k_exe_layout,
    .soldscript = elf32m68k_so_layout,
    .headersize = elf32_headersize,
    .identify = m68k_identify,
    .readconv = m68k_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf32_initdynlink,
    .dynentry = m68k_dynentry,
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
    .flags = TFF_ORPHANS | TFF_GNUSTACK | TFF_SEGMENTS | TFF_LINKCLASS | TFF_LONESYMS,
    .makesections = elf_makesections,
    .tls_tp = m68k_tls_tp,
    .tls_dtv_offset = 0x8000,
};
