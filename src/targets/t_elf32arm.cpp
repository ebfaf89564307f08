// 32-bit little-endian ARM ELF (elf32armle): identification, reading, the
// relocation converters in both directions, and the writers.
//
// ELF for the Arm Architecture (AAELF) allows REL and RELA tables, and the
// GNU tools write REL: the addend is stored in the instruction in its own
// encoding, which for the Thumb BL pair and MOVW/MOVT is split over several
// fields. Code is ARM or Thumb; the address of a Thumb function has bit 0
// set (the interworking bit), and a call into the other instruction set
// must be a BLX, which exists from ARMv5T on, so the linker turns BL into
// BLX and back as the target needs. Which architecture the objects are for
// comes from their build attributes (.ARM.attributes).
//
// Bit fields use quarn's little-endian numbering: bit 0 is the least
// significant bit of the byte at r_offset, so for an ARM instruction word
// (stored little-endian) bit n of the word is bit position n, and for a
// Thumb pair the first halfword holds positions 0-15, the second 16-31.
#include "elf.h"
#include "elf32arm_attrs.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

extern TargetFormat default_elf32armle;

// ARM relocation types, in the ABI's order. 13 is the old SWI24, which
// quarn still applies as such (TLS_DESC in the current ABI).
#define ARM_RELOCS(X)                                                                                           \
    X(R_ARM_NONE, 0) X(R_ARM_PC24, 1) X(R_ARM_ABS32, 2) X(R_ARM_REL32, 3) X(R_ARM_LDR_PC_G0, 4)                 \
    X(R_ARM_ABS16, 5) X(R_ARM_ABS12, 6) X(R_ARM_THM_ABS5, 7) X(R_ARM_ABS8, 8) X(R_ARM_SBREL32, 9)               \
    X(R_ARM_THM_CALL, 10) X(R_ARM_THM_PC8, 11) X(R_ARM_BREL_ADJ, 12) X(R_ARM_SWI24, 13)                         \
    X(R_ARM_THM_SWI8, 14) X(R_ARM_XPC25, 15) X(R_ARM_THM_XPC22, 16) X(R_ARM_TLS_DTPMOD32, 17)                   \
    X(R_ARM_TLS_DTPOFF32, 18) X(R_ARM_TLS_TPOFF32, 19) X(R_ARM_COPY, 20) X(R_ARM_GLOB_DAT, 21)                  \
    X(R_ARM_JUMP_SLOT, 22) X(R_ARM_RELATIVE, 23) X(R_ARM_GOTOFF32, 24) X(R_ARM_BASE_PREL, 25)                   \
    X(R_ARM_GOT_BREL, 26) X(R_ARM_PLT32, 27) X(R_ARM_CALL, 28) X(R_ARM_JUMP24, 29) X(R_ARM_THM_JUMP24, 30)      \
    X(R_ARM_BASE_ABS, 31) X(R_ARM_ALU_PCREL_7_0, 32) X(R_ARM_ALU_PCREL_15_8, 33)                                \
    X(R_ARM_ALU_PCREL_23_15, 34) X(R_ARM_LDR_SBREL_11_0_NC, 35) X(R_ARM_ALU_SBREL_19_12_NC, 36)                 \
    X(R_ARM_ALU_SBREL_27_20_CK, 37) X(R_ARM_TARGET1, 38) X(R_ARM_SBREL31, 39) X(R_ARM_V4BX, 40)                 \
    X(R_ARM_TARGET2, 41) X(R_ARM_PREL31, 42) X(R_ARM_MOVW_ABS_NC, 43) X(R_ARM_MOVT_ABS, 44)                     \
    X(R_ARM_MOVW_PREL_NC, 45) X(R_ARM_MOVT_PREL, 46) X(R_ARM_THM_MOVW_ABS_NC, 47) X(R_ARM_THM_MOVT_ABS, 48)     \
    X(R_ARM_THM_MOVW_PREL_NC, 49) X(R_ARM_THM_MOVT_PREL, 50) X(R_ARM_THM_JUMP19, 51) X(R_ARM_GOT_PREL, 96)      \
    X(R_ARM_GNU_VTENTRY, 100) X(R_ARM_GNU_VTINHERIT, 101) X(R_ARM_THM_JUMP11, 102) X(R_ARM_THM_JUMP8, 103)     \
    X(R_ARM_TLS_GD32, 104) X(R_ARM_TLS_LDM32, 105) X(R_ARM_TLS_LDO32, 106) X(R_ARM_TLS_IE32, 107)             \
    X(R_ARM_TLS_LE32, 108)
enum : uint32_t { ARM_RELOCS(ELF_RELOC_ENUM) };

constexpr int64_t NOT1 = ~int64_t(1);
constexpr int64_t NOT3 = ~int64_t(3);

// ---------------------------------------------------------------- types that patch one field

// ELF type -> internal type and the bit field its value goes into. The
// types with several fields are in convertMulti. The three ARM branch types
// patch the same 24-bit field, with ~3 so that the range check sees the
// whole displacement (+-32 MB); which of them a relocation was is kept in
// the reader's note of it (below), so that a relocatable output gives back
// the type that was read, and without a note the field is written as CALL.
static constexpr ElfRelocRow convertARM[] = {
    {R_ARM_NONE, R_NONE, 0, 0, 0},
    {R_ARM_PC24, R_PC, 0, 24, NOT3, ElfWrite::Never},
    {R_ARM_ABS32, R_ABS, 0, 32, -1},
    {R_ARM_REL32, R_PC, 0, 32, -1},
    {R_ARM_LDR_PC_G0, R_PC, 0, 12, 0x1fff},
    {R_ARM_ABS16, R_ABS, 0, 16, -1},
    {R_ARM_ABS12, R_ABS, 0, 12, 0xfff},  // LDR
    {R_ARM_THM_ABS5, R_ABS, 6, 5, 0x7c}, // LDR word offset in bits 6-10
    {R_ARM_ABS8, R_ABS, 0, 8, -1},
    {R_ARM_SBREL32, R_SD, 0, 32, -1},
    {R_ARM_THM_PC8, R_PC, 0, 8, 0x3fc},
    {R_ARM_SWI24, R_ABS, 0, 24, 0xffffff},
    {R_ARM_THM_SWI8, R_ABS, 0, 8, 0xff},
    // position-independent code: GOTOFF32 is S + A - GOT_ORG, BASE_PREL
    // (of _GLOBAL_OFFSET_TABLE_) GOT_ORG + A - P, GOT_BREL GOT(S) + A - GOT_ORG
    {R_ARM_GOTOFF32, R_GOTOFF, 0, 32, -1},
    {R_ARM_BASE_PREL, R_GOTPC, 0, 32, -1},
    {R_ARM_GOT_BREL, R_GOT, 0, 32, -1},
    {R_ARM_CALL, R_PC, 0, 24, NOT3}, // bl
    {R_ARM_JUMP24, R_PC, 0, 24, NOT3, ElfWrite::Never}, // b
    {R_ARM_ALU_PCREL_7_0, R_PC, 0, 8, 0xff},
    {R_ARM_ALU_PCREL_15_8, R_PC, 0, 8, 0xff00},
    {R_ARM_ALU_PCREL_23_15, R_PC, 0, 8, 0xff0000},
    // absolute on Linux; written back as ABS32
    {R_ARM_TARGET1, R_ABS, 0, 32, -1, ElfWrite::Never},
    {R_ARM_V4BX, R_NONE, 0, 0, 0}, // marks "bx" for ARMv4 only, nothing to patch
    // GOT-relative on Linux, as GOT_PREL: the type_info references of
    // the exception tables (.ARM.extab)
    {R_ARM_TARGET2, R_GOTPC, 0, 32, -1, ElfWrite::Never},
    {R_ARM_PREL31, R_PC, 0, 31, -1}, // exception index tables; bit 31 is kept
    {R_ARM_GOT_PREL, R_GOTPC, 0, 32, -1, ElfWrite::Never}, // GOT(S) + A - P, see armle_reloc_quarn2elf
    {R_ARM_GNU_VTENTRY, R_NONE, 0, 0, 0}, // markers
    {R_ARM_GNU_VTINHERIT, R_NONE, 0, 0, 0},
    {R_ARM_THM_JUMP11, R_PC, 0, 11, NOT1}, // b
    {R_ARM_THM_JUMP8, R_PC, 0, 8, NOT1},   // b<cond>
    // thread-local storage (variant I: the thread pointer is 8 bytes in
    // front of the template): offset in the module's block, the slot of
    // the offset from the thread pointer relative to the place (marked by
    // the note), and that offset itself
    // general- and local-dynamic: the GOT pair for __tls_get_addr,
    // relative to the place (marked by the note)
    {R_ARM_TLS_GD32, R_GOTPC, 0, 32, -1, ElfWrite::Never},
    {R_ARM_TLS_LDM32, R_GOTPC, 0, 32, -1, ElfWrite::Never},
    {R_ARM_TLS_LDO32, R_DTPOFF, 0, 32, -1},
    {R_ARM_TLS_IE32, R_GOTPC, 0, 32, -1, ElfWrite::Never},
    {R_ARM_TLS_LE32, R_TPOFF, 0, 32, -1},
};
static_assert(elf_rows_ascending(convertARM));

static const ElfRelocTable arm_relocs(convertARM);

// ---------------------------------------------------------------- types with several fields

struct Field {
    uint16_t bpos, bsiz;
    int64_t mask;
};

// How the addend of a REL relocation is stored in the instruction.
enum class Stored : uint8_t { ThumbBranch, ThumbCondBranch, ArmMov, ThumbMov };

struct MultiRow {
    uint32_t elf_type;
    uint8_t rtype;
    Stored stored;
    uint8_t nfields;
    Field f[5];
    ElfWrite write = ElfWrite::Form;
};

// Thumb BL/BLX/B.W (displacement S:I1:I2:imm10:imm11:0, +-16 MB): hw1
// bits 0-9 take imm10 (bits 21-12), hw1 bit 10 takes S with the rest of the
// value above it, so that the range check sees the whole displacement, and
// hw2 bits 0-10 take imm11 (bits 11-1). The J1/J2 bits of hw2 are
// NOT(I1 XOR S) and NOT(I2 XOR S), which no field can compute: the fix-up
// (armle_fixup) writes them with every value. Which of BL and B.W a
// relocation was is kept in the reader's note of it; without one the
// fields are written as BL.
// Thumb B<cond>.W (S:J2:J1:imm6:imm11:0, +-1 MB): hw1 bits 0-5 take imm6,
// hw1 bit 10 S and the rest, hw2 bits 13 and 11 take J1 and J2 (bits 18
// and 19), hw2 bits 0-10 imm11.
// MOVW/MOVT: imm16 is imm4:imm12 (ARM, bits 19-16 and 11-0) or
// imm4:i:imm3:imm8 (Thumb, hw1 bits 3-0 and 10, hw2 bits 14-12 and 7-0);
// MOVW takes the low and MOVT the high half of the value.
static constexpr MultiRow convertMulti[] = {
    {R_ARM_THM_CALL, R_PC, Stored::ThumbBranch, 3, {{0, 10, 0x3ff000}, {10, 1, ~int64_t(0xffffff)}, {16, 11, 0xffe}}},
    {R_ARM_THM_JUMP24, R_PC, Stored::ThumbBranch, 3, {{0, 10, 0x3ff000}, {10, 1, ~int64_t(0xffffff)}, {16, 11, 0xffe}},
     ElfWrite::Never},
    {R_ARM_MOVW_ABS_NC, R_ABS, Stored::ArmMov, 2, {{0, 12, 0xfff}, {16, 4, 0xf000}}},
    {R_ARM_MOVT_ABS, R_ABS, Stored::ArmMov, 2, {{0, 12, 0xfff0000}, {16, 4, 0xf0000000}}},
    {R_ARM_MOVW_PREL_NC, R_PC, Stored::ArmMov, 2, {{0, 12, 0xfff}, {16, 4, 0xf000}}},
    {R_ARM_MOVT_PREL, R_PC, Stored::ArmMov, 2, {{0, 12, 0xfff0000}, {16, 4, 0xf0000000}}},
    {R_ARM_THM_MOVW_ABS_NC, R_ABS, Stored::ThumbMov, 4, {{16, 8, 0xff}, {28, 3, 0x700}, {10, 1, 0x800}, {0, 4, 0xf000}}},
    {R_ARM_THM_MOVT_ABS, R_ABS, Stored::ThumbMov, 4,
     {{16, 8, 0xff0000}, {28, 3, 0x7000000}, {10, 1, 0x8000000}, {0, 4, 0xf0000000}}},
    {R_ARM_THM_MOVW_PREL_NC, R_PC, Stored::ThumbMov, 4, {{16, 8, 0xff}, {28, 3, 0x700}, {10, 1, 0x800}, {0, 4, 0xf000}}},
    {R_ARM_THM_MOVT_PREL, R_PC, Stored::ThumbMov, 4,
     {{16, 8, 0xff0000}, {28, 3, 0x7000000}, {10, 1, 0x8000000}, {0, 4, 0xf0000000}}},
    {R_ARM_THM_JUMP19, R_PC, Stored::ThumbCondBranch, 5,
     {{0, 6, 0x3f000}, {10, 1, ~int64_t(0xfffff)}, {29, 1, 0x40000}, {27, 1, 0x80000}, {16, 11, 0xffe}}},
};

static bool is_movt(uint32_t t)
{
    return t == R_ARM_MOVT_ABS || t == R_ARM_MOVT_PREL || t == R_ARM_THM_MOVT_ABS || t == R_ARM_THM_MOVT_PREL;
}

static const MultiRow* find_multi(uint32_t elf_type)
{
    for (const MultiRow& m : convertMulti)
        if (m.elf_type == elf_type)
            return &m;
    return nullptr;
}

// ---------------------------------------------------------------- the reader's notes

// A call or branch may have to switch between ARM and Thumb code, and a
// data word holding the address of a Thumb function must have bit 0 set;
// both depend on what the target is, which the fields cannot say. The
// reader notes such relocations (marking them for the fix-up) with their
// ELF type and what is known of the target.
enum class Target : uint8_t {
    Unknown, // a section or a label without a type: the same instruction set
    Arm,     // a function in ARM code
    Thumb,   // a function in Thumb code (its address has bit 0 set)
    ByName,  // a reference by name: the symbol it resolves to tells
};

struct Note {
    uint8_t elf_type;
    Target target;
    const char* name;
};

static bool armle_fixup(GlobalVars* gv, Reloc* r, uint8_t* p, int64_t* value, const FixupPlace* place);
static bool arm_reloc_stays(GlobalVars* gv, const Reloc* r, const uint8_t* field, uint64_t avail);
static const Symbol* arm_reloc_symbol(GlobalVars* gv, const Reloc* r, int64_t* addend);

// The code of a veneer. ARM veneers load the target into pc (which
// switches to Thumb code for an odd address from ARMv5T on), or on ARMv4T
// into ip for a bx. Thumb veneers are the ldr.w pc form with Thumb-2, and
// else a bx pc into ARM code that does the ldr ip / bx ip. In a shared
// object the literal is the distance to the target, which the veneer adds
// to its own pc before the bx ip (the *Pic forms).
enum class VeneerCode : uint8_t { ArmLdrPc, ArmLdrBx, ThumbLdrPc, ThumbBxPc, ArmPic, ThumbPic, ThumbBxPcPic };

// One veneer: where it is, and the target (a section and offset) it goes to.
struct Veneer {
    Section* sec;
    uint32_t offset;
    VeneerCode code;
    Section* target_sec;
    int64_t target_off; // with bit 0 set for Thumb code
    const char* target_name;
};

// A call that may need a veneer: its place, its target, the veneer it
// would get (code and literal) and has got (-1: none yet), whether one can
// be made at all (not for an absolute or undefined target), and whether it
// must go through one whatever the distance (an instruction set switch the
// instruction cannot make).
struct StubCall {
    Section* sec;
    Reloc* r;
    Section* target_sec; // null: absolute at target_off
    int64_t target_off;
    const char* target_name;
    int veneer;
    bool thumb_caller;
    bool must_switch;
    bool servable;
    VeneerCode code;
    int64_t literal;
};

// What the ARM reader keeps for the time of one link (gv->target_state).
struct ArmLinkState : TargetState {
    // Relocation records are never copied or freed, so they can be the key.
    std::unordered_map<const Reloc*, Note> notes;
    // The architecture each module's build attributes name, and the
    // attributes section of each module that has one.
    std::unordered_map<const ObjectUnit*, int> module_arch;
    std::unordered_map<const ObjectUnit*, std::pair<const uint8_t*, uint32_t>> module_attrs;
    // The architecture of the link, worked out on first use after loading.
    bool link_arch_known = false;
    int link_arch_value = 0;
    // Branch stubs (veneers): the sections that hold them, the stubs in the
    // order they were reserved, and the calls that may go through one.
    ElfStubGroups stub_groups;
    std::vector<struct Veneer> veneers;
    std::vector<struct StubCall> stub_calls;
    // The veneer of a stub section, target and code.
    std::map<std::tuple<Section*, Section*, int64_t, int>, int> veneer_index;
    ElfStubNames stub_names;
    // What a call that goes through its stub adds to its value (stub minus
    // target); calls that cannot be served are false.
    std::unordered_map<const Reloc*, int64_t> redirect;
    std::unordered_map<const Reloc*, bool> unserved;
    // In a relocatable output: the local functions by output section and
    // address (bit 0 aside), read on first use.
    bool local_funcs_known = false;
    std::map<std::pair<const LinkedSection*, int64_t>, Symbol*> local_funcs;
};

// The state of this link, made when the first ARM object is read.
static ArmLinkState* arm_state(GlobalVars* gv)
{
    if (!gv->target_state) {
        ArmLinkState* state = new (alloc(sizeof(ArmLinkState))) ArmLinkState();
        state->reloc_fixup = armle_fixup;
        state->reloc_stays = arm_reloc_stays;
        state->reloc_symbol = arm_reloc_symbol;
        gv->target_state = state;
    } else if (gv->target_state->reloc_fixup != armle_fixup) {
        ierror("arm_state(): another format keeps its own state for this link");
    }
    return static_cast<ArmLinkState*>(gv->target_state);
}

static bool is_arm_branch(uint32_t t) { return t == R_ARM_PC24 || t == R_ARM_CALL || t == R_ARM_JUMP24; }
static bool is_thumb_branch(uint32_t t) { return t == R_ARM_THM_CALL || t == R_ARM_THM_JUMP24 || t == R_ARM_THM_JUMP19; }
// ABS32, REL32 and TARGET1 store (S + A) | T.
static bool is_code_address(uint32_t t) { return t == R_ARM_ABS32 || t == R_ARM_REL32 || t == R_ARM_TARGET1; }

static const Note* note_of(GlobalVars* gv, const Reloc* r)
{
    if (!gv->target_state || gv->target_state->reloc_fixup != armle_fixup)
        return nullptr; // no ARM object was read
    const auto& notes = static_cast<ArmLinkState*>(gv->target_state)->notes;
    auto it = notes.find(r);
    return it == notes.end() ? nullptr : &it->second;
}

static void armle_note(GlobalVars* gv, Reloc* r, const ElfRelocSym& sym)
{
    const uint32_t t = sym.elf_type;
    if (t == R_ARM_TLS_IE32 || t == R_ARM_TLS_GD32 || t == R_ARM_TLS_LDM32) {
        r->flags |= t == R_ARM_TLS_IE32 ? RELF_TPOFF : t == R_ARM_TLS_GD32 ? RELF_TLSGD : RELF_TLSLD;
        return;
    }
    if (!is_arm_branch(t) && !is_thumb_branch(t) && !is_code_address(t))
        return;
    Target target = Target::Unknown;
    if (r->xrefname)
        target = Target::ByName;
    else if (sym.folded && sym.st_type == STT_FUNC)
        target = (sym.st_value & 1) ? Target::Thumb : Target::Arm;
    if (is_code_address(t) && target != Target::Thumb && target != Target::ByName)
        return; // nothing to fix in the address of ARM code or of a label
    r->flags |= RELF_FIXUP;
    arm_state(gv)->notes[r] = Note{uint8_t(t), target, r->xrefname};
}

// ---------------------------------------------------------------- ELF -> internal

static int armle_reloc_elf2quarn(uint32_t elf_type, RelocInsert* ri)
{
    // Further fields of a multi-field type; the reader copies the chain
    // before the next call.
    static RelocInsert more[4];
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
    return arm_relocs.take(elf_type, ri);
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

// Whether `r` has the one field of `row`.
static bool same_form(const Reloc* r, const ElfRelocRow& row)
{
    return !r->insert->next && same_field(r->insert, Field{row.bpos, row.bsiz, row.mask});
}

// True when the relocation still has the fields the converter gives `elf_type`.
static bool has_fields_of(const Reloc* r, uint32_t elf_type)
{
    if (const MultiRow* m = find_multi(elf_type))
        return m->rtype == r->rtype && matches_multi(r, *m);
    const ElfRelocRow* row = arm_relocs.row(elf_type);
    return row && row->rtype == r->rtype && same_form(r, *row);
}

static uint32_t armle_reloc_quarn2elf(GlobalVars* gv, Reloc* r)
{
    const RelocInsert* ri = r->insert;
    if (!ri)
        return 0;
    // Branch types that share their fields are told apart by the note.
    if (const Note* n = note_of(gv, r);
        n && (is_arm_branch(n->elf_type) || is_thumb_branch(n->elf_type)) && has_fields_of(r, n->elf_type))
        return n->elf_type;
    if (ri->next) {
        for (const MultiRow& m : convertMulti) {
            if (m.write == ElfWrite::Never || m.rtype != r->rtype || !matches_multi(r, m))
                continue;
            // A REL entry of MOVT stores the addend itself in imm16, not its
            // upper half: the writer puts the addend into the field through
            // the inserts right after this call, so in a relocatable output
            // they become those of the matching MOVW. An executable keeps
            // them: its fields are computed from them afterwards.
            if (is_movt(m.elf_type) && gv->dest_object && gv->reloctab_format != RTAB_ADDEND) {
                std::vector<RelocInsert> low;
                for (const RelocInsert* p = r->insert; p; p = p->next)
                    low.push_back(RelocInsert{nullptr, p->bpos, p->bsiz, int64_t(uint64_t(p->mask) >> 16)});
                r->insert = reloc_fields(low.data(), low.size());
            }
            return m.elf_type;
        }
        return 0;
    }
    // The PC-relative address of the GOT base is BASE_PREL of
    // _GLOBAL_OFFSET_TABLE_; of any other symbol's slot GOT_PREL.
    if (r->rtype == R_GOTPC && ri->bpos == 0 && ri->bsiz == 32 && (r->flags & RELF_TPOFF))
        return R_ARM_TLS_IE32;
    if (r->rtype == R_GOTPC && ri->bpos == 0 && ri->bsiz == 32 && (r->flags & (RELF_TLSGD | RELF_TLSLD)))
        return (r->flags & RELF_TLSGD) ? R_ARM_TLS_GD32 : R_ARM_TLS_LDM32;
    if (r->rtype == R_GOTPC && ri->bpos == 0 && ri->bsiz == 32)
        return r->xrefname && !strcmp(r->xrefname, elf_symnames[ELF_GLOBOFFSTAB]) ? R_ARM_BASE_PREL : R_ARM_GOT_PREL;
    const ElfRelocRow* row = arm_relocs.find(r, same_form);
    return row ? row->type : 0;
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
    case Stored::ThumbCondBranch: {
        const uint32_t hw1 = read16le(p), hw2 = read16le(p + 2);
        const uint64_t v = (uint64_t((hw1 >> 10) & 1) << 20) | (uint64_t((hw2 >> 11) & 1) << 19) |
                           (uint64_t((hw2 >> 13) & 1) << 18) | ((hw1 & 0x3f) << 12) | ((hw2 & 0x7ff) << 1);
        return sext(v, 21);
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
                if (!r->insert || r->offset > sec->size || sec->size - r->offset < 4)
                    continue;
                if (!r->insert->next) {
                    // A BLX stores bit 1 of its displacement in bit 24 (H).
                    const Note* n = note_of(gv, r);
                    const uint32_t w = read32le(sec->data + r->offset);
                    if (n && is_arm_branch(n->elf_type) && (w >> 25) == 0x7d)
                        r->addend += ((w >> 24) & 1) << 1;
                    continue;
                }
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

// A call or branch to a section or to a label without a type goes to the
// code that the target's mapping symbols name ($a ARM, $t Thumb code; the
// ABI's marks of what the bytes are). A relocatable output that kept a
// call into the other instruction set names the target's section, whose
// symbol cannot say that the target is Thumb code; its mapping symbols do.
static void targets_by_mapping(GlobalVars* gv, ObjectUnit* obj)
{
    using Marks = std::vector<std::pair<int64_t, Target>>;
    std::unordered_map<const Section*, Marks> marks;
    for (Symbol* s : each_objsym(obj)) {
        const char* m = s->name;
        if (s->bind != SYMB_LOCAL || s->type != SYM_RELOC || !s->relsect || m[0] != '$' ||
            (m[1] != 'a' && m[1] != 't' && m[1] != 'd') || (m[2] && m[2] != '.'))
            continue;
        const Target t = m[1] == 'a' ? Target::Arm : m[1] == 't' ? Target::Thumb : Target::Unknown;
        marks[s->relsect].push_back({s->value, t});
    }
    if (marks.empty())
        return;
    for (auto& [sec, v] : marks)
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto& notes = arm_state(gv)->notes;
    for (Section* sec : each<Section>(obj->sections)) {
        for (Reloc* r : each<Reloc>(sec->relocs)) {
            auto n = notes.find(r);
            if (n == notes.end() || n->second.target != Target::Unknown)
                continue;
            const bool thumb = is_thumb_branch(n->second.elf_type);
            if (!thumb && !is_arm_branch(n->second.elf_type))
                continue;
            auto m = marks.find(r->relocsect.ptr);
            if (m == marks.end())
                continue;
            const int64_t at = r->addend + (thumb ? 4 : 8);
            auto it = std::upper_bound(m->second.begin(), m->second.end(), at,
                                       [](int64_t a, const auto& e) { return a < e.first; });
            if (it != m->second.begin())
                n->second.target = std::prev(it)->second;
        }
    }
}

// ---------------------------------------------------------------- architecture

// Tag_CPU_arch values of the build attributes that decide what quarn can do.
constexpr int ARCH_UNKNOWN = -1;
constexpr int ARCH_V5T = 3;     // BLX exists from here on
constexpr int ARCH_V6T2 = 8;    // Thumb-2: BL reaches +-16 MB
constexpr int ARCH_V6K = 9;     // no Thumb-2

static bool uleb(const uint8_t*& p, const uint8_t* end, uint32_t* v)
{
    *v = 0;
    for (int shift = 0; p < end && shift < 35; shift += 7) {
        const uint8_t b = *p++;
        *v |= uint32_t(b & 0x7f) << shift;
        if (!(b & 0x80))
            return true;
    }
    return false;
}

static void skip_string(const uint8_t*& p, const uint8_t* end)
{
    while (p < end && *p)
        p++;
    if (p < end)
        p++;
}

// Tag_CPU_arch of the "aeabi" file attributes in `d` (`n` bytes of an
// .ARM.attributes section), or ARCH_UNKNOWN.
static int attributes_arch(const uint8_t* d, uint64_t n)
{
    if (n < 1 || d[0] != 'A')
        return ARCH_UNKNOWN;
    uint64_t pos = 1;
    while (n - pos >= 4) {
        const uint32_t len = read32le(d + pos);
        if (len < 4 || len > n - pos)
            return ARCH_UNKNOWN;
        const uint8_t* p = d + pos + 4;
        const uint8_t* end = d + pos + len;
        const uint8_t* vendor = p;
        while (p < end && *p)
            p++;
        if (p == end)
            return ARCH_UNKNOWN;
        const bool aeabi = p - vendor == 5 && !memcmp(vendor, "aeabi", 5);
        p++;
        while (aeabi && end - p >= 5) {
            const uint8_t tag = *p;
            const uint32_t size = read32le(p + 1);
            if (size < 5 || size > uint64_t(end - p))
                return ARCH_UNKNOWN;
            const uint8_t* a = p + 5;
            const uint8_t* aend = p + size;
            while (tag == 1 && a < aend) { // Tag_File: its attributes
                uint32_t attr, v;
                if (!uleb(a, aend, &attr))
                    return ARCH_UNKNOWN;
                if (attr == 4 || attr == 5 || attr == 67 || (attr > 32 && (attr & 1))) {
                    skip_string(a, aend);
                } else {
                    if (!uleb(a, aend, &v))
                        return ARCH_UNKNOWN;
                    if (attr == 6)
                        return int(v);
                    if (attr == 32) // Tag_compatibility: a number, then a string
                        skip_string(a, aend);
                }
            }
            p = aend;
        }
        pos += len;
    }
    return ARCH_UNKNOWN;
}

// The build attributes section of the ELF32 object at `file`: false when
// it has none (or its header points outside the file).
static bool attributes_section(const uint8_t* file, unsigned long length, const uint8_t** data, uint32_t* size)
{
    uint32_t shentsize, shnum;
    const uint8_t* shdrs = elf32_shdrtable(file, length, false, &shentsize, &shnum);
    if (!shdrs)
        return false;
    for (uint32_t i = 0; i < shnum; i++) {
        const uint8_t* h = shdrs + uint64_t(i) * shentsize;
        if (read32le(h + 4) != SHT_ARM_ATTRIBUTES)
            continue;
        const uint32_t off = read32le(h + 16);
        *size = read32le(h + 20);
        if (off > length || *size > length - off)
            return false;
        *data = file + off;
        return true;
    }
    return false;
}

// The newest architecture any linked module names, or ARCH_UNKNOWN.
static int link_arch(GlobalVars* gv)
{
    ArmLinkState* state = arm_state(gv);
    if (!state->link_arch_known) {
        state->link_arch_known = true;
        state->link_arch_value = ARCH_UNKNOWN;
        for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
            if (auto it = state->module_arch.find(obj); it != state->module_arch.end())
                state->link_arch_value = std::max(state->link_arch_value, it->second);
    }
    return state->link_arch_value;
}

static bool has_thumb2(int arch) { return arch == ARCH_V6T2 || arch > ARCH_V6K; }

// ---------------------------------------------------------------- the fix-up

// Whether the target of a noted relocation is ARM code, Thumb code, or
// not known (the instruction is left as it is).
static Target target_of(GlobalVars* gv, const Reloc* r, const Note& n)
{
    if (n.target != Target::ByName)
        return n.target;
    // A reference by name that was resolved still names its symbol; one
    // that became relative to an output section is looked up again.
    const Symbol* sym = r->xrefname ? r->relocsect.symbol : find_any_symbol(gv, nullptr, n.name);
    if (!sym || sym->info != SYMI_FUNC || (sym->type != SYM_RELOC && sym->type != SYM_ABS))
        return Target::Unknown;
    return (sym->value & 1) ? Target::Thumb : Target::Arm;
}

static bool veneer_needed(const FixupPlace* place, const char* why)
{
    error(135, place->objname, place->secname, place->offset, place->target, why);
    return false;
}

static const char* no_blx_reason(GlobalVars* gv)
{
    return link_arch(gv) == ARCH_UNKNOWN ? "BLX needs ARMv5T or later, and no linked object names its architecture"
                                         : "BLX needs ARMv5T or later, and the linked objects are for an earlier one";
}

// J1 = NOT(I1 XOR S) and J2 = NOT(I2 XOR S) of a Thumb BL/BLX/B.W.
static void put_thumb_j_bits(uint8_t* p, int64_t v)
{
    const uint32_t s = (v >> 24) & 1, i1 = (v >> 23) & 1, i2 = (v >> 22) & 1;
    uint32_t hw2 = read16le(p + 2) & ~0x2800u;
    hw2 |= (!(i1 ^ s) << 13) | (!(i2 ^ s) << 11);
    write16le(p + 2, uint16_t(hw2));
}

// Whether BLX may be made: for a final value, when the linked objects name
// ARMv5T or later. A relocation that stays in a relocatable output relative
// to a section gets the instruction its target needs unless they name an
// earlier architecture: neither the section symbol nor the addend can keep
// the target's bit 0, so the instruction must tell the next link which
// code the target is.
static bool blx_allowed(GlobalVars* gv, const FixupPlace* place)
{
    const int arch = link_arch(gv);
    return place->final ? arch >= ARCH_V5T : arch == ARCH_UNKNOWN || arch >= ARCH_V5T;
}

// ARM BL/BLX (CALL, and PC24 on an unconditional BL) and B/BL<cond>.
static bool fix_arm_branch(GlobalVars* gv, const Note& n, Target t, uint8_t* p, const int64_t* value,
                           const FixupPlace* place)
{
    if (place->avail < 4)
        return true; // the fields ended the section; the engine reports that
    uint32_t w = read32le(p);
    const bool is_blx = (w >> 25) == 0x7d;
    const bool is_bl = (w >> 24) == 0xeb; // unconditional
    if (!is_blx && !is_bl) {
        // B, BL<cond>: they cannot switch
        if (t == Target::Thumb && place->final)
            return veneer_needed(place, "a B or conditional BL cannot switch to Thumb code");
        return true;
    }
    if (n.elf_type == R_ARM_JUMP24 && t == Target::Thumb)
        return place->final ? veneer_needed(place, "a B or conditional BL cannot switch to Thumb code") : true;
    const bool want_blx = t == Target::Thumb || (t == Target::Unknown && is_blx);
    if (want_blx) {
        if (!is_blx && !blx_allowed(gv, place))
            return place->final ? veneer_needed(place, no_blx_reason(gv)) : true;
        // BLX: condition 1111, H (bit 24) = bit 1 of the displacement
        w = 0xfa000000 | (uint32_t((*value >> 1) & 1) << 24) | (w & 0xffffff);
    } else {
        w = 0xeb000000 | (w & 0xffffff);
    }
    write32le(p, w);
    return true;
}

// Thumb BL/BLX (THM_CALL), B.W (THM_JUMP24) and B<cond>.W (THM_JUMP19).
static bool fix_thumb_branch(GlobalVars* gv, Reloc* r, const Note& n, Target t, uint8_t* p, int64_t* value,
                             const FixupPlace* place)
{
    if (place->avail < 4)
        return true;
    if (n.elf_type != R_ARM_THM_CALL) {
        if (t == Target::Arm && place->final)
            return veneer_needed(place, "a B.W or B<cond>.W cannot switch to ARM code");
        return true;
    }
    uint32_t hw2 = read16le(p + 2);
    const bool is_blx = !(hw2 & 0x1000);
    const bool want_blx = t == Target::Arm || (t == Target::Unknown && is_blx);
    if (want_blx) {
        if (!is_blx && !blx_allowed(gv, place))
            return place->final ? veneer_needed(place, no_blx_reason(gv)) : true;
        // BLX goes to the word-aligned address below PC + displacement.
        if (place->final)
            *value = (*value + 2) & ~int64_t(3);
        hw2 &= ~0x1000u;
    } else {
        hw2 |= 0x1000;
    }
    write16le(p + 2, uint16_t(hw2));
    // Without Thumb-2, BL and BLX are the old pair of +-4 MB.
    if (place->final && !has_thumb2(link_arch(gv)) && (*value < -0x400000 || *value >= 0x400000)) {
        error(25, place->objname, place->secname, place->offset, 23, reloc_name(r->rtype), place->target,
              static_cast<unsigned long long>(r->addend), static_cast<unsigned long long>(*value));
        return false;
    }
    return true;
}

// In a relocatable output, a call into the other instruction set that the
// instruction cannot switch (a B or B.W, or a BL where the objects are for
// ARMv4T, which has no BLX) stays for the final link, which gives it a
// veneer.
static bool arm_reloc_stays(GlobalVars* gv, const Reloc* r, const uint8_t* field, uint64_t avail)
{
    const Note* n = note_of(gv, r);
    if (!n || avail < 4)
        return false;
    const bool thumb = is_thumb_branch(n->elf_type);
    if (!thumb && !is_arm_branch(n->elf_type))
        return false;
    const Target t = target_of(gv, r, *n);
    if (t == Target::Unknown || (t == Target::Thumb) == thumb)
        return false;
    bool jump = n->elf_type != R_ARM_THM_CALL && n->elf_type != R_ARM_CALL && n->elf_type != R_ARM_PC24;
    if (!thumb) {
        const uint32_t w = read32le(field);
        if ((w >> 25) == 0x7d)
            return false; // BLX
        jump |= (w >> 24) != 0xeb; // B, or conditional
    }
    const int arch = link_arch(gv);
    return jump || (arch != ARCH_UNKNOWN && arch < ARCH_V5T);
}

// A call or branch that a relocatable output keeps relative to a section
// is written against the local function it goes to, as the assembler
// writes it: the section's symbol cannot say that the target is Thumb
// code, and other linkers take it for ARM code (quarn reads the mapping
// symbols). The addend becomes the distance from that function.
static Symbol* local_function_of(GlobalVars* gv, const Reloc* r, int64_t* addend)
{
    const Note* n = note_of(gv, r);
    if (!n || r->xrefname || !r->relocsect.lnk)
        return nullptr;
    const bool thumb = is_thumb_branch(n->elf_type);
    if (!thumb && !is_arm_branch(n->elf_type))
        return nullptr;
    ArmLinkState* st = arm_state(gv);
    if (!st->local_funcs_known) {
        st->local_funcs_known = true;
        for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
            for (Symbol* s : each_objsym(obj))
                if (s->bind == SYMB_LOCAL && s->type == SYM_RELOC && s->info == SYMI_FUNC && s->relsect &&
                    s->relsect->lnksec)
                    st->local_funcs.try_emplace({s->relsect->lnksec, s->value & NOT1}, s);
    }
    const LinkedSection* T = r->relocsect.lnk;
    const int64_t at = int64_t(T->base) + *addend + (thumb ? 4 : 8);
    auto it = st->local_funcs.find({T, at & NOT1});
    if (it == st->local_funcs.end())
        return nullptr;
    Symbol* sym = it->second;
    const Target t = target_of(gv, r, *n);
    if (t != Target::Unknown && (t == Target::Thumb) != bool(sym->value & 1))
        return nullptr;
    *addend = int64_t(T->base) + *addend - (sym->value & NOT1);
    return sym;
}

static const Symbol* arm_reloc_symbol(GlobalVars* gv, const Reloc* r, int64_t* addend)
{
    return local_function_of(gv, r, addend);
}

// The local functions that calls of a relocatable output name are written
// whatever -x, -X or -s discard, as GNU ld writes them.
static void keep_named_functions(GlobalVars* gv)
{
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        for (Reloc* r : each<Reloc>(ls->relocs)) {
            int64_t addend = r->addend;
            if (Symbol* sym = local_function_of(gv, r, &addend))
                sym->flags |= SYMF_PROTECTED;
        }
}

static bool armle_fixup(GlobalVars* gv, Reloc* r, uint8_t* p, int64_t* value, const FixupPlace* place)
{
    const Note* n = note_of(gv, r);
    if (!n)
        return true;
    if (!place) {
        // any value written into the fields
        if (n->elf_type == R_ARM_THM_CALL || n->elf_type == R_ARM_THM_JUMP24)
            put_thumb_j_bits(p, *value);
        return true;
    }
    // A relocation that a relocatable output keeps by name leaves the
    // choice to the next link, which sees the symbol.
    if (!place->final && r->xrefname)
        return true;
    Target t = target_of(gv, r, *n);
    if (place->final) {
        // a call through its veneer, which is of the caller's instruction set
        const ArmLinkState* st = static_cast<const ArmLinkState*>(gv->target_state);
        if (st->unserved.count(r))
            return false;
        if (auto it = st->redirect.find(r); it != st->redirect.end()) {
            *value += it->second;
            t = is_thumb_branch(n->elf_type) ? Target::Thumb : Target::Arm;
        }
    }
    if (is_arm_branch(n->elf_type))
        return fix_arm_branch(gv, *n, t, p, value, place);
    if (is_thumb_branch(n->elf_type))
        return fix_thumb_branch(gv, r, *n, t, p, value, place);
    // (S + A) | T: the value has S's bit 0 set, so only an odd addend
    // makes it even.
    if (place->final && t == Target::Thumb && !(*value & 1))
        *value -= 1;
    return true;
}

// ---------------------------------------------------------------- veneers

// A call that cannot reach its target, or that switches between ARM and
// Thumb code where the instruction cannot (no BLX before ARMv5T, and never
// for B), goes through a veneer in the stub section of its group of
// calling sections (ElfStubGroups: groups that span less than the shortest
// reach of their calls, Thumb code's on ARMv4T 4 MB), one per target and
// group. Once the output is laid out the groups are made, and the calls
// that must switch or are out of reach get their veneers; the layout is
// made again with them (sizestubs), until no call needs more. Once placed
// for good the calls that need their veneer go there.

// What each kind of veneer is: its size, whether it is entered in Thumb
// code, its name in the map, and its mapping symbols (as the ARM ELF ABI has
// them mark what the bytes are for disassemblers and debuggers: ARM code
// $a, Thumb code $t, data $d, one where each kind starts).
struct VeneerForm {
    uint8_t size;
    bool thumb;
    const char* kind;
    uint8_t nmarks;
    struct {
        uint8_t at;
        const char* name;
    } marks[3];
};
static constexpr VeneerForm veneer_forms[] = {
    /* ArmLdrPc     */ {8, false, "arm ldr pc", 2, {{0, "$a"}, {4, "$d"}}},
    /* ArmLdrBx     */ {12, false, "arm ldr/bx", 2, {{0, "$a"}, {8, "$d"}}},
    /* ThumbLdrPc   */ {8, true, "thumb ldr.w pc", 2, {{0, "$t"}, {4, "$d"}}},
    /* ThumbBxPc    */ {16, true, "thumb bx pc", 3, {{0, "$t"}, {4, "$a"}, {12, "$d"}}},
    /* ArmPic       */ {16, false, "arm pic", 2, {{0, "$a"}, {12, "$d"}}},
    /* ThumbPic     */ {12, true, "thumb pic", 2, {{0, "$t"}, {8, "$d"}}},
    /* ThumbBxPcPic */ {20, true, "thumb bx pc pic", 3, {{0, "$t"}, {4, "$a"}, {16, "$d"}}},
};

static uint32_t veneer_size(VeneerCode c) { return veneer_forms[int(c)].size; }

// The veneer at address `at` to `target`.
static void write_veneer(uint8_t* p, VeneerCode c, uint32_t at, uint32_t target)
{
    switch (c) {
    case VeneerCode::ArmLdrPc:
        write32le(p, 0xe51ff004); // ldr pc, [pc, #-4]
        write32le(p + 4, target);
        break;
    case VeneerCode::ArmLdrBx:
        write32le(p, 0xe59fc000);     // ldr ip, [pc]
        write32le(p + 4, 0xe12fff1c); // bx ip
        write32le(p + 8, target);
        break;
    case VeneerCode::ThumbLdrPc:
        write16le(p, 0xf8df); // ldr.w pc, [pc]
        write16le(p + 2, 0xf000);
        write32le(p + 4, target);
        break;
    case VeneerCode::ThumbBxPc:
        write16le(p, 0x4778);          // bx pc
        write16le(p + 2, 0x46c0);      // nop
        write32le(p + 4, 0xe59fc000);  // ldr ip, [pc]
        write32le(p + 8, 0xe12fff1c);  // bx ip
        write32le(p + 12, target);
        break;
    case VeneerCode::ArmPic:
        write32le(p, 0xe59fc004);             // ldr ip, [pc, #4]
        write32le(p + 4, 0xe08fc00c);         // add ip, pc, ip (pc: at + 12)
        write32le(p + 8, 0xe12fff1c);         // bx ip
        write32le(p + 12, target - (at + 12)); // .word target - (at + 12)
        break;
    case VeneerCode::ThumbPic:
        write16le(p, 0xf8df); // ldr.w ip, [pc, #4]
        write16le(p + 2, 0xc004);
        write16le(p + 4, 0x44fc);            // add ip, pc (pc: at + 8)
        write16le(p + 6, 0x4760);            // bx ip
        write32le(p + 8, target - (at + 8)); // .word target - (at + 8)
        break;
    case VeneerCode::ThumbBxPcPic:
        write16le(p, 0x4778);                  // bx pc
        write16le(p + 2, 0x46c0);              // nop
        write32le(p + 4, 0xe59fc004);          // ldr ip, [pc, #4]
        write32le(p + 8, 0xe08fc00c);          // add ip, pc, ip (pc: at + 16)
        write32le(p + 12, 0xe12fff1c);         // bx ip
        write32le(p + 16, target - (at + 16)); // .word target - (at + 16)
        break;
    }
}

// The mapping symbols of a veneer, and a local function symbol named as
// GNU ld names its veneers: __target_from_arm and __target_from_thumb for
// those that only switch into ARMv4T ARM code and out of it,
// __target_veneer for the others.
static void mark_veneer(GlobalVars* gv, const Veneer& v)
{
    const VeneerForm& f = veneer_forms[int(v.code)];
    const bool bx_pc = v.code == VeneerCode::ThumbBxPc || v.code == VeneerCode::ThumbBxPcPic;
    const char* kind = v.code == VeneerCode::ArmLdrBx      ? "_from_arm"
                       : bx_pc && !(v.target_off & 1) ? "_from_thumb"
                                                       : "_veneer";
    const std::string name = std::string("__") + v.target_name + kind;
    addlocsymbol(gv, v.sec, allocstring(name.c_str()), nullptr, int64_t(v.offset) + (f.thumb ? 1 : 0), SYM_RELOC, 0,
                 SYMI_FUNC, f.size);
    for (int i = 0; i < f.nmarks; i++)
        addlocsymbol(gv, v.sec, f.marks[i].name, nullptr, int64_t(v.offset) + f.marks[i].at, SYM_RELOC, 0,
                     SYMI_NOTYPE, 0);
}

// The reach of a call's displacement, measured from its PC.
static int64_t call_reach(GlobalVars* gv, bool thumb)
{
    return !thumb ? 0x2000000 : has_thumb2(link_arch(gv)) ? 0x1000000 : 0x400000;
}
static bool call_reaches(GlobalVars* gv, bool thumb, int64_t disp)
{
    const int64_t reach = call_reach(gv, thumb);
    return disp >= -reach && disp < reach;
}

// Where a call goes, as the engine computes its value (S + A plus the
// PC's lead: 8 in ARM, 4 in Thumb code): a section and offset, or an
// absolute address (null section); a call to another module's function
// goes to its entry of the linkage table. False for targets no veneer
// concerns (a shared object's own definition).
static bool call_target(GlobalVars* gv, const Reloc* r, int64_t lead, Section** sec, int64_t* off)
{
    if (!r->xrefname) {
        *sec = r->relocsect.ptr;
        *off = r->addend + lead;
        return *sec != nullptr;
    }
    const Symbol* sym = r->relocsect.symbol;
    if (!sym)
        return false;
    if (sym->type == SYM_ABS) {
        *sec = nullptr;
        *off = sym->value + r->addend + lead;
        return true;
    }
    if (sym->type != SYM_RELOC || !sym->relsect)
        return false;
    if (sym->relsect == gv->dummysec)
        return false; // a weak reference nothing defines: the engine's case
    const ObjectUnit* obj = sym->relsect->obj;
    if (obj && obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ)
        return false;
    *sec = sym->relsect;
    *off = sym->value + r->addend + lead;
    return true;
}

// Gives a call its veneer: the one of its group for its target, made on
// first use. False for a call in a section the first layout did not place.
static bool give_veneer(GlobalVars* gv, ArmLinkState* st, StubCall& c)
{
    Section* vsec = st->stub_groups.section(gv, c.sec, 2);
    if (!vsec)
        return false;
    auto [it, fresh] =
        st->veneer_index.try_emplace({vsec, c.target_sec, c.literal, int(c.code)}, int(st->veneers.size()));
    if (fresh)
        st->veneers.push_back({vsec, st->stub_groups.reserve(vsec, veneer_size(c.code)), c.code, c.target_sec,
                               c.literal, st->stub_names.find(c.target_sec, c.target_off, c.target_name)});
    c.veneer = it->second;
    return true;
}

// One call at `r` in `sec` that may need a veneer: noted with the veneer it
// would get.
static void note_call(GlobalVars* gv, ArmLinkState* st, Section* sec, Reloc* r, const Note& n)
{
    const bool thumb = n.elf_type == R_ARM_THM_CALL || n.elf_type == R_ARM_THM_JUMP24;
    if (!thumb && !is_arm_branch(n.elf_type))
        return;
    if (!sec->data || r->offset > sec->size || sec->size - r->offset < 4)
        return;
    bool jump = n.elf_type == R_ARM_JUMP24 || n.elf_type == R_ARM_THM_JUMP24;
    if (!thumb) {
        const uint32_t w = read32le(sec->data + r->offset);
        if ((w >> 28) != 0xe && (w >> 25) != 0x7d)
            return; // conditional: no veneers
        jump |= (w >> 24) == 0xea;
    }
    Section* tsec;
    int64_t toff;
    if (!call_target(gv, r, thumb ? 4 : 8, &tsec, &toff))
        return;
    const Target t = target_of(gv, r, n);
    const bool to_thumb = t == Target::Thumb || (t == Target::Unknown && thumb);
    const bool blx = link_arch(gv) >= ARCH_V5T;
    const bool must_switch = to_thumb != thumb && (jump || !blx);
    const char* name = r->xrefname ? elf_stub_target_name(gv, r->relocsect.symbol, r->xrefname)
                       : tsec          ? tsec->name
                                       : "";
    if (!tsec) {
        st->stub_calls.push_back({sec, r, nullptr, toff, name, -1, thumb, must_switch, false, VeneerCode::ArmLdrPc, 0});
        return;
    }
    const bool pic = gv->dest_sharedobj != 0;
    const bool thumb2 = has_thumb2(link_arch(gv));
    VeneerCode code;
    if (thumb)
        code = thumb2 ? (pic ? VeneerCode::ThumbPic : VeneerCode::ThumbLdrPc)
                      : (pic ? VeneerCode::ThumbBxPcPic : VeneerCode::ThumbBxPc);
    else
        code = pic ? VeneerCode::ArmPic : to_thumb && !blx ? VeneerCode::ArmLdrBx : VeneerCode::ArmLdrPc;
    const int64_t literal = to_thumb ? (toff | 1) : (toff & ~int64_t(1));
    st->stub_calls.push_back({sec, r, tsec, toff, name, -1, thumb, must_switch, true, code, literal});
}

// Before joining: the calls that may need veneers.
static void arm_makesections(GlobalVars* gv)
{
    elf_makesections(gv);
    if (!gv->target_state || gv->target_state->reloc_fixup != armle_fixup)
        return; // no ARM object was read
    ArmLinkState* st = arm_state(gv);
    elf_each_code_reloc(gv, [&](Section* sec, Reloc* r) {
        if (const Note* n = note_of(gv, r))
            note_call(gv, st, sec, r, *n);
    });
}

static int64_t pc_of(const StubCall& c) { return int64_t(c.sec->va) + c.r->offset + (c.thumb_caller ? 4 : 8); }
static int64_t dest_of(const StubCall& c)
{
    return c.target_sec ? int64_t(c.target_sec->va) + c.target_off : c.target_off;
}
static bool reaches_target(GlobalVars* gv, const StubCall& c)
{
    return call_reaches(gv, c.thumb_caller, (dest_of(c) & ~int64_t(1)) - pc_of(c));
}

// Laid out: on the first layout the groups of calling sections; veneers
// for the calls that must switch or are out of reach and have none.
static bool arm_sizestubs(GlobalVars* gv, bool reserve)
{
    if (!gv->target_state || gv->target_state->reloc_fixup != armle_fixup)
        return false;
    ArmLinkState* st = arm_state(gv);
    if (!st->stub_groups.split_done()) {
        std::vector<std::pair<Section*, int64_t>> callers;
        for (const StubCall& c : st->stub_calls)
            if (c.servable)
                callers.emplace_back(c.sec, call_reach(gv, c.thumb_caller));
        st->stub_groups.split(gv, callers);
    }
    bool more = false;
    for (StubCall& c : st->stub_calls) {
        if (c.veneer >= 0 || !c.servable || !c.sec->lnksec || !c.target_sec->lnksec ||
            (!c.must_switch && reaches_target(gv, c)))
            continue;
        if (!reserve) {
            more = true;
            break;
        }
        more |= give_veneer(gv, st, c);
    }
    return more;
}

// Placed for good: which calls go through their veneer, and the veneers'
// code, mapping symbols and lines in the map.
static void arm_placestubs(GlobalVars* gv)
{
    if (!gv->target_state || gv->target_state->reloc_fixup != armle_fixup)
        return;
    ArmLinkState* st = arm_state(gv);
    for (const StubCall& c : st->stub_calls) {
        if (!c.sec->lnksec || (c.target_sec && !c.target_sec->lnksec))
            continue;
        if (!c.must_switch && reaches_target(gv, c))
            continue;
        if (!c.servable) {
            const bool abs = c.r->xrefname && c.r->relocsect.symbol && c.r->relocsect.symbol->type == SYM_ABS;
            error(177, getobjname(c.sec->obj), c.sec->name, unsigned(c.r->offset), c.target_name,
                  abs ? "absolute" : "undefined");
            st->unserved[c.r] = true;
            continue;
        }
        if (c.veneer < 0)
            continue; // the layouts did not settle (message 190): the range is the engine's to report
        const Veneer& v = st->veneers[size_t(c.veneer)];
        const int64_t at = int64_t(v.sec->va) + v.offset;
        if (!v.sec->lnksec || !call_reaches(gv, c.thumb_caller, at - pc_of(c))) {
            error(176, getobjname(c.sec->obj), c.sec->name, unsigned(c.r->offset), c.target_name,
                  static_cast<unsigned long long>(at));
            st->unserved[c.r] = true;
            continue;
        }
        st->redirect[c.r] = at - dest_of(c);
    }
    FILE* map = gv->map_file;
    bool listed = false;
    for (Veneer& v : st->veneers) {
        if (!v.sec->lnksec || !v.target_sec->lnksec)
            continue;
        const uint32_t target = uint32_t(int64_t(v.target_sec->va) + v.target_off);
        write_veneer(v.sec->data + v.offset, v.code, uint32_t(v.sec->va + v.offset), target);
        mark_veneer(gv, v);
        if (!map)
            continue;
        if (!listed)
            fprintf(map, "\nBranch stubs:\n");
        listed = true;
        fprintf(map, "  %08lx %s to %s = %08lx\n", static_cast<unsigned long>(v.sec->va + v.offset),
                veneer_forms[int(v.code)].kind, v.target_name, static_cast<unsigned long>(target));
    }
}

// True when the ELF32 object at `file` has a relocation section with
// explicit addends. Damaged headers answer false; the reader reports them.
static bool has_rela_sections(const uint8_t* file, unsigned long length)
{
    uint32_t shentsize, shnum;
    const uint8_t* shdrs = elf32_shdrtable(file, length, false, &shentsize, &shnum);
    if (!shdrs)
        return false;
    for (uint32_t i = 0; i < shnum; i++)
        if (read32le(shdrs + uint64_t(i) * shentsize + 4) == SHT_RELA)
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

static void armle_parse(GlobalVars* gv, LinkFile* lf, uint8_t* file, unsigned long length, elf2quarn conv)
{
    node* const before[3] = {gv->selobjects.last(), gv->libobjects.last(), gv->sharedobjects.last()};
    const bool rela = has_rela_sections(file, length);
    ArmLinkState* state = arm_state(gv);
    elf32_parse(gv, lf, file, length, conv, armle_note);
    ObjectUnit* obj = newest_module(gv, before);
    if (!obj)
        return;
    if (!rela)
        fix_rel_addends(gv, obj);
    targets_by_mapping(gv, obj);
    const uint8_t* attrs;
    uint32_t attrs_size;
    if (attributes_section(file, length, &attrs, &attrs_size)) {
        state->module_attrs[obj] = {attrs, attrs_size};
        if (int arch = attributes_arch(attrs, attrs_size); arch != ARCH_UNKNOWN)
            state->module_arch[obj] = arch;
    }
    state->link_arch_known = false;
}

// The output's build attributes: those of the linked modules merged, in
// the module order of the link, as one section of a module of its own
// (the script places it like any other; GNU ld's default layout has it
// behind .comment).
static void arm_mergesections(GlobalVars* gv)
{
    if (!gv->target_state || gv->target_state->reloc_fixup != armle_fixup)
        return;
    ArmLinkState* st = arm_state(gv);
    std::vector<ArmAttrInput> inputs;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        if (auto it = st->module_attrs.find(obj); it != st->module_attrs.end())
            inputs.push_back({getobjname(obj), it->second.first, it->second.second});
    std::vector<uint8_t> merged = arm_merge_attributes(inputs);
    if (merged.empty())
        return;
    uint8_t* data = static_cast<uint8_t*>(alloc(merged.size()));
    memcpy(data, merged.data(), merged.size());
    ObjectUnit* obj = art_objunit(gv, "build attributes", data, merged.size());
    obj->flags |= OUF_LINKED;
    addtail(&gv->selobjects, &obj->n);
    add_section(obj, ".ARM.attributes", data, merged.size(), ST_DATA, 0, SP_READ, 0, false);
}

// ---------------------------------------------------------------- reading and writing

static int armle_identify(GlobalVars*, const char* filename, uint8_t* data, unsigned long length, bool)
{
    return elf_identify(&default_elf32armle, filename, data, length, ELFCLASS32, ELFDATA2LSB, EM_ARM, EV_CURRENT);
}

static void armle_readconv(GlobalVars* gv, LinkFile* lf)
{
    static const uint32_t machines[] = {EM_ARM};
    elf32_readinput(gv, lf, &default_elf32armle, "armle_readconv", ELFDATA2LSB, machines, 1, armle_parse,
                    armle_reloc_elf2quarn);
}

static void armle_writeobject(GlobalVars* gv, FILE* f)
{
    keep_named_functions(gv);
    elf32_writeobject(gv, f, EM_ARM, 0, armle_reloc_quarn2elf);
}
static void armle_writeexec(GlobalVars* gv, FILE* f) { elf32_writeexec(gv, f, EM_ARM, 0, armle_reloc_quarn2elf); }
static void armle_writeshared(GlobalVars* gv, FILE* f) { elf32_writeshared(gv, f, EM_ARM, 0, armle_reloc_quarn2elf); }
static void armle_dyncreate(GlobalVars* gv) { elf32_dyncreate(gv, ".got.plt"); }

// ---------------------------------------------------------------- dynamic linking

// The PLT of the ARM ELF ABI (ARM code, also in a shared object as it is
// PC-relative): entry 0 pushes lr, points lr at GOT[2] and jumps through
// it; entry n puts the address of its slot into ip in three additions and
// jumps through the slot, which first points at entry 0.
static void arm_write_plt(uint8_t* p, int32_t index, const ElfPltAddrs& a, bool)
{
    if (index < 0) {
        static const uint32_t plt0[4] = {
            0xe52de004, // str lr, [sp, #-4]!
            0xe59fe004, // ldr lr, [pc, #4]
            0xe08fe00e, // add lr, pc, lr
            0xe5bef008, // ldr pc, [lr, #8]!
        };
        for (int i = 0; i < 4; i++)
            write32le(p + 4 * i, plt0[i]);
        write32le(p + 16, static_cast<uint32_t>(a.gotplt - (a.entry + 16))); // .got.plt - .
        return;
    }
    uint32_t off = static_cast<uint32_t>(a.slot - (a.entry + 8));
    write32le(p, 0xe28fc600 | ((off >> 20) & 0xff));    // add ip, pc, #0xNN00000
    write32le(p + 4, 0xe28cca00 | ((off >> 12) & 0xff)); // add ip, ip, #0xNN000
    write32le(p + 8, 0xe5bcf000 | (off & 0xfff));        // ldr pc, [ip, #0xNNN]!
}

static const ElfDynMachine arm_dyn = {
    .r_abs = R_ARM_ABS32,
    .r_glob_dat = R_ARM_GLOB_DAT,
    .r_jmp_slot = R_ARM_JUMP_SLOT,
    .r_copy = R_ARM_COPY,
    .r_relative = R_ARM_RELATIVE,
    .plt0 = {nullptr, 20, {}, 0},
    .plt = {nullptr, 12, {}, 0},
    .pic_plt0 = {nullptr, 20, {}, 0},
    .pic_plt = {nullptr, 12, {}, 0},
    .gotplt_header = 3,
    .lazy_offset = 0,
    .plt_align = 2,
    .write_plt = arm_write_plt,
    .lazy_plt0 = true,
    .branches_via_plt = true,
    .r_dtpmod = R_ARM_TLS_DTPMOD32,
    .r_dtpoff = R_ARM_TLS_DTPOFF32,
    .r_tpoff = R_ARM_TLS_TPOFF32,
};

static Symbol* armle_dynentry(GlobalVars* gv, void* item, int kind) { return elf_dynentry(gv, item, kind, &arm_dyn); }

// Variant I: the thread pointer is the start of the 8-byte thread control
// block in front of the program's block.
static uint64_t armle_tls_tp(uint64_t start, uint64_t, uint64_t align)
{
    return elf_tls_tp_in_front(start, align, 8, 0);
}

// Programs from 0x10000 on 4 KiB pages; the unwinding tables .ARM.extab
// and .ARM.exidx among the read-only data, the latter between
// __exidx_start and __exidx_end and in a PT_ARM_EXIDX segment.
#define ARM_RODATA                                                                                              \
    "  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) }\n"                                  \
    "  PROVIDE(__exidx_start = .);\n"                                                                           \
    "  .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) }\n"                                  \
    "  PROVIDE(__exidx_end = .);\n"
static constexpr char elf32armle_exe_layout[] = ELF_ENTRY ELF_LINUX_LAYOUT("0x10000", "0x1000", ELF_TEXT_PLT, ARM_RODATA, "", "", "");
static constexpr char elf32armle_so_layout[] = ELF_LINUX_LAYOUT("0", "0x1000", ELF_TEXT_PLT, ARM_RODATA, "", "", "");

TargetFormat default_elf32armle = {
    .name = "elf32armle",
    .exeldscript = elf32armle_exe_layout,
    .soldscript = elf32armle_so_layout,
    .headersize = elf32_headersize,
    .identify = armle_identify,
    .readconv = armle_readconv,
    .targetlink = elf_targetlink,
    .lnksym = elf_lnksym,
    .setlnksym = elf_setlnksym,
    .initdynlink = elf32_initdynlink,
    .dynentry = armle_dynentry,
    .dyncreate = armle_dyncreate,
    .writeobject = armle_writeobject,
    .writeshared = armle_writeshared,
    .writeexec = armle_writeexec,
    .bssname = ".bss",
    .sbssname = ".sbss",
    .page_size = 0x1000,
    .baseoff = 0x1000,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD | RTAB_ADDEND,
    .endianness = 0,
    .addr_bits = 32,
    .flags = TFF_ORPHANS | TFF_GNUSTACK | TFF_SEGMENTS | TFF_LINKCLASS | TFF_LONESYMS,
    .makesections = arm_makesections,
    .tls_tp = armle_tls_tp,
    .sizestubs = arm_sizestubs,
    .placestubs = arm_placestubs,
    .mergesections = arm_mergesections,
};
