// 32-bit little-endian ARM ELF (elf32armle): identification, reading, the
// relocation converters in both directions, and the writers.
//
// Bit fields use quarn's little-endian numbering: bit 0 is the least
// significant bit of the byte at r_offset, so for an ARM instruction word
// (stored little-endian) bit n of the word is bit position n, and for a
// Thumb pair the first halfword holds positions 0-15, the second 16-31.
#include "elf.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstring>
#include <iterator>

extern TargetFormat default_elf32armle;

constexpr int16_t UNK = ELF_RELOC_UNKNOWN;
constexpr int64_t NOT1 = ~int64_t(1);
constexpr int64_t NOT3 = ~int64_t(3);

// ---------------------------------------------------------------- fields of one ELF type

// A relocation that patches one bit field.
struct ConvRow {
    int16_t rtype; // internal type, R_NONE (nothing to patch) or UNK
    int16_t bpos, bsiz;
    int64_t mask;
};

// The three ARM branch types patch the same 24-bit field; each keeps its
// own mask so that a relocatable output gives back the type that was read.
// With ~3 (CALL) the range check sees the whole displacement (+-32 MB);
// with 0xfffffffc (JUMP24) it misses only a displacement between +32 and
// +64 MB; 0x3fffffc (the deprecated PC24) wraps silently.
static constexpr ConvRow convertARM[] = {
    /*  0 NONE          */ {R_NONE, 0, 0, 0},
    /*  1 PC24          */ {R_PC, 0, 24, 0x3fffffc},
    /*  2 ABS32         */ {R_ABS, 0, 32, -1},
    /*  3 REL32         */ {R_PC, 0, 32, -1},
    /*  4 LDR_PC_G0     */ {R_PC, 0, 12, 0x1fff},
    /*  5 ABS16         */ {R_ABS, 0, 16, -1},
    /*  6 ABS12 (LDR)   */ {R_ABS, 0, 12, 0xfff},
    /*  7 THM_ABS5 (LDR word offset in bits 6-10) */ {R_ABS, 6, 5, 0x7c},
    /*  8 ABS8          */ {R_ABS, 0, 8, -1},
    /*  9 SBREL32       */ {R_SD, 0, 32, -1},
    /* 10 THM_CALL: two fields, see convertMulti */ {UNK, 0, 0, 0},
    /* 11 THM_PC8       */ {R_PC, 0, 8, 0x3fc},
    /* 12 BREL_ADJ      */ {UNK, 0, 0, 0},
    /* 13 SWI24         */ {R_ABS, 0, 24, 0xffffff},
    /* 14 THM_SWI8      */ {R_ABS, 0, 8, 0xff},
    /* 15 XPC25         */ {UNK, 0, 0, 0},
    /* 16 THM_XPC22     */ {UNK, 0, 0, 0},
    /* 17-27 TLS, dynamic and GOT types */
    {UNK, 0, 0, 0}, {UNK, 0, 0, 0}, {UNK, 0, 0, 0}, {UNK, 0, 0, 0}, {UNK, 0, 0, 0}, {UNK, 0, 0, 0},
    {UNK, 0, 0, 0}, {UNK, 0, 0, 0}, {UNK, 0, 0, 0}, {UNK, 0, 0, 0}, {UNK, 0, 0, 0},
    /* 28 CALL (bl)     */ {R_PC, 0, 24, NOT3},
    /* 29 JUMP24 (b)    */ {R_PC, 0, 24, 0xfffffffc},
    /* 30 THM_JUMP24: two fields, see convertMulti */ {UNK, 0, 0, 0},
    /* 31 BASE_ABS      */ {UNK, 0, 0, 0},
    /* 32 ALU_PCREL_7_0   */ {R_PC, 0, 8, 0xff},
    /* 33 ALU_PCREL_15_8  */ {R_PC, 0, 8, 0xff00},
    /* 34 ALU_PCREL_23_15 */ {R_PC, 0, 8, 0xff0000},
    /* 35-37 SBREL ALU/LDR */ {UNK, 0, 0, 0}, {UNK, 0, 0, 0}, {UNK, 0, 0, 0},
    /* 38 TARGET1: absolute on Linux; written back as ABS32 */ {R_ABS, 0, 32, -1},
    /* 39 SBREL31       */ {UNK, 0, 0, 0},
    /* 40 V4BX: marks "bx" for ARMv4 only, nothing to patch */ {R_NONE, 0, 0, 0},
    /* 41 TARGET2       */ {UNK, 0, 0, 0},
    /* 42 PREL31 (exception index tables; bit 31 is kept) */ {R_PC, 0, 31, -1},
};

// Types 100 and up that quarn knows.
static constexpr struct {
    uint32_t elf_type;
    ConvRow row;
} convertHigh[] = {
    {100, {R_NONE, 0, 0, 0}},   // GNU_VTENTRY: marker
    {101, {R_NONE, 0, 0, 0}},   // GNU_VTINHERIT: marker
    {102, {R_PC, 0, 11, NOT1}}, // THM_JUMP11 (b)
    {103, {R_PC, 0, 8, NOT1}},  // THM_JUMP8 (b<cond>)
};

// ---------------------------------------------------------------- relocations with several fields

struct Field {
    uint16_t bpos, bsiz;
    int64_t mask;
};

// How the addend of a REL relocation is stored in the instruction.
enum class Stored : uint8_t { ThumbBranch, ArmMov, ThumbMov };

struct MultiRow {
    uint32_t elf_type;
    uint8_t rtype;
    Stored stored;
    uint8_t nfields;
    Field f[4];
};

// Thumb BL/B.W: hw1 bits 0-10 take displacement bits 22-12, hw2 bits 0-10
// take bits 11-1 (the J1/J2 bits of hw2 stay 1, which covers +-4 MB).
// MOVW/MOVT: imm16 is imm4:imm12 (ARM, bits 19-16 and 11-0) or
// imm4:i:imm3:imm8 (Thumb, hw1 bits 3-0 and 10, hw2 bits 14-12 and 7-0);
// MOVW takes the low and MOVT the high half of the value.
static constexpr MultiRow convertMulti[] = {
    {10, R_PC, Stored::ThumbBranch, 2, {{0, 11, 0x7ff000}, {16, 11, 0xffe}}},
    // the B.W field is that of BL; ~0xfff lets the range check see the whole value
    {30, R_PC, Stored::ThumbBranch, 2, {{0, 11, ~int64_t(0xfff)}, {16, 11, 0xffe}}},
    {43, R_ABS, Stored::ArmMov, 2, {{0, 12, 0xfff}, {16, 4, 0xf000}}},
    {44, R_ABS, Stored::ArmMov, 2, {{0, 12, 0xfff0000}, {16, 4, 0xf0000000}}},
    {45, R_PC, Stored::ArmMov, 2, {{0, 12, 0xfff}, {16, 4, 0xf000}}},
    {46, R_PC, Stored::ArmMov, 2, {{0, 12, 0xfff0000}, {16, 4, 0xf0000000}}},
    {47, R_ABS, Stored::ThumbMov, 4, {{16, 8, 0xff}, {28, 3, 0x700}, {10, 1, 0x800}, {0, 4, 0xf000}}},
    {48, R_ABS, Stored::ThumbMov, 4, {{16, 8, 0xff0000}, {28, 3, 0x7000000}, {10, 1, 0x8000000}, {0, 4, 0xf0000000}}},
    {49, R_PC, Stored::ThumbMov, 4, {{16, 8, 0xff}, {28, 3, 0x700}, {10, 1, 0x800}, {0, 4, 0xf000}}},
    {50, R_PC, Stored::ThumbMov, 4, {{16, 8, 0xff0000}, {28, 3, 0x7000000}, {10, 1, 0x8000000}, {0, 4, 0xf0000000}}},
};

static bool is_movt(uint32_t elf_type) { return elf_type == 44 || elf_type == 46 || elf_type == 48 || elf_type == 50; }

static const MultiRow* find_multi(uint32_t elf_type)
{
    for (const MultiRow& m : convertMulti)
        if (m.elf_type == elf_type)
            return &m;
    return nullptr;
}

// ---------------------------------------------------------------- ELF -> internal

static int armle_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri)
{
    // Further fields of a multi-field type; the reader copies the chain
    // before the next call.
    static RelocInsert more[3];
    if (const MultiRow* m = find_multi(elf_type)) {
        *ri = RelocInsert{nullptr, m->f[0].bpos, m->f[0].bsiz, m->f[0].mask};
        RelocInsert* prev = ri;
        for (int i = 1; i < m->nfields; i++) {
            more[i - 1] = RelocInsert{nullptr, m->f[i].bpos, m->f[i].bsiz, m->f[i].mask};
            prev->next = &more[i - 1];
            prev = &more[i - 1];
        }
        return m->rtype;
    }
    ConvRow row{UNK, 0, 0, 0};
    if (elf_type < std::size(convertARM))
        row = convertARM[elf_type];
    else
        for (const auto& h : convertHigh)
            if (h.elf_type == elf_type)
                row = h.row;
    if (row.rtype == UNK || row.rtype == R_NONE)
        return row.rtype;
    ri->bpos = row.bpos;
    ri->bsiz = row.bsiz;
    ri->mask = row.mask;
    return row.rtype;
}

// ---------------------------------------------------------------- internal -> ELF

static bool same_field(const RelocInsert* ri, const Field& f)
{
    if (ri->bpos != f.bpos || ri->bsiz != f.bsiz)
        return false;
    if (ri->mask == f.mask)
        return true;
    // a whole 32-bit field may come with its mask written as 32 bits
    return f.mask == -1 && f.bpos == 0 && f.bsiz == 32 && uint32_t(ri->mask) == 0xffffffff;
}

// True when the insert chain of `r` has exactly the fields of `m`, in any order.
static bool matches_multi(const Reloc* r, const MultiRow& m)
{
    int n = 0;
    for (const RelocInsert* ri = r->insert; ri; ri = ri->next) {
        if (++n > m.nfields)
            return false;
        bool found = false;
        for (int i = 0; i < m.nfields && !found; i++)
            found = same_field(ri, m.f[i]);
        if (!found)
            return false;
    }
    return n == m.nfields;
}

static uint32_t armle_reloc_quarn2elf(Reloc* r)
{
    RelocInsert* ri = r->insert;
    if (!ri)
        return 0;
    if (ri->next) {
        for (const MultiRow& m : convertMulti) {
            if (m.rtype != r->rtype || !matches_multi(r, m))
                continue;
            // A REL entry of MOVT stores the addend itself in imm16, not its
            // upper half: the writer puts the addend into the field through
            // the inserts right after this call, so in a relocatable output
            // they become those of the matching MOVW. An executable keeps
            // them: its fields are computed from them afterwards.
            if (is_movt(m.elf_type) && gvars.dest_object && gvars.reloctab_format != RTAB_ADDEND)
                for (RelocInsert* p = r->insert; p; p = p->next)
                    p->mask = int64_t(uint64_t(p->mask) >> 16);
            return m.elf_type;
        }
        return 0;
    }
    for (uint32_t t = 0; t < std::size(convertARM); t++) {
        const ConvRow& row = convertARM[t];
        if (row.rtype == r->rtype && row.rtype != R_NONE && row.rtype != UNK && t != 38 &&
            same_field(ri, Field{uint16_t(row.bpos), uint16_t(row.bsiz), row.mask}))
            return t;
    }
    for (const auto& h : convertHigh)
        if (h.row.rtype == r->rtype && h.row.rtype != R_NONE &&
            same_field(ri, Field{uint16_t(h.row.bpos), uint16_t(h.row.bsiz), h.row.mask}))
            return h.elf_type;
    return 0;
}

// ---------------------------------------------------------------- REL addends of multi-field types

static int64_t sext(uint64_t v, int bits) { return int64_t(v << (64 - bits)) >> (64 - bits); }

// The addend a REL relocation of a multi-field type stores in its
// instruction, decoded as the ARM ELF ABI defines it.
static int64_t stored_addend(Stored how, const uint8_t* p)
{
    switch (how) {
    case Stored::ThumbBranch: {
        const uint32_t hw1 = read16le(p), hw2 = read16le(p + 2);
        const uint32_t s = (hw1 >> 10) & 1;
        const uint32_t i1 = !(((hw2 >> 13) & 1) ^ s), i2 = !(((hw2 >> 11) & 1) ^ s);
        const uint64_t v = (uint64_t(s) << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3ff) << 12) | ((hw2 & 0x7ff) << 1);
        return sext(v, 25);
    }
    case Stored::ArmMov: {
        const uint32_t w = read32le(p);
        return sext(((w >> 4) & 0xf000) | (w & 0xfff), 16);
    }
    case Stored::ThumbMov: {
        const uint32_t hw1 = read16le(p), hw2 = read16le(p + 2);
        const uint32_t imm16 = ((hw1 & 0xf) << 12) | (((hw1 >> 10) & 1) << 11) | (((hw2 >> 12) & 7) << 8) | (hw2 & 0xff);
        return sext(imm16, 16);
    }
    }
    return 0;
}

// What the reader takes as the addend of a multi-field REL relocation: the
// fields read as unsigned pieces at their mask positions, the sum
// sign-extended from the highest bit they cover. That is what the Thumb
// branch pair and MOVW store; MOVT stores the addend itself, unshifted, in
// imm16 (and a Thumb branch beyond +-4 MB has J1/J2 bits that the pieces
// do not see).
static int64_t addend_as_pieces(GlobalVars* gv, const Reloc* r, uint8_t* p)
{
    int64_t sum = 0;
    int top = 0;
    for (const RelocInsert* ri = r->insert; ri; ri = ri->next) {
        sum += readsection(gv, R_SD, p, ri->bpos, ri->bsiz, ri->mask); // R_SD reads unsigned
        top = std::max(top, lshiftcnt(uint64_t(ri->mask)) + ri->bsiz - 1);
    }
    return top < 63 ? sign_extend(sum, top + 1) : sum;
}

// Replaces the part of the addend that the reader took from the fields by
// the value the instruction stores, and keeps the rest (the value of a
// symbol the reader folded into it).
static void fix_rel_addends(GlobalVars* gv, ObjectUnit* obj)
{
    for (Section* sec : each<Section>(obj->sections)) {
        if (!sec->data)
            continue;
        for (list* l : {&sec->relocs, &sec->xrefs}) {
            for (Reloc* r : each<Reloc>(*l)) {
                if (!r->insert || !r->insert->next || r->offset > sec->size || sec->size - r->offset < 4)
                    continue;
                for (const MultiRow& m : convertMulti) {
                    if (m.rtype != r->rtype || !matches_multi(r, m))
                        continue;
                    uint8_t* p = sec->data + r->offset;
                    r->addend += stored_addend(m.stored, p) - addend_as_pieces(gv, r, p);
                    break;
                }
            }
        }
    }
}

// True when the ELF32 object at `file` has a relocation section with
// explicit addends. Damaged headers answer false; the reader reports them.
static bool has_rela_sections(const uint8_t* file, unsigned long length)
{
    if (length < ELF32_EHDR_SIZE)
        return false;
    const uint32_t shoff = read32le(file + 32);
    const uint32_t shentsize = read16le(file + 46), shnum = read16le(file + 48);
    if (shentsize < ELF32_SHDR_SIZE || shoff > length || (length - shoff) / shentsize < shnum)
        return false;
    for (uint32_t i = 0; i < shnum; i++)
        if (read32le(file + shoff + i * shentsize + 4) == SHT_RELA)
            return true;
    return false;
}

static ObjectUnit* newest_module(GlobalVars* gv, node* const before[3])
{
    list* lists[3] = {&gv->selobjects, &gv->libobjects, &gv->sharedobjects};
    for (int i = 0; i < 3; i++)
        if (lists[i]->last() != before[i])
            return reinterpret_cast<ObjectUnit*>(lists[i]->last());
    return nullptr;
}

static void armle_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length)
{
    node* const before[3] = {gv->selobjects.last(), gv->libobjects.last(), gv->sharedobjects.last()};
    const bool rela = has_rela_sections(file, length);
    elf32_parse(gv, lf, file, length, armle_reloc_elf2quarn);
    if (ObjectUnit* obj = newest_module(gv, before); obj && !rela)
        fix_rel_addends(gv, obj);
}

// ---------------------------------------------------------------- reading and writing

static int armle_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return elf_identify(&default_elf32armle, filename, data, length, ELFCLASS32, ELFDATA2LSB, EM_ARM, EV_CURRENT);
}

static void armle_readconv(GlobalVars* gv, LinkFile* lf)
{
    if (lf->type == ID_LIBARCH) {
        ArchiveInfo ai;
        if (!ar_init(&ai, lf->data, lf->length, lf->pathname))
            ierror("armle_readconv(): archive %s corrupted since last access", lf->pathname);
        while (ar_extract(&ai)) {
            lf->objname = allocstring(ai.name);
            elf_check_ar_type(&default_elf32armle, lf->filename, ai.data, ai.size, ELFCLASS32, ELFDATA2LSB,
                              EV_CURRENT, 1, int(EM_ARM));
            armle_parse(gv, lf, ai.data, ai.size);
        }
    } else {
        lf->objname = lf->filename;
        armle_parse(gv, lf, lf->data, lf->length);
    }
}

static void armle_writeobject(GlobalVars* gv, FILE* f) { elf32_writeobject(gv, f, EM_ARM, 0, armle_reloc_quarn2elf); }
static void armle_writeexec(GlobalVars* gv, FILE* f) { elf32_writeexec(gv, f, EM_ARM, 0, armle_reloc_quarn2elf); }
// Shared objects need the dynamic sections, which quarn does not make yet.
static void armle_writeshared(GlobalVars*, FILE*) { error(129); }
static void armle_dyncreate(GlobalVars* gv) { elf32_dyncreate(gv, ".plt"); }

TargetFormat default_elf32armle = {
    "elf32armle", nullptr, nullptr,
    elf32_headersize, armle_identify, armle_readconv, nullptr, elf_targetlink,
    nullptr, elf_lnksym, elf_setlnksym, elf32_initdynlink, nullptr, armle_dyncreate,
    armle_writeobject, armle_writeshared, armle_writeexec,
    ".bss", ".sbss", 0x1000, 0x1000, 0, 0, 1, 3, 0, 32, TFF_SEGMENTS,
};
