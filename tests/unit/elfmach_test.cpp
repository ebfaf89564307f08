// The relocation converters of the ELF machine back-ends: every ELF type a
// converter takes comes back as the same type, the bit fields patch the
// instruction fields the machine's ABI defines (checked on real instruction
// encodings), unknown types are told apart from markers, and the PowerPC
// offset normalisation puts 14-bit and SDA21 fields back at the word.
#include "engine/linker.h"
#include "targets/elf.h"
#include "targets/elf32arm_attrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>

// The converters are static operations of their format files: compile each
// back-end inside a namespace of its own to reach them. Everything the
// files include is included above, so only their own definitions land in
// the namespaces (the records they define are copies, not the real table).
namespace ppc {
#include "targets/t_elf32ppcbe.cpp"
}
namespace m68k {
#include "targets/t_elf32m68k.cpp"
}
namespace i386 {
#include "targets/t_elf32i386.cpp"
}
namespace arm {
#include "targets/t_elf32arm.cpp"
}
namespace x86_64 {
#include "targets/t_elf64x86.cpp"
}

namespace {

using Elf2Quarn = int (*)(uint32_t, RelocInsert*);
using Quarn2Elf = uint32_t (*)(GlobalVars*, Reloc*);

struct Machine {
    const char* name;
    Elf2Quarn in;
    Quarn2Elf out;
    bool big_endian;
    // ELF types that are written back as another type with the same effect
    std::map<uint32_t, uint32_t> aliases;
    // types of dynamic tables that a static relocation table cannot carry
    std::set<uint32_t> read_only;
};

const Machine machines[] = {
    {"ppc", ppc::ppc32_reloc_elf2quarn, ppc::ppc32_reloc_quarn2elf, true,
     // the branch-prediction variants of the 14-bit branches; the TLS
     // types of GOT slots and pairs are told apart by the reader's note
     {{8, 7}, {9, 7}, {12, 11}, {13, 11}, {79, 14}, {80, 15}, {81, 16}, {82, 17}, {83, 14}, {84, 15},
      {85, 16}, {86, 17}, {87, 14}, {88, 15}, {89, 16}, {90, 17}},
     {}},
    {"m68k", m68k::m68k_reloc_elf2quarn, m68k::m68k_reloc_quarn2elf, true,
     // the TLS types that use GOT slots are told apart by the reader's note
     {{25, 10}, {26, 11}, {28, 10}, {29, 11}, {34, 10}, {35, 11}},
     {}},
    {"i386", i386::i386_reloc_elf2quarn, i386::i386_reloc_quarn2elf, false,
     // GOT32X is a relaxable GOT32; TLS_IE and TLS_GOTIE are told apart by
     // the reader's note
     {{43, 3}, {15, 1}, {16, 3}},
     {8, 18, 19}}, // RELATIVE; TLS_GD and TLS_LDM, which only relaxed code has
    {"arm", arm::armle_reloc_elf2quarn, arm::armle_reloc_quarn2elf, false,
     // TARGET1 is absolute on Linux and TARGET2 GOT-relative (GOT_PREL);
     // the branch types that share their fields with another are told
     // apart by the reader's note only (see
     // ElfMachArm.TheReadersNoteKeepsTheBranchType)
     // and TLS_GD32, TLS_LDM32, TLS_IE32 are told apart by the note too
     {{38, 2}, {41, 96}, {104, 96}, {105, 96}, {107, 96}, {1, 28}, {29, 28}, {30, 10}},
     // BASE_PREL is only written for _GLOBAL_OFFSET_TABLE_ (see
     // ElfMachArm.BasePrelNamesTheGotAndGotPrelItsSlot)
     {25}},
    {"x86_64", x86_64::x86_64_reloc_elf2quarn, x86_64::x86_64_reloc_quarn2elf, false,
     // 32S is told apart by the reader's note (see
     // ElfMachX86_64.ThirtyTwoBitFieldsKeepTheirExtensionAndCallsArePcRelative);
     // the relaxable GOTPCRELX are GOTPCREL, and GOTTPOFF is told apart
     // by the reader's note too
     {{11, 10}, {22, 9}, {41, 9}, {42, 9}},
     // RELATIVE; general- and local-dynamic TLS, which only relaxed code has
     {8, 19, 20}},
};

GlobalVars* fresh(bool big_endian)
{
    memset(&gvars, 0, sizeof gvars);
    gvars.endianness = big_endian ? 1 : 0;
    gvars.max_errors = 999999;
    return &gvars;
}

// A relocation as the reader builds it: the converter's chain copied into
// records of the relocation's own.
Reloc* make_reloc(int rtype, const RelocInsert& first, uint32_t offset, const char* xrefname = nullptr)
{
    Reloc* r = newrec<Reloc>();
    r->xrefname = xrefname;
    r->offset = offset;
    r->rtype = static_cast<uint8_t>(rtype);
    for (const RelocInsert* ri = &first; ri; ri = ri->next)
        addreloc(nullptr, r, ri->bpos, ri->bsiz, ri->mask);
    return r;
}

// The relocation the reader makes of `elf_type` against an undefined
// symbol, or null when the converter does not take the type.
Reloc* read_type(const Machine& m, uint32_t elf_type, uint32_t offset)
{
    RelocInsert ins{};
    int rtype = m.in(elf_type, &ins);
    if (rtype <= R_NONE)
        return nullptr;
    return make_reloc(rtype, ins, offset, "sym");
}

TEST(ElfMachConverters, EveryTypeReadComesBackAsTheSameTypeAtTheSameOffset)
{
    for (const Machine& m : machines) {
        fresh(m.big_endian);
        int taken = 0;
        for (uint32_t t = 0; t < 256; t++) {
            Reloc* r = read_type(m, t, 0x100);
            if (!r || m.read_only.count(t))
                continue;
            taken++;
            auto alias = m.aliases.find(t);
            uint32_t expected = alias == m.aliases.end() ? t : alias->second;
            EXPECT_EQ(m.out(&gvars, r), expected) << m.name << " ELF type " << t;
            EXPECT_EQ(r->offset, 0x100u) << m.name << " ELF type " << t << " moved";
        }
        EXPECT_GT(taken, 10) << m.name;
    }
}

TEST(ElfMachConverters, UnknownTypesAreToldApartFromMarkersThatNeedNoPatching)
{
    struct Case {
        const Machine& m;
        uint32_t elf_type;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {machines[0], 0, R_NONE, "R_PPC_NONE"},
        {machines[0], 110, R_NONE, "R_PPC_EMB_MRKREF only keeps a section"},
        {machines[0], 253, R_NONE, "R_PPC_GNU_VTINHERIT"},
        {machines[0], 67, R_NONE, "R_PPC_TLS marks the add of the thread pointer"},
        {machines[0], 68, ELF_RELOC_UNKNOWN, "R_PPC_DTPMOD32"},
        {machines[0], 101, ELF_RELOC_UNKNOWN, "R_PPC_EMB_NADDR32 patches a field quarn cannot compute"},
        {machines[0], 255, ELF_RELOC_UNKNOWN, "beyond every table"},
        {machines[1], 0, R_NONE, "R_68K_NONE"},
        {machines[1], 23, R_NONE, "R_68K_GNU_VTINHERIT"},
        {machines[1], 27, ELF_RELOC_UNKNOWN, "R_68K_TLS_GD8"},
        {machines[2], 0, R_NONE, "R_386_NONE"},
        {machines[2], 251, R_NONE, "R_386_GNU_VTENTRY"},
        {machines[2], 24, ELF_RELOC_UNKNOWN, "R_386_TLS_GD_32"},
        {machines[2], 11, ELF_RELOC_UNKNOWN, "R_386_32PLT"},
        {machines[3], 0, R_NONE, "R_ARM_NONE in unwind tables"},
        {machines[3], 40, R_NONE, "R_ARM_V4BX marks bx for ARMv4"},
        {machines[3], 31, ELF_RELOC_UNKNOWN, "R_ARM_BASE_ABS"},
        {machines[3], 90, ELF_RELOC_UNKNOWN, "R_ARM_TLS_GOTDESC"},
        {machines[3], 52, ELF_RELOC_UNKNOWN, "R_ARM_THM_JUMP6"},
    };
    for (const Case& c : cases) {
        RelocInsert ins{};
        EXPECT_EQ(c.m.in(c.elf_type, &ins), c.expected) << c.m.name << ": " << c.what;
    }
}

// What the ABI computes decides the internal type: the linkage-table calls
// stay PC-relative (as absolute types they would become addresses once the
// call is direct), and the m68k GOT types are the table's PC-relative
// address (GOT32, as _GLOBAL_OFFSET_TABLE_@GOTPC) and an entry's offset
// (GOT32O, as foo@GOT).
TEST(ElfMachConverters, InternalTypesComputeWhatTheAbiDefines)
{
    struct Case {
        const Machine& m;
        uint32_t elf_type;
        int rtype;
    };
    const Case cases[] = {
        {machines[2], 4, R_PLTPC},   {machines[1], 13, R_PLTPC}, {machines[1], 14, R_PLTPC},
        {machines[1], 15, R_PLTPC},  {machines[0], 18, R_PLTPC}, {machines[1], 7, R_GOTPC},
        {machines[1], 10, R_GOT},    {machines[1], 12, R_GOT},   {machines[2], 10, R_GOTPC},
        {machines[2], 3, R_GOT},     {machines[2], 9, R_GOTOFF}, {machines[0], 37, R_PC},
    };
    for (const Case& c : cases) {
        RelocInsert ins{};
        EXPECT_EQ(c.m.in(c.elf_type, &ins), c.rtype) << c.m.name << " type " << c.elf_type;
    }
}

// ------------------------------------------------------------ fields on real instructions

struct FieldCase {
    const char* what;
    const Machine& m;
    uint32_t elf_type;
    uint32_t at;                 // r_offset within the instruction
    std::vector<uint8_t> before; // the instruction as the assembler left it
    int64_t value;               // the value the relocation computes
    std::vector<uint8_t> after;  // the instruction the machine needs
};

TEST(ElfMachFields, ValuesLandInTheInstructionFieldsOfTheAbi)
{
    const Machine& PPC = machines[0];
    const Machine& M68K = machines[1];
    const Machine& I386 = machines[2];
    const Machine& ARM = machines[3];
    const FieldCase cases[] = {
        // PowerPC
        {"bl +0x1234 keeps opcode and LK", PPC, 10, 0, {0x48, 0x00, 0x00, 0x01}, 0x1234, {0x48, 0x00, 0x12, 0x35}},
        {"bl -8", PPC, 10, 0, {0x48, 0x00, 0x00, 0x01}, -8, {0x4b, 0xff, 0xff, 0xf9}},
        {"addis @ha of 0x12348000 carries", PPC, 6, 2, {0x3d, 0x20, 0x00, 0x00}, 0x12348000, {0x3d, 0x20, 0x12, 0x35}},
        {"addi @l of 0x12348000", PPC, 4, 2, {0x39, 0x29, 0x00, 0x00}, 0x12348000, {0x39, 0x29, 0x80, 0x00}},
        {"beq +0x40 (REL14) keeps BO/BI and the hint bits", PPC, 11, 0, {0x41, 0x82, 0x00, 0x00}, 0x40,
         {0x41, 0x82, 0x00, 0x40}},
        {"beqa (ADDR14) to 0x1000", PPC, 7, 0, {0x41, 0x82, 0x00, 0x02}, 0x1000, {0x41, 0x82, 0x10, 0x02}},
        {"addis @ha of a PC-relative -0x9000 (REL16_HA)", PPC, 252, 2, {0x3f, 0xde, 0x00, 0x00}, -0x9000,
         {0x3f, 0xde, 0xff, 0xff}},
        {"lwz r9,sym@sdarel(r13) with -4", PPC, 32, 2, {0x81, 0x2d, 0x00, 0x00}, -4, {0x81, 0x2d, 0xff, 0xfc}},
        {"ADDR30 (S+A-P)>>2 keeps the low bits", PPC, 37, 0, {0x00, 0x00, 0x00, 0x03}, 0x100, {0x00, 0x00, 0x01, 0x03}},
        // m68k
        {"jsr abs.l", M68K, 1, 0, {0x00, 0x00, 0x00, 0x00}, 0x80001234, {0x80, 0x00, 0x12, 0x34}},
        {"bsr.w -2 (PC16)", M68K, 5, 0, {0x00, 0x00}, -2, {0xff, 0xfe}},
        {"bsr.l via PLT32 is PC-relative", M68K, 13, 0, {0x00, 0x00, 0x00, 0x00}, -6, {0xff, 0xff, 0xff, 0xfa}},
        // i386
        {"call rel32", I386, 2, 0, {0xfc, 0xff, 0xff, 0xff}, 0x1000, {0x00, 0x10, 0x00, 0x00}},
        {"call foo@PLT", I386, 4, 0, {0xfc, 0xff, 0xff, 0xff}, -0x20, {0xe0, 0xff, 0xff, 0xff}},
        // ARM (words and halfwords little-endian)
        {"bl (CALL) keeps its condition field", ARM, 28, 0, {0xfe, 0xff, 0xff, 0xeb}, 0x100, {0x40, 0x00, 0x00, 0xeb}},
        {"bne (JUMP24) backwards", ARM, 29, 0, {0xfe, 0xff, 0xff, 0x1a}, -0x10, {0xfc, 0xff, 0xff, 0x1a}},
        {"ldr r0,[r1,#imm12] (ABS12)", ARM, 6, 0, {0x00, 0x00, 0x91, 0xe5}, 0x123, {0x23, 0x01, 0x91, 0xe5}},
        {"movw r0 (MOVW_ABS_NC) low half of 0x12345678", ARM, 43, 0, {0x00, 0x00, 0x00, 0xe3}, 0x12345678,
         {0x78, 0x06, 0x05, 0xe3}},
        {"movt r0 (MOVT_ABS) high half of 0x12345678", ARM, 44, 0, {0x00, 0x00, 0x40, 0xe3}, 0x12345678,
         {0x34, 0x02, 0x41, 0xe3}},
        {"Thumb bl pair +0x123456 (each halfword its own piece)", ARM, 10, 0, {0x00, 0xf0, 0x00, 0xf8}, 0x123456,
         {0x23, 0xf1, 0x2b, 0xfa}},
        {"Thumb bl pair -4", ARM, 10, 0, {0x00, 0xf0, 0x00, 0xf8}, -4, {0xff, 0xf7, 0xfe, 0xff}},
        {"Thumb b.w (THM_JUMP24) +0x800", ARM, 30, 0, {0x00, 0xf0, 0x00, 0xb8}, 0x800, {0x00, 0xf0, 0x00, 0xbc}},
        {"Thumb bl pair -16 MB: S set, the rest of the value with it", ARM, 10, 0, {0x00, 0xf0, 0x00, 0xd0}, -0x1000000,
         {0x00, 0xf4, 0x00, 0xd0}},
        {"Thumb beq.w (THM_JUMP19) +0x52344: J1 is bit 18, J2 bit 19", ARM, 51, 0, {0x00, 0xf0, 0x00, 0x80},
         0x52344, {0x12, 0xf0, 0xa2, 0xa1}},
        {"Thumb beq.w (THM_JUMP19) -2", ARM, 51, 0, {0x00, 0xf0, 0x00, 0x80}, -2, {0x3f, 0xf4, 0xff, 0xaf}},
        {"Thumb movw r0 (THM_MOVW_ABS_NC) 0x5678", ARM, 47, 0, {0x40, 0xf2, 0x00, 0x00}, 0x5678,
         {0x45, 0xf2, 0x78, 0x60}},
        {"Thumb movt r0 (THM_MOVT_ABS) 0x89ab0000: imm16 0x89ab uses i", ARM, 48, 0, {0xc0, 0xf2, 0x00, 0x00},
         0x89ab0000, {0xc8, 0xf6, 0xab, 0x10}},
        {"Thumb ldr r0,[r1,#imm5*4] (THM_ABS5) 0x7c", ARM, 7, 0, {0x08, 0x68}, 0x7c, {0xc8, 0x6f}},
        {"exception index entry (PREL31) keeps bit 31", ARM, 42, 0, {0x00, 0x00, 0x00, 0x80}, -0x40,
         {0xc0, 0xff, 0xff, 0xff}},
    };
    for (const FieldCase& c : cases) {
        GlobalVars* gv = fresh(c.m.big_endian);
        Reloc* r = read_type(c.m, c.elf_type, 0);
        ASSERT_NE(r, nullptr) << c.what;
        std::vector<uint8_t> bytes = c.before;
        EXPECT_EQ(writesection(gv, bytes.data() + c.at, r, c.value), 0) << c.what << ": out of range";
        EXPECT_EQ(bytes, c.after) << c.what;
    }
}

TEST(ElfMachFields, BranchesOutOfReachAreRangeErrors)
{
    struct Case {
        const char* what;
        const Machine& m;
        uint32_t elf_type;
        int64_t value;
    };
    const Case cases[] = {
        {"PowerPC bl 32 MB forward", machines[0], 10, 0x2000000},
        {"PowerPC beq 32 KB forward", machines[0], 11, 0x8000},
        {"m68k bsr.w 32 KB forward", machines[1], 5, 0x8000},
        {"ARM bl 32 MB forward", machines[3], 28, 0x2000000},
        {"ARM b 32 MB back and 4 more", machines[3], 29, -0x2000004},
        {"ARM b 64 MB forward (no wrap into range)", machines[3], 29, 0x4000000},
        {"ARM PC24 64 MB forward", machines[3], 1, 0x4000000},
        {"Thumb b.w 16 MB forward", machines[3], 30, 0x1000000},
        {"Thumb bl 16 MB and 2 back", machines[3], 10, -0x1000002},
        {"Thumb bl 32 MB forward (no wrap into range)", machines[3], 10, 0x2000000},
        {"Thumb beq.w 1 MB forward", machines[3], 51, 0x100000},
    };
    for (const Case& c : cases) {
        GlobalVars* gv = fresh(c.m.big_endian);
        Reloc* r = read_type(c.m, c.elf_type, 0);
        ASSERT_NE(r, nullptr) << c.what;
        uint8_t bytes[4] = {};
        EXPECT_NE(writesection(gv, bytes, r, c.value), 0) << c.what;
    }
}

// ------------------------------------------------------------ PowerPC offsets

TEST(ElfMachPowerPc, FourteenBitAndSda21FieldsAreWrittenAtTheInstructionWord)
{
    fresh(true);
    for (uint32_t t : {7u, 11u, 109u}) {
        Reloc* r = read_type(machines[0], t, 0x10); // the word's offset, as the assembler gives it
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(machines[0].out(&gvars, r), t);
        EXPECT_EQ(r->offset, 0x10u) << "type " << t;
        EXPECT_EQ(r->insert->bpos, 16) << "type " << t;
    }
}

TEST(ElfMachPowerPc, InternalFieldsAreNormalisedToTheirByte)
{
    struct Case {
        const char* what;
        uint8_t rtype;
        RelocInsert ins;
        uint32_t offset;
        uint32_t expected_type;
        uint32_t expected_offset;
    };
    const Case cases[] = {
        {"16-bit field given at bit 16 of a word", R_ABS, {nullptr, 16, 16, 0xffff}, 0x20, 4, 0x22},
        {"14-bit branch field given at bit 16 is the word's", R_PC, {nullptr, 16, 14, ~int64_t(3)}, 0x20, 11, 0x20},
        {"a 16-bit PC-relative halfword is REL16", R_PC, {nullptr, 0, 16, -1}, 0x20, 249, 0x20},
        {"a 32-bit relative-load field", R_LOADREL, {nullptr, 0, 32, -1}, 0x20, 22, 0x20},
        {"an 8-bit absolute field has no PowerPC type", R_ABS, {nullptr, 0, 8, -1}, 0x20, 0, 0x20},
        {"a 32-bit small-data field has no PowerPC type", R_SD, {nullptr, 0, 32, -1}, 0x20, 0, 0x20},
    };
    for (const Case& c : cases) {
        fresh(true);
        Reloc* r = make_reloc(c.rtype, c.ins, c.offset);
        EXPECT_EQ(machines[0].out(&gvars, r), c.expected_type) << c.what;
        EXPECT_EQ(r->offset, c.expected_offset) << c.what;
    }
}

TEST(ElfMachPowerPc, CallsResolvedToASectionAreDirectBranches)
{
    fresh(true);
    RelocInsert ins{};
    ASSERT_EQ(machines[0].in(18, &ins), R_PLTPC);
    EXPECT_EQ(machines[0].out(&gvars, make_reloc(R_PLTPC, ins, 0, "callee")), 18u);
    EXPECT_EQ(machines[0].out(&gvars, make_reloc(R_PLTPC, ins, 0)), 10u);
}

// ------------------------------------------------------------ other machines' limits

TEST(ElfMachConverters, FieldsAMachineCannotExpressGiveNoType)
{
    struct Case {
        const char* what;
        const Machine& m;
        uint8_t rtype;
        RelocInsert ins;
    };
    const Case cases[] = {
        {"i386 relative-load relocation", machines[2], R_LOADREL, {nullptr, 0, 32, -1}},
        {"i386 absolute linkage-table address", machines[2], R_PLT, {nullptr, 0, 32, -1}},
        {"i386 32-bit field at bit 8", machines[2], R_ABS, {nullptr, 8, 24, -1}},
        {"m68k 24-bit field", machines[1], R_ABS, {nullptr, 0, 24, -1}},
        {"m68k small-data reference", machines[1], R_SD, {nullptr, 0, 16, -1}},
        {"m68k target minus GOT base (no such type)", machines[1], R_GOTOFF, {nullptr, 0, 32, -1}},
        {"ARM 16-bit PC-relative field", machines[3], R_PC, {nullptr, 0, 16, -1}},
        {"ARM branch field at bit 8 (counted from the top)", machines[3], R_PC, {nullptr, 8, 24, 0x3fffffc}},
    };
    for (const Case& c : cases) {
        fresh(c.m.big_endian);
        EXPECT_EQ(c.m.out(&gvars, make_reloc(c.rtype, c.ins, 0)), 0u) << c.what;
    }
}

// Relocations from other formats' readers (a.out, hunk, nork) reach the ELF
// writers with masks of their own: each machine's writer decides which
// fields still are the form of one of its types.
TEST(ElfMachConverters, FieldsOtherReadersMakeGetTheTypeOfTheirForm)
{
    struct Case {
        const char* what;
        const Machine& m;
        uint8_t rtype;
        RelocInsert ins;
        uint32_t expected;
    };
    const Case cases[] = {
        {"PowerPC 14-bit branch field whose mask covers only its halfword", machines[0], R_ABS,
         {nullptr, 16, 14, 0xfffc}, 7},
        {"PowerPC 24-bit branch field with a positive mask", machines[0], R_PC, {nullptr, 6, 24, 0x3fffffc}, 10},
        {"PowerPC JMP_SLOT whatever its field", machines[0], R_JMPSLOT, {nullptr, 0, 32, -1}, 21},
        {"PowerPC GLOB_DAT whatever its field", machines[0], R_GLOBDAT, {nullptr, 0, 16, -1}, 20},
        {"PowerPC ADDR16 needs the whole mask", machines[0], R_ABS, {nullptr, 0, 16, 0xffffffff}, 0},
        {"m68k GLOB_DAT whatever its field", machines[1], R_GLOBDAT, {nullptr, 0, 16, -1}, 20},
        {"m68k takes whole fields only", machines[1], R_ABS, {nullptr, 0, 16, 0xffff}, 0},
        {"i386 16-bit field whose mask covers it", machines[2], R_ABS, {nullptr, 0, 16, 0xffff}, 20},
        {"i386 GLOB_DAT needs its word", machines[2], R_GLOBDAT, {nullptr, 0, 16, -1}, 0},
        {"ARM word with its mask written as 32 bits", machines[3], R_ABS, {nullptr, 0, 32, 0xffffffff}, 2},
        {"ARM branch field with a positive mask", machines[3], R_PC, {nullptr, 0, 24, 0x3fffffc}, 0},
    };
    for (const Case& c : cases) {
        fresh(c.m.big_endian);
        EXPECT_EQ(c.m.out(&gvars, make_reloc(c.rtype, c.ins, 0x10)), c.expected) << c.what;
    }
}

// ------------------------------------------------------------ ARM REL addends

// Both read as the PC-relative address of a GOT entry; the base itself is
// written back as BASE_PREL, a symbol's slot as GOT_PREL.
TEST(ElfMachArm, BasePrelNamesTheGotAndGotPrelItsSlot)
{
    const Machine& m = machines[3];
    fresh(false);
    for (uint32_t t : {25u, 96u}) {
        RelocInsert ins{};
        int rtype = m.in(t, &ins);
        ASSERT_EQ(rtype, R_GOTPC) << t;
        EXPECT_EQ(m.out(&gvars, make_reloc(rtype, ins, 0, "_GLOBAL_OFFSET_TABLE_")), 25u) << t;
        EXPECT_EQ(m.out(&gvars, make_reloc(rtype, ins, 0, "data")), 96u) << t;
    }
}

TEST(ElfMachArm, RelAddendsAreDecodedAsTheInstructionsStoreThem)
{
    struct Case {
        const char* what;
        arm::Stored how;
        std::vector<uint8_t> bytes;
        int64_t addend;
    };
    const Case cases[] = {
        {"bl sym: the pair holds -4", arm::Stored::ThumbBranch, {0xff, 0xf7, 0xfe, 0xff}, -4},
        {"bl sym+0x100", arm::Stored::ThumbBranch, {0x00, 0xf0, 0x7e, 0xf8}, 0xfc},
        {"movw r0,#:lower16:sym-4", arm::Stored::ArmMov, {0xfc, 0x0f, 0x0f, 0xe3}, -4},
        {"movt r0,#:upper16:sym+8 stores 8, not 8<<16", arm::Stored::ArmMov, {0x08, 0x00, 0x40, 0xe3}, 8},
        {"Thumb movt r0,#:upper16:sym+8", arm::Stored::ThumbMov, {0xc0, 0xf2, 0x08, 0x00}, 8},
        {"Thumb movw r0,#:lower16:sym+0x7ff4", arm::Stored::ThumbMov, {0x47, 0xf6, 0xf4, 0x70}, 0x7ff4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arm::stored_addend(c.how, c.bytes.data()), c.addend) << c.what;
}

TEST(ElfMachArm, MovtOfARelocatableOutputStoresTheAddendInItsField)
{
    GlobalVars* gv = fresh(false);
    gv->dest_object = 1;
    gv->reloctab_format = RTAB_STANDARD;
    Reloc* r = read_type(machines[3], 44, 0);
    ASSERT_NE(r, nullptr);
    r->addend = 8;
    ASSERT_EQ(machines[3].out(&gvars, r), 44u);
    uint8_t bytes[4] = {0x00, 0x00, 0x40, 0xe3};
    ASSERT_EQ(writesection(gv, bytes, r, r->addend), 0);
    EXPECT_EQ(arm::stored_addend(arm::Stored::ArmMov, bytes), 8);
}

// ------------------------------------------------------------ ARM and Thumb interworking

// A relocation of `elf_type` as the ARM reader makes and notes it, to a
// target of the kind `target` names: 'A' / 'T' a function in ARM / Thumb
// code of the same module, 'U' a section or label, 'a' / 't' / 'n' a
// symbol by name that resolved to an ARM function / a Thumb function / a
// label.
Reloc* noted_arm_reloc(uint32_t elf_type, char target)
{
    const bool by_name = target == 'a' || target == 't' || target == 'n';
    RelocInsert ins{};
    int rtype = arm::armle_reloc_elf2quarn(elf_type, &ins);
    EXPECT_GT(rtype, R_NONE) << "ELF type " << elf_type;
    Reloc* r = make_reloc(rtype, ins, 0, by_name ? "callee" : nullptr);
    ElfRelocSym sym{elf_type, uint8_t(target == 'U' || target == 'n' ? STT_NOTYPE : STT_FUNC),
                    target == 'T' ? 0x41 : 0x40, !by_name && target != 'U'};
    arm::armle_note(&gvars, r, sym);
    if (by_name) {
        Symbol* s = newrec<Symbol>();
        s->name = "callee";
        s->type = SYM_RELOC;
        s->info = target == 'n' ? SYMI_NOTYPE : SYMI_FUNC;
        s->value = target == 't' ? 0x8041 : 0x8040;
        r->relocsect.symbol = s;
    }
    return r;
}

// The architecture the link's objects name (-1: none names one).
void link_for_arch(int arch)
{
    initlist(&gvars.selobjects);
    if (arch < 0)
        return;
    LinkFile* lf = newrec<LinkFile>();
    ObjectUnit* obj = create_objunit(&gvars, lf, "obj.o");
    addtail(&gvars.selobjects, &obj->n);
    arm::arm_state(&gvars)->module_arch[obj] = arch;
}

TEST(ElfMachArm, CallsSwitchBetweenArmAndThumbLikeGnuLd)
{
    constexpr int V4T = 2, V5TE = 4, V7 = 10, NONE = -1;
    struct Case {
        const char* what;
        uint32_t elf_type;
        char target;
        int arch;
        std::vector<uint8_t> before;
        int64_t value; // S + A - P, with bit 0 set for a Thumb function
        bool ok;
        std::vector<uint8_t> after; // when ok
    };
    const Case cases[] = {
        {"ARM bl to a Thumb function becomes blx", 28, 'T', V5TE, {0xfe, 0xff, 0xff, 0xeb}, 0x101, true,
         {0x40, 0x00, 0x00, 0xfa}},
        {"ARM bl to a Thumb function at 2 mod 4 sets H", 28, 't', V5TE, {0xfe, 0xff, 0xff, 0xeb}, 0x103, true,
         {0x40, 0x00, 0x00, 0xfb}},
        {"ARM blx to an ARM function becomes bl", 28, 'a', V5TE, {0xfe, 0xff, 0xff, 0xfa}, 0x100, true,
         {0x40, 0x00, 0x00, 0xeb}},
        {"ARM bl to a label stays bl", 28, 'U', V5TE, {0xfe, 0xff, 0xff, 0xeb}, 0x102, true, {0x40, 0x00, 0x00, 0xeb}},
        {"ARM blx to a label stays blx, with H", 28, 'n', V5TE, {0xfe, 0xff, 0xff, 0xfa}, 0x102, true,
         {0x40, 0x00, 0x00, 0xfb}},
        {"ARM bl (PC24) to a Thumb function becomes blx", 1, 'T', V7, {0xfe, 0xff, 0xff, 0xeb}, 0x101, true,
         {0x40, 0x00, 0x00, 0xfa}},
        {"ARM b (JUMP24) to an ARM function", 29, 'a', V5TE, {0xfe, 0xff, 0xff, 0xea}, 0x100, true,
         {0x40, 0x00, 0x00, 0xea}},
        {"ARM b (JUMP24) to a Thumb function needs a veneer", 29, 't', V5TE, {0xfe, 0xff, 0xff, 0xea}, 0x101, false,
         {}},
        {"ARM bne (PC24) to a Thumb function needs a veneer", 1, 'T', V5TE, {0xfe, 0xff, 0xff, 0x1b}, 0x101, false,
         {}},
        {"ARMv4T has no blx", 28, 'T', V4T, {0xfe, 0xff, 0xff, 0xeb}, 0x101, false, {}},
        {"without a named architecture no blx is made", 28, 't', NONE, {0xfe, 0xff, 0xff, 0xeb}, 0x101, false, {}},
        {"Thumb bl to an ARM function becomes blx to the word below", 10, 'A', V5TE, {0xff, 0xf7, 0xfe, 0xff}, 0x102,
         true, {0x00, 0xf0, 0x82, 0xe8}},
        {"Thumb blx to a Thumb function becomes bl", 10, 't', V5TE, {0xff, 0xf7, 0xfe, 0xef}, 0x101, true,
         {0x00, 0xf0, 0x80, 0xf8}},
        {"Thumb bl to a label stays bl", 10, 'U', V5TE, {0xff, 0xf7, 0xfe, 0xff}, 0x100, true,
         {0x00, 0xf0, 0x80, 0xf8}},
        {"Thumb-2 bl 5 MB forward: J1 = NOT(I1^S), J2 = NOT(I2^S)", 10, 't', V7, {0xff, 0xf7, 0xfe, 0xff}, 0x4ffffd,
         true, {0xff, 0xf0, 0xfe, 0xf7}},
        {"Thumb-2 bl 5 MB back", 10, 'T', V7, {0xff, 0xf7, 0xfe, 0xff}, -0x500003, true, {0xff, 0xf6, 0xfe, 0xf7}},
        {"Thumb-1 bl reaches 4 MB only", 10, 't', V5TE, {0xff, 0xf7, 0xfe, 0xff}, 0x400001, false, {}},
        {"Thumb-1 bl just inside 4 MB", 10, 't', V5TE, {0xff, 0xf7, 0xfe, 0xff}, 0x3ffffd, true,
         {0xff, 0xf3, 0xfe, 0xff}},
        {"Thumb b.w (JUMP24) to an ARM function needs a veneer", 30, 'a', V7, {0xff, 0xf7, 0xfe, 0xbf}, 0x100, false,
         {}},
        {"Thumb beq.w (JUMP19) to an ARM function needs a veneer", 51, 'A', V7, {0x3f, 0xf4, 0xfe, 0xaf}, 0x100, false,
         {}},
        {"Thumb b.w (JUMP24) to a Thumb function", 30, 'T', V7, {0xff, 0xf7, 0xfe, 0xbf}, 0x101, true,
         {0x00, 0xf0, 0x80, 0xb8}},
    };
    for (const Case& c : cases) {
        GlobalVars* gv = fresh(false);
        link_for_arch(c.arch);
        Reloc* r = noted_arm_reloc(c.elf_type, c.target);
        ASSERT_TRUE(r->flags & RELF_FIXUP) << c.what;
        std::vector<uint8_t> bytes = c.before;
        int64_t value = c.value;
        FixupPlace place{"obj.o", ".text", 0, "callee", bytes.size(), true};
        bool ok = arm::armle_fixup(gv, r, bytes.data(), &value, &place);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(gv->return_code, c.ok ? 0 : 1) << c.what << ": an error must be reported exactly when refused";
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(writesection(gv, bytes.data(), r, value), 0) << c.what << ": out of range";
        EXPECT_EQ(bytes, c.after) << c.what;
    }
}

TEST(ElfMachArm, ThumbAddressesInDataKeepBitZeroWithAnOddAddend)
{
    struct Case {
        const char* what;
        char target;
        int64_t value; // S + A
        int64_t written;
    };
    const Case cases[] = {
        {"thumbfunc+1 is (S+A)|1", 'T', 0x10038, 0x10037},
        {"thumbfunc+4", 'T', 0x1003b, 0x1003b},
        {"thumbfunc-1 by name", 't', 0x10036, 0x10035},
        {"armfunc+1 by name", 'a', 0x10041, 0x10041},
        {"a label by name", 'n', 0x10040, 0x10040},
    };
    for (const Case& c : cases) {
        GlobalVars* gv = fresh(false);
        link_for_arch(4);
        Reloc* r = noted_arm_reloc(2, c.target);
        int64_t value = c.value;
        uint8_t bytes[4] = {};
        FixupPlace place{"obj.o", ".data", 0, "callee", 4, true};
        ASSERT_TRUE(arm::armle_fixup(gv, r, bytes, &value, &place)) << c.what;
        EXPECT_EQ(value, c.written) << c.what;
    }
}

TEST(ElfMachArm, TheArchitectureComesFromTheBuildAttributes)
{
    // .ARM.attributes of arm-linux-gnueabi-gcc -march=armv5te: "aeabi",
    // Tag_File with Tag_CPU_name "5TE" before Tag_CPU_arch 4
    const std::vector<uint8_t> v5te = {0x41, 0x2a, 0x00, 0x00, 0x00, 0x61, 0x65, 0x61, 0x62, 0x69, 0x00,
                                       0x01, 0x20, 0x00, 0x00, 0x00, 0x05, 0x35, 0x54, 0x45, 0x00, 0x06,
                                       0x04, 0x08, 0x01, 0x09, 0x01, 0x12, 0x04, 0x14, 0x01, 0x15, 0x01,
                                       0x17, 0x03, 0x18, 0x01, 0x19, 0x01, 0x1a, 0x02, 0x1e, 0x02};
    EXPECT_EQ(arm::attributes_arch(v5te.data(), v5te.size()), 4);
    std::vector<uint8_t> other = v5te;
    other[5] = 'x'; // another vendor's attributes say nothing
    EXPECT_EQ(arm::attributes_arch(other.data(), other.size()), -1);
    std::vector<uint8_t> unterminated = v5te;
    unterminated[20] = 'E'; // the CPU name runs into the next attributes
    EXPECT_EQ(arm::attributes_arch(unterminated.data(), unterminated.size()), -1);
    // cut anywhere: the tag is found only if it is whole, nothing is read outside
    for (size_t n = 0; n < v5te.size(); n++) {
        std::vector<uint8_t> cut(v5te.begin(), v5te.begin() + long(n));
        EXPECT_EQ(arm::attributes_arch(cut.data(), cut.size()), -1) << n << " bytes";
    }
}

TEST(ElfMachArm, TheReadersNoteKeepsTheBranchType)
{
    for (uint32_t t : {1u, 28u, 29u, 10u, 30u, 51u}) {
        fresh(false);
        Reloc* r = noted_arm_reloc(t, 't');
        EXPECT_EQ(arm::armle_reloc_quarn2elf(&gvars, r), t);
    }
}

// The notes and the architectures belong to one link: the next starts
// without them.
TEST(ElfMachArm, ANewLinkKeepsNothingOfTheLastOne)
{
    fresh(false);
    link_for_arch(4);
    Reloc* r = noted_arm_reloc(29, 't');
    ASSERT_EQ(arm::armle_reloc_quarn2elf(&gvars, r), 29u);
    fresh(false);
    EXPECT_EQ(arm::armle_reloc_quarn2elf(&gvars, r), 28u) << "without a note, a branch field is written as CALL";
    initlist(&gvars.selobjects);
    EXPECT_EQ(arm::link_arch(&gvars), -1);
}

TEST(ElfMachArm, ThumbBranchAddendsWrittenBackKeepTheirJBits)
{
    // what a relocatable output stores for a Thumb call's addend
    for (int64_t addend : {int64_t(-4), int64_t(4), int64_t(0x500000), int64_t(-0x500004)}) {
        GlobalVars* gv = fresh(false);
        Reloc* r = noted_arm_reloc(10, 't');
        uint8_t bytes[4] = {0x00, 0xf0, 0x00, 0xf8};
        ASSERT_EQ(writesection(gv, bytes, r, addend), 0) << addend;
        EXPECT_EQ(arm::stored_addend(arm::Stored::ThumbBranch, bytes), addend);
    }
}

} // namespace

// x86-64: calls (PLT32) and GOT loads (GOTPCREL, GOTPCRELX) are relative
// to the place, 32 is range-checked as zero-extended and 32S as
// sign-extended, and -r output writes each back as itself.
TEST(ElfMachX86_64, ThirtyTwoBitFieldsKeepTheirExtensionAndCallsArePcRelative)
{
    fresh(false);
    struct Case {
        uint32_t elf_type;
        int rtype;
        uint8_t flag; // from the reader's note
        int64_t value;
        bool fits;
    };
    const Case cases[] = {
        {x86_64::R_X86_64_PLT32, R_PLTPC, 0, -0x80000000ll, true},
        {x86_64::R_X86_64_GOTPCREL, R_GOTPC, 0, 0x7fffffff, true},
        {x86_64::R_X86_64_REX_GOTPCRELX, R_GOTPC, 0, -1, true},
        {x86_64::R_X86_64_32, R_ABS, RELF_UNSIGNED, 0xffffffffll, true},
        {x86_64::R_X86_64_32, R_ABS, RELF_UNSIGNED, -1, false},
        {x86_64::R_X86_64_32S, R_ABS, RELF_SIGNED, -0x80000000ll, true},
        {x86_64::R_X86_64_32S, R_ABS, RELF_SIGNED, 0x80000000ll, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elf_type);
        RelocInsert ins{};
        ASSERT_EQ(x86_64::x86_64_reloc_elf2quarn(c.elf_type, &ins), c.rtype);
        Reloc* r = read_type(machines[4], c.elf_type, 0);
        ASSERT_NE(r, nullptr);
        x86_64::x86_64_relocnote(&gvars, r, ElfRelocSym{c.elf_type, 0, 0, false});
        EXPECT_EQ(r->flags & (RELF_SIGNED | RELF_UNSIGNED), c.flag);
        uint8_t field[4] = {};
        EXPECT_EQ(writesection(&gvars, field, r, c.value) == 0, c.fits);
        uint32_t back = c.elf_type == x86_64::R_X86_64_REX_GOTPCRELX ? x86_64::R_X86_64_GOTPCREL : c.elf_type;
        EXPECT_EQ(x86_64::x86_64_reloc_quarn2elf(&gvars, r), back);
    }
}
