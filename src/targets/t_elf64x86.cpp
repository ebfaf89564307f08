// 64-bit little-endian x86-64 ELF (elf64x86): System V executables, shared
// objects and relocatable objects.
//
// The System V ABI AMD64 Architecture Processor Supplement uses RELA tables
// with 64-bit words and addends. Code of the small model, the default,
// reaches data and functions through 32-bit fields, PC-relative (PC32,
// PLT32, GOTPCREL) or zero- and sign-extended absolute (32, 32S), so a
// program and its data lie within 2 GB; GOTPCRELX marks loads from the GOT
// that the linker may turn into direct address computations (quarn keeps
// the GOT load, which is always valid). Calls are PLT32 since binutils
// 2.31, also to functions of the program itself. The PLT addresses its
// slots relative to %rip, so executables and shared objects share it.
#include "elf.h"

#include "../engine/linker.h"

#include <cstring>

extern TargetFormat default_elf64x86;

// x86-64 psABI relocation types, in the ABI's order (the general- and
// TLS descriptors 34-36 are not applied).
#define X86_64_RELOCS(X)                                                                                        \
    X(R_X86_64_NONE, 0) X(R_X86_64_64, 1) X(R_X86_64_PC32, 2) X(R_X86_64_GOT32, 3) X(R_X86_64_PLT32, 4)         \
    X(R_X86_64_COPY, 5) X(R_X86_64_GLOB_DAT, 6) X(R_X86_64_JUMP_SLOT, 7) X(R_X86_64_RELATIVE, 8)                \
    X(R_X86_64_GOTPCREL, 9) X(R_X86_64_32, 10) X(R_X86_64_32S, 11) X(R_X86_64_16, 12) X(R_X86_64_PC16, 13)      \
    X(R_X86_64_8, 14) X(R_X86_64_PC8, 15) X(R_X86_64_DTPMOD64, 16) X(R_X86_64_DTPOFF64, 17) X(R_X86_64_TPOFF64, 18)                     \
    X(R_X86_64_TLSGD, 19) X(R_X86_64_TLSLD, 20) X(R_X86_64_DTPOFF32, 21) X(R_X86_64_GOTTPOFF, 22)              \
    X(R_X86_64_TPOFF32, 23)                                                                                    \
    X(R_X86_64_PC64, 24) X(R_X86_64_GOTOFF64, 25) X(R_X86_64_IRELATIVE, 37)                                    \
    X(R_X86_64_GOTPCRELX, 41) X(R_X86_64_REX_GOTPCRELX, 42) X(R_X86_64_GNU_VTINHERIT, 250)                     \
    X(R_X86_64_GNU_VTENTRY, 251)
enum : uint32_t { X86_64_RELOCS(ELF_RELOC_ENUM) };

// ELF type -> internal type and the field at r_offset: always a whole
// field of 8, 16, 32 or 64 bits. S symbol, A addend, P place, G offset of
// the symbol's GOT slot, GOT the GOT's address, L the PLT entry.
static constexpr ElfRelocRow convertX86_64[] = {
    {R_X86_64_NONE, R_NONE, 0, 0, 0},
    {R_X86_64_64, R_ABS, 0, 64, -1},      // S + A
    {R_X86_64_PC32, R_PC, 0, 32, -1},     // S + A - P
    {R_X86_64_GOT32, R_GOT, 0, 32, -1},   // G + A
    {R_X86_64_PLT32, R_PLTPC, 0, 32, -1}, // L + A - P
    {R_X86_64_COPY, R_COPY, 0, 64, -1},
    {R_X86_64_GLOB_DAT, R_GLOBDAT, 0, 64, -1},
    {R_X86_64_JUMP_SLOT, R_JMPSLOT, 0, 64, -1},
    {R_X86_64_RELATIVE, R_LOADREL, 0, 64, -1, ElfWrite::Never}, // dynamic tables only
    {R_X86_64_GOTPCREL, R_GOTPC, 0, 32, -1}, // G + GOT + A - P
    // S + A, zero-extended and sign-extended: the reader's note marks the
    // range check; the 32S rows are told apart by that mark on output
    {R_X86_64_32, R_ABS, 0, 32, -1},
    {R_X86_64_32S, R_ABS, 0, 32, -1, ElfWrite::Never},
    {R_X86_64_16, R_ABS, 0, 16, -1},
    {R_X86_64_PC16, R_PC, 0, 16, -1},
    {R_X86_64_8, R_ABS, 0, 8, -1},
    {R_X86_64_PC8, R_PC, 0, 8, -1},
    // thread-local storage (variant II: the thread pointer is behind the
    // template): offsets in the module's block and from the thread
    // pointer; GOTTPOFF addresses a GOT slot holding the latter
    {R_X86_64_DTPOFF64, R_DTPOFF, 0, 64, -1},
    {R_X86_64_TPOFF64, R_TPOFF, 0, 64, -1},
    // general- and local-dynamic: the distance to a GOT pair (module,
    // offset) for __tls_get_addr, marked by the reader's note, where the
    // reader does not relax the code to local-exec
    {R_X86_64_TLSGD, R_GOTPC, 0, 32, -1, ElfWrite::Never},
    {R_X86_64_TLSLD, R_GOTPC, 0, 32, -1, ElfWrite::Never},
    {R_X86_64_DTPOFF32, R_DTPOFF, 0, 32, -1},
    {R_X86_64_GOTTPOFF, R_GOTPC, 0, 32, -1, ElfWrite::Never}, // marked by the reader's note
    {R_X86_64_TPOFF32, R_TPOFF, 0, 32, -1},
    {R_X86_64_PC64, R_PC, 0, 64, -1},       // S + A - P
    {R_X86_64_GOTOFF64, R_GOTOFF, 0, 64, -1}, // S + A - GOT
    {R_X86_64_IRELATIVE, R_NONE, 0, 0, 0, ElfWrite::Never}, // dynamic tables only
    // GOTPCREL that a linker may relax; applying them as GOTPCREL is valid
    {R_X86_64_GOTPCRELX, R_GOTPC, 0, 32, -1, ElfWrite::Never},
    {R_X86_64_REX_GOTPCRELX, R_GOTPC, 0, 32, -1, ElfWrite::Never},
    {R_X86_64_GNU_VTINHERIT, R_NONE, 0, 0, 0}, // markers
    {R_X86_64_GNU_VTENTRY, R_NONE, 0, 0, 0},
};
static_assert(elf_rows_ascending(convertX86_64));

static const ElfRelocTable x86_64_relocs(convertX86_64);

static int x86_64_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri) { return x86_64_relocs.take(elf_type, ri); }

// 32 is zero-extended and 32S sign-extended by the processor: their values
// are range-checked so, whatever the internal type's own rule.
// GOTTPOFF loads the thread-pointer offset from a GOT slot. A program's
// own thread-local data needs no slot: as the psABI allows, the load
// "movq x@gottpoff(%rip), %reg" becomes "movq $x@tpoff, %reg" (and
// "addq x@gottpoff(%rip), %reg" an "addq $x@tpoff, %reg"), local-exec.
static bool relax_gottpoff(GlobalVars* gv, Reloc* r, const ElfRelocSym& sym)
{
    const Section* t = sym.target;
    bool own = sym.folded || (r->flags & RELF_LOCALNAME);
    if (gv->dest_object || gv->dest_sharedobj || !own || !t || !t->data || r->offset < 3 ||
        r->offset + 4 > t->size)
        return false;
    uint8_t* op = t->data + r->offset - 3; // REX, opcode, ModRM
    if ((op[0] & 0xfb) != 0x48 || (op[2] & 0xc7) != 0x05 || (op[1] != 0x8b && op[1] != 0x03))
        return false;
    uint8_t reg = (op[2] >> 3) & 7;
    op[0] = static_cast<uint8_t>(0x48 | ((op[0] & 0x04) >> 2)); // REX.R becomes REX.B
    op[1] = op[1] == 0x8b ? 0xc7 : 0x81;
    op[2] = static_cast<uint8_t>(0xc0 | reg);
    r->rtype = R_TPOFF;
    r->addend += 4; // no longer relative to the end of the instruction
    r->flags |= RELF_SIGNED;
    return true;
}

// General- and local-dynamic code in a program (the thread-local data are
// the program's, in a static link or when the module defines them) becomes
// local-exec, in the psABI's sequences:
//   GD  data16 lea x@tlsgd(%rip),%rdi; data16 data16 rex64 call __tls_get_addr
//    -> mov %fs:0,%rax; lea x@tpoff(%rax),%rax
//   LD  lea x@tlsld(%rip),%rdi; call __tls_get_addr
//    -> data16 data16 data16 mov %fs:0,%rax
// and the DTPOFF32 offsets of the local-dynamic accesses become offsets
// from the thread pointer (where %rax now points).
static bool relax_dynamic_tls(GlobalVars* gv, Reloc* r, const ElfRelocSym& sym)
{
    const Section* t = sym.target;
    if (gv->dest_object || gv->dest_sharedobj || !t || !t->data)
        return false;
    uint8_t* c = t->data;
    uint32_t at = r->offset;
    if (sym.elf_type == R_X86_64_TLSGD) {
        static constexpr uint8_t gd[] = {0x66, 0x48, 0x8d, 0x3d};
        static constexpr uint8_t le[] = {0x64, 0x48, 0x8b, 0x04, 0x25, 0, 0, 0, 0, 0x48, 0x8d, 0x80};
        bool own = sym.folded || (r->flags & RELF_LOCALNAME);
        if ((!own && gv->dynamic) || at < 4 || at + 12 > t->size || memcmp(c + at - 4, gd, 4) ||
            c[at + 4] != 0x66 || c[at + 5] != 0x66 || c[at + 6] != 0x48 || c[at + 7] != 0xe8)
            return false;
        memcpy(c + at - 4, le, sizeof le);
        r->rtype = R_TPOFF;
        r->offset = at + 8;
        r->addend += 4;
        elf_relaxed_sequence(t, at + 8, at + 12);
    } else if (sym.elf_type == R_X86_64_TLSLD) {
        static constexpr uint8_t ld[] = {0x48, 0x8d, 0x3d};
        static constexpr uint8_t le[] = {0x66, 0x66, 0x66, 0x64, 0x48, 0x8b, 0x04, 0x25, 0, 0, 0, 0};
        if (at < 3 || at + 9 > t->size || memcmp(c + at - 3, ld, 3) || c[at + 4] != 0xe8)
            return false;
        memcpy(c + at - 3, le, sizeof le);
        elf_drop_reloc(r, sym);
        elf_relaxed_sequence(t, at + 5, at + 9);
        return true;
    } else if (sym.elf_type == R_X86_64_DTPOFF32 && t->type == ST_CODE) {
        r->rtype = R_TPOFF; // after a relaxed local-dynamic sequence
    } else {
        return false;
    }
    r->flags |= RELF_SIGNED;
    return true;
}

static void x86_64_relocnote(GlobalVars* gv, Reloc* r, const ElfRelocSym& sym)
{
    if (elf_relaxed_call(r, sym, "__tls_get_addr"))
        return;
    if (sym.elf_type == R_X86_64_TLSGD || sym.elf_type == R_X86_64_TLSLD) {
        // what is not relaxed calls __tls_get_addr with a GOT pair
        if (!relax_dynamic_tls(gv, r, sym))
            r->flags |= sym.elf_type == R_X86_64_TLSGD ? RELF_TLSGD : RELF_TLSLD;
        return;
    }
    if (sym.elf_type == R_X86_64_DTPOFF32 && relax_dynamic_tls(gv, r, sym))
        return;
    bool gottpoff = sym.elf_type == R_X86_64_GOTTPOFF;
    if (gottpoff && relax_gottpoff(gv, r, sym))
        return;
    if (sym.elf_type == R_X86_64_32)
        r->flags |= RELF_UNSIGNED;
    else if (sym.elf_type == R_X86_64_32S)
        r->flags |= RELF_SIGNED;
    else if (gottpoff)
        r->flags |= RELF_TPOFF;
}

// The writer takes a field as whole when its mask covers all its bits.
static bool whole_field(const Reloc* r, const ElfRelocRow& row)
{
    const RelocInsert* ri = r->insert;
    if (!ri || ri->next || ri->bpos != row.bpos || ri->bsiz != row.bsiz)
        return false;
    const uint64_t low = row.bsiz >= 64 ? ~uint64_t(0) : (uint64_t(1) << row.bsiz) - 1;
    return (uint64_t(ri->mask) & low) == low;
}

static uint32_t x86_64_reloc_quarn2elf(GlobalVars*, Reloc* r)
{
    const ElfRelocRow* row = x86_64_relocs.find(r, whole_field);
    if (!row)
        return 0;
    if (row->type == R_X86_64_32 && (r->flags & RELF_SIGNED))
        return R_X86_64_32S;
    if (row->type == R_X86_64_GOTPCREL && (r->flags & RELF_TPOFF))
        return R_X86_64_GOTTPOFF;
    if (row->type == R_X86_64_GOTPCREL && (r->flags & (RELF_TLSGD | RELF_TLSLD)))
        return (r->flags & RELF_TLSGD) ? R_X86_64_TLSGD : R_X86_64_TLSLD;
    return row->type;
}

static const uint32_t x86_64_machines[] = {EM_X86_64};

static int x86_64_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return elf_identify(&default_elf64x86, filename, data, length, ELFCLASS64, ELFDATA2LSB, EM_X86_64, EV_CURRENT);
}

static void x86_64_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv)
{
    elf64_parse(gv, lf, file, length, conv, x86_64_relocnote);
}

static void x86_64_readconv(GlobalVars* gv, LinkFile* lf)
{
    elf_readinput_class(gv, lf, &default_elf64x86, "x86_64_readconv", ELFCLASS64, ELFDATA2LSB, x86_64_machines, 1,
                        x86_64_parse, x86_64_reloc_elf2quarn);
}

static void x86_64_writeobject(GlobalVars* gv, FILE* f) { elf64_writeobject(gv, f, EM_X86_64, 0, x86_64_reloc_quarn2elf); }
static void x86_64_writeexec(GlobalVars* gv, FILE* f) { elf64_writeexec(gv, f, EM_X86_64, 0, x86_64_reloc_quarn2elf); }
static void x86_64_writeshared(GlobalVars* gv, FILE* f) { elf64_writeshared(gv, f, EM_X86_64, 0, x86_64_reloc_quarn2elf); }
static void x86_64_dyncreate(GlobalVars* gv) { elf64_dyncreate(gv, ".got.plt"); }

// ---------------------------------------------------------------- dynamic linking

// The linkage table of the psABI. Entry 0 pushes GOT+8 and jumps through
// GOT+16, both relative to %rip; entry n jumps through its .got.plt slot,
// which first holds the address of its "pushq", so the first call pushes
// the index of the jump-slot relocation and enters the dynamic linker.
static constexpr uint8_t plt0_code[16] = {0xff, 0x35, 0, 0, 0, 0,  // pushq GOT+8(%rip)
                                          0xff, 0x25, 0, 0, 0, 0,  // jmp *GOT+16(%rip)
                                          0x0f, 0x1f, 0x40, 0x00}; // nopl 0(%rax)
static constexpr uint8_t pltn_code[16] = {0xff, 0x25, 0, 0, 0, 0, // jmp *slot(%rip)
                                          0x68, 0, 0, 0, 0,       // pushq $index
                                          0xe9, 0, 0, 0, 0};      // jmp PLT0
// The fields are relative to the end of their instruction, 4 bytes on.
static constexpr ElfPltCode x86_64_plt0 = {plt0_code, 16, {{2, PLTF_GOTPLT_PC, 8 - 4}, {8, PLTF_GOTPLT_PC, 16 - 4}}, 2};
static constexpr ElfPltCode x86_64_pltn = {
    pltn_code, 16, {{2, PLTF_SLOT_PC, -4}, {7, PLTF_RELINDEX, 0}, {12, PLTF_PLT0_PC, -4}}, 3};
// An indirect function's entry: its slot holds the resolver's answer.
static constexpr uint8_t iplt_code[16] = {0xff, 0x25, 0, 0, 0, 0,                         // jmp *slot(%rip)
                                          0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, // nopl 0(%rax,%rax)
                                          0x66, 0x90};                                    // xchg %ax,%ax
static constexpr ElfPltCode x86_64_iplt = {iplt_code, 16, {{2, PLTF_SLOT_PC, -4}}, 1};

static const ElfDynMachine x86_64_dyn = {
    .r_abs = R_X86_64_64,
    .r_glob_dat = R_X86_64_GLOB_DAT,
    .r_jmp_slot = R_X86_64_JUMP_SLOT,
    .r_copy = R_X86_64_COPY,
    .r_relative = R_X86_64_RELATIVE,
    .plt0 = x86_64_plt0,
    .plt = x86_64_pltn,
    .pic_plt0 = x86_64_plt0,
    .pic_plt = x86_64_pltn,
    .gotplt_header = 3,
    .lazy_offset = 6,
    .plt_align = 4,
    .elf64 = true,
    .iplt = x86_64_iplt,
    .r_irelative = R_X86_64_IRELATIVE,
    .r_dtpmod = R_X86_64_DTPMOD64,
    .r_dtpoff = R_X86_64_DTPOFF64,
    .r_tpoff = R_X86_64_TPOFF64,
};

static Symbol* x86_64_dynentry(GlobalVars* gv, void* item, int kind)
{
    return elf_dynentry(gv, item, kind, &x86_64_dyn);
}

// Programs from 0x400000 on 4 KiB pages; RELA tables.
static constexpr char elf64x86_exe_layout[] = ELF_ENTRY ELF_LINUX_LAYOUT("0x400000", "0x1000", ELF_TEXT_PLT, "", "", "", "");
static constexpr char elf64x86_so_layout[] = ELF_LINUX_LAYOUT("0", "0x1000", ELF_TEXT_PLT, "", "", "", "");

// The ELF machines' sections, and the objects' property notes merged by
// the x86 rules.
static void x86_makesections(GlobalVars* gv)
{
    elf_makesections(gv);
    elf_merge_properties(gv, 8);
}

TargetFormat default_elf64x86 = {
    .name = "elf64x86",
    .exeldscript = elf64x86_exe_layout,
    .soldscript = elf64x86_so_layout,
    .headersize = elf64_headersize,
    .identify = x86_64_identify,
    .readconv = x86_64_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf64_initdynlink,
    .dynentry = x86_64_dynentry,
    .dyncreate = x86_64_dyncreate,
    .writeobject = x86_64_writeobject,
    .writeshared = x86_64_writeshared,
    .writeexec = x86_64_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .page_size = 0x1000,
    .rtab_format = RTAB_ADDEND,
    .rtab_mask = RTAB_STANDARD | RTAB_ADDEND,
    .endianness = 0,
    .addr_bits = 32,
    .flags = TFF_ORPHANS | TFF_GNUSTACK | TFF_SEGMENTS | TFF_LINKCLASS | TFF_IFUNC | TFF_LONESYMS,
    .makesections = x86_makesections,
    .tls_tp = elf_tls_tp_behind, // variant II
};
