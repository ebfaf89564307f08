// 32-bit little-endian i386 ELF: System V executables and objects
// (elf32i386) and AROS executables, which are relocatable objects with an
// optional small-data base (elf32aros). Both share reading and the
// relocation converters.
//
// The System V ABI Intel386 Architecture Processor Supplement uses REL
// tables: the addend is the field's contents, so a relocatable output
// stores it there again. Position-independent code keeps the GOT's address
// in %ebx: GOTPC (GOT + A - P) computes it, GOTOFF (S + A - GOT) addresses
// data relative to it, GOT32 is the offset of a symbol's entry from it.
#include "elf.h"

#include "../engine/linker.h"

#include <cstring>

extern TargetFormat default_elf32i386, default_elf32aros;

// i386 psABI relocation types, in the ABI's order (of the TLS types quarn
// applies all but the descriptors, and relaxes general- and local-dynamic
// code of programs to local-exec).
#define I386_RELOCS(X)                                                                                          \
    X(R_386_NONE, 0) X(R_386_32, 1) X(R_386_PC32, 2) X(R_386_GOT32, 3) X(R_386_PLT32, 4) X(R_386_COPY, 5)       \
    X(R_386_GLOB_DAT, 6) X(R_386_JMP_SLOT, 7) X(R_386_RELATIVE, 8) X(R_386_GOTOFF, 9) X(R_386_GOTPC, 10)        \
    X(R_386_32PLT, 11) X(R_386_TLS_TPOFF, 14) X(R_386_TLS_IE, 15) X(R_386_TLS_GOTIE, 16) X(R_386_TLS_LE, 17) X(R_386_TLS_GD, 18)      \
    X(R_386_TLS_LDM, 19) X(R_386_16, 20) X(R_386_PC16, 21) X(R_386_8, 22) X(R_386_PC8, 23)                     \
    X(R_386_TLS_LDO_32, 32) X(R_386_TLS_DTPMOD32, 35) X(R_386_TLS_DTPOFF32, 36) X(R_386_IRELATIVE, 42) X(R_386_GOT32X, 43)                                         \
    X(R_386_GNU_VTINHERIT, 250) X(R_386_GNU_VTENTRY, 251)
enum : uint32_t { I386_RELOCS(ELF_RELOC_ENUM) };

// ELF type -> internal type and the field at r_offset: always a whole
// field of 8, 16 or 32 bits.
static constexpr ElfRelocRow convert386[] = {
    {R_386_NONE, R_NONE, 0, 0, 0},
    {R_386_32, R_ABS, 0, 32, -1},
    {R_386_PC32, R_PC, 0, 32, -1},
    {R_386_GOT32, R_GOT, 0, 32, -1},
    // L + A - P: "call foo@PLT" is relative to the field
    {R_386_PLT32, R_PLTPC, 0, 32, -1},
    {R_386_COPY, R_COPY, 0, 32, -1},
    {R_386_GLOB_DAT, R_GLOBDAT, 0, 32, -1},
    {R_386_JMP_SLOT, R_JMPSLOT, 0, 32, -1},
    {R_386_RELATIVE, R_LOADREL, 0, 32, -1, ElfWrite::Never}, // dynamic tables only
    {R_386_GOTOFF, R_GOTOFF, 0, 32, -1},
    {R_386_GOTPC, R_GOTPC, 0, 32, -1},
    // thread-local storage (variant II, as x86-64): IE is the absolute
    // address of a GOT slot holding the offset from the thread pointer,
    // GOTIE its offset from the GOT (both marked by the reader's note); LE
    // that offset itself; GD and LDM only as the reader relaxes them
    {R_386_TLS_IE, R_ABS, 0, 32, -1, ElfWrite::Never},
    {R_386_TLS_GOTIE, R_GOT, 0, 32, -1, ElfWrite::Never},
    {R_386_TLS_LE, R_TPOFF, 0, 32, -1},
    // the offset of a GOT pair for ___tls_get_addr, marked by the note
    {R_386_TLS_GD, R_GOT, 0, 32, -1, ElfWrite::Never},
    {R_386_TLS_LDM, R_GOT, 0, 32, -1, ElfWrite::Never},
    {R_386_16, R_ABS, 0, 16, -1},
    {R_386_PC16, R_PC, 0, 16, -1},
    {R_386_8, R_ABS, 0, 8, -1},
    {R_386_PC8, R_PC, 0, 8, -1},
    {R_386_TLS_LDO_32, R_DTPOFF, 0, 32, -1}, // offset in the module's block
    {R_386_IRELATIVE, R_NONE, 0, 0, 0, ElfWrite::Never}, // dynamic tables only
    // a GOT32 the linker may relax; applying it as GOT32 is always valid
    {R_386_GOT32X, R_GOT, 0, 32, -1, ElfWrite::Never},
    {R_386_GNU_VTINHERIT, R_NONE, 0, 0, 0}, // markers
    {R_386_GNU_VTENTRY, R_NONE, 0, 0, 0},
};
static_assert(elf_rows_ascending(convert386));

static const ElfRelocTable i386_relocs(convert386);

static int i386_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri) { return i386_relocs.take(elf_type, ri); }

// The writer takes a field as whole when its mask covers all its bits.
static bool whole_field(const Reloc* r, const ElfRelocRow& row)
{
    const RelocInsert* ri = r->insert;
    if (!ri || ri->next || ri->bpos != row.bpos || ri->bsiz != row.bsiz)
        return false;
    const uint64_t low = (uint64_t(1) << row.bsiz) - 1;
    return (uint64_t(ri->mask) & low) == low;
}

static uint32_t i386_reloc_quarn2elf(GlobalVars*, Reloc* r)
{
    const ElfRelocRow* row = i386_relocs.find(r, whole_field);
    if (row && row->type == R_386_GOT32 && (r->flags & (RELF_TLSGD | RELF_TLSLD)))
        return (r->flags & RELF_TLSGD) ? R_386_TLS_GD : R_386_TLS_LDM;
    if (row && (r->flags & RELF_TPOFF)) {
        if (row->type == R_386_32)
            return R_386_TLS_IE;
        return row->type == R_386_GOT32 ? uint32_t(R_386_TLS_GOTIE) : 0;
    }
    return row ? row->type : 0;
}

// General- and local-dynamic code of a program becomes local-exec, in the
// psABI's sequences:
//   GD  leal x@tlsgd(,%ebx,1),%eax; call ___tls_get_addr
//    -> movl %gs:0,%eax; leal x@ntpoff(%eax),%eax
//   LDM leal x@tlsldm(%ebx),%eax; call ___tls_get_addr
//    -> movl %gs:0,%eax; nop; leal 0(%esi,%eiz,1),%esi
// and the LDO_32 offsets of code become offsets from the thread pointer.
static bool relax_dynamic_tls(GlobalVars* gv, Reloc* r, const ElfRelocSym& sym)
{
    const Section* t = sym.target;
    if (gv->dest_object || gv->dest_sharedobj || !t || !t->data)
        return false;
    uint8_t* c = t->data;
    uint32_t at = r->offset;
    if (sym.elf_type == R_386_TLS_GD) {
        static constexpr uint8_t le[] = {0x65, 0xa1, 0, 0, 0, 0, 0x8d, 0x80, 0, 0, 0, 0};
        bool own = sym.folded || (r->flags & RELF_LOCALNAME);
        if ((!own && gv->dynamic) || at < 3 || at + 9 > t->size || c[at - 3] != 0x8d || c[at - 2] != 0x04 ||
            c[at - 1] != 0x1d || c[at + 4] != 0xe8)
            return false;
        memcpy(c + at - 3, le, sizeof le);
        r->rtype = R_TPOFF;
        r->offset = at + 5;
        elf_relaxed_sequence(t, at + 5, at + 9);
    } else if (sym.elf_type == R_386_TLS_LDM) {
        static constexpr uint8_t le[] = {0x65, 0xa1, 0, 0, 0, 0, 0x90, 0x8d, 0x74, 0x26, 0x00};
        if (at < 2 || at + 9 > t->size || c[at - 2] != 0x8d || c[at - 1] != 0x83 || c[at + 4] != 0xe8)
            return false;
        memcpy(c + at - 2, le, sizeof le);
        elf_drop_reloc(r, sym);
        elf_relaxed_sequence(t, at + 5, at + 9);
        return true;
    } else if (sym.elf_type == R_386_TLS_LDO_32 && t->type == ST_CODE) {
        r->rtype = R_TPOFF;
    } else {
        return false;
    }
    return true;
}

// IE and GOTIE address GOT slots of thread-pointer offsets.
static void i386_relocnote(GlobalVars* gv, Reloc* r, const ElfRelocSym& sym)
{
    if (elf_relaxed_call(r, sym, "___tls_get_addr"))
        return;
    switch (sym.elf_type) {
    case R_386_TLS_IE:
    case R_386_TLS_GOTIE:
        r->flags |= RELF_TPOFF;
        break;
    case R_386_TLS_GD:
    case R_386_TLS_LDM:
        // what is not relaxed calls ___tls_get_addr with a GOT pair
        if (!relax_dynamic_tls(gv, r, sym))
            r->flags |= sym.elf_type == R_386_TLS_GD ? RELF_TLSGD : RELF_TLSLD;
        break;
    case R_386_TLS_LDO_32:
        relax_dynamic_tls(gv, r, sym);
        break;
    default:
        break;
    }
}

static const uint32_t i386_machines[] = {EM_386};

static int i386_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return elf_identify(&default_elf32i386, filename, data, length, ELFCLASS32, ELFDATA2LSB, EM_386, EV_CURRENT);
}

static void i386_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv)
{
    elf32_parse(gv, lf, file, length, conv, i386_relocnote, true);
}

static void i386_readconv(GlobalVars* gv, LinkFile* lf)
{
    elf_readinput_class(gv, lf, fff[lf->format], "i386_readconv", ELFCLASS32, ELFDATA2LSB, i386_machines, 1,
                        i386_parse, i386_reloc_elf2quarn);
}

static void i386_writeobject(GlobalVars* gv, FILE* f) { elf32_writeobject(gv, f, EM_386, 0, i386_reloc_quarn2elf); }
static void i386_writeexec(GlobalVars* gv, FILE* f) { elf32_writeexec(gv, f, EM_386, 0, i386_reloc_quarn2elf); }
static void i386_writeshared(GlobalVars* gv, FILE* f) { elf32_writeshared(gv, f, EM_386, 0, i386_reloc_quarn2elf); }
static void i386_dyncreate(GlobalVars* gv) { elf32_dyncreate(gv, ".got.plt"); }

// ---------------------------------------------------------------- dynamic linking

// The linkage table of the psABI. An executable's entries jump through the
// absolute address of their .got.plt slot; a shared object's through %ebx,
// which its callers keep pointing at the GOT. A slot first holds the address
// of its entry's "pushl", so the first call pushes the offset of the
// jump-slot relocation and enters the dynamic linker through entry 0.
static constexpr uint8_t plt0_exec[16] = {0xff, 0x35, 0, 0, 0, 0,  // pushl GOT+4
                                          0xff, 0x25, 0, 0, 0, 0,  // jmp *GOT+8
                                          0, 0, 0, 0};
static constexpr uint8_t pltn_exec[16] = {0xff, 0x25, 0, 0, 0, 0, // jmp *slot
                                          0x68, 0, 0, 0, 0,       // pushl $reloc_offset
                                          0xe9, 0, 0, 0, 0};      // jmp PLT0
static constexpr uint8_t plt0_pic[16] = {0xff, 0xb3, 4, 0, 0, 0, // pushl 4(%ebx)
                                         0xff, 0xa3, 8, 0, 0, 0, // jmp *8(%ebx)
                                         0, 0, 0, 0};
static constexpr uint8_t pltn_pic[16] = {0xff, 0xa3, 0, 0, 0, 0, // jmp *slot@GOT(%ebx)
                                         0x68, 0, 0, 0, 0,       // pushl $reloc_offset
                                         0xe9, 0, 0, 0, 0};      // jmp PLT0

// An indirect function's entry in a static program: its slot holds the
// resolver's answer.
static constexpr uint8_t iplt_code[16] = {0xff, 0x25, 0, 0, 0, 0,                         // jmp *slot
                                          0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, // nopl 0(%eax,%eax)
                                          0x66, 0x90};                                    // xchg %ax,%ax

static const ElfDynMachine i386_dyn = {
    .r_abs = R_386_32,
    .r_glob_dat = R_386_GLOB_DAT,
    .r_jmp_slot = R_386_JMP_SLOT,
    .r_copy = R_386_COPY,
    .r_relative = R_386_RELATIVE,
    .plt0 = {plt0_exec, 16, {{2, PLTF_GOTPLT, 4}, {8, PLTF_GOTPLT, 8}}, 2},
    .plt = {pltn_exec, 16, {{2, PLTF_SLOT, 0}, {7, PLTF_RELOFF, 0}, {12, PLTF_PLT0_PC, -4}}, 3},
    .pic_plt0 = {plt0_pic, 16, {}, 0}, // %ebx holds the GOT base
    .pic_plt = {pltn_pic, 16, {{2, PLTF_SLOT_GOTOFF, 0}, {7, PLTF_RELOFF, 0}, {12, PLTF_PLT0_PC, -4}}, 3},
    .gotplt_header = 3,
    .lazy_offset = 6,
    .plt_align = 4,
    .iplt = {iplt_code, 16, {{2, PLTF_SLOT, 0}}, 1},
    .r_irelative = R_386_IRELATIVE,
    .r_dtpmod = R_386_TLS_DTPMOD32,
    .r_dtpoff = R_386_TLS_DTPOFF32,
    .r_tpoff = R_386_TLS_TPOFF, // a negative offset, as GOTIE slots hold
};

static Symbol* i386_dynentry(GlobalVars* gv, void* item, int kind) { return elf_dynentry(gv, item, kind, &i386_dyn); }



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

// Programs from 0x08048000 on 4 KiB pages; REL tables.
static constexpr char elf32i386_exe_layout[] = ELF_ENTRY ELF_LINUX_LAYOUT("0x08048000", "0x1000", ELF_TEXT_PLT, "", "", "", "");
static constexpr char elf32i386_so_layout[] = ELF_LINUX_LAYOUT("0", "0x1000", ELF_TEXT_PLT, "", "", "", "");

// The ELF machines' sections, and the objects' property notes merged by
// the x86 rules.
static void x86_makesections(GlobalVars* gv)
{
    elf_makesections(gv);
    elf_merge_properties(gv, 4);
}

TargetFormat default_elf32i386 = {
    .name = "elf32i386",
    .exeldscript = elf32i386_exe_layout,
    .soldscript = elf32i386_so_layout,
    .headersize = elf32_headersize,
    .identify = i386_identify,
    .readconv = i386_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf32_initdynlink,
    .dynentry = i386_dynentry,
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
    .flags = TFF_ORPHANS | TFF_GNUSTACK | TFF_SEGMENTS | TFF_LINKCLASS | TFF_IFUNC | TFF_LONESYMS,
    .makesections = x86_makesections,
    .tls_tp = elf_tls_tp_behind, // variant II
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
    .flags = TFF_SEGMENTS | TFF_LONESYMS,
};
