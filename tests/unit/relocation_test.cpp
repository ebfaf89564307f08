// Relocation engine: bit-field inserts and reads in both byte orders,
// chained inserts on real PowerPC and ARM Thumb instructions, sorting, the
// relocation phase with its range checks and messages, and calc_relocs.
#include "driver/fff.h"
#include "engine_fixture.h"

#include <algorithm>
#include <random>
#include <vector>

using namespace enginetest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Formats used: elf32ppcbe puts no restriction on PC-relative references,
// elf32powerup refuses them between output sections, elf32i386 is
// little-endian.

struct InsertSpec {
    // Bit positions count from the relocation's address in the numbering of the link's byte order.
    // In a big-endian link bit 0 is the top bit of the first byte; in a little-endian link it is
    // the lowest bit of that byte. The same pair therefore names different bits in the two orders.
    uint16_t bpos, bsiz;
    // The mask picks bits out of the value, and the lowest picked bit lands on the lowest bit of
    // the field. Mask 0xffff0000 takes 0x1234 out of 0x12345678, and -1 takes the value as it is.
    int64_t mask;
};

// Builds a relocation that belongs to no section and is on no list, which is enough for
// writesection. Tests that need it on a list link its node themselves. Giving several inserts
// chains them in the order listed.
Reloc* make_reloc(uint8_t rtype, std::initializer_list<InsertSpec> inserts, uint32_t offset = 0)
{
    Reloc* r = newrec<Reloc>();
    r->rtype = rtype;
    r->offset = offset;
    for (const InsertSpec& i : inserts)
        addreloc(nullptr, r, i.bpos, i.bsiz, i.mask);
    return r;
}

// Turns bytes into text so that a failed comparison prints both buffers in full instead of the
// first differing element.
std::string hex(const std::vector<uint8_t>& b)
{
    std::string s;
    // Two digits, a space and the terminating zero fill these four bytes exactly.
    char buf[4];
    for (uint8_t x : b) {
        snprintf(buf, sizeof buf, "%02x ", x);
        s += buf;
    }
    return s;
}

// ---------------------------------------------------------------- single fields

struct FieldCase {
    const char* what;
    bool be;
    // The type decides the range check as well as the name. An 8-bit R_ABS field takes -128 to
    // 255, the signed and unsigned ranges together, while an R_PC field is held to the signed
    // range.
    uint8_t rtype;
    InsertSpec ins;
    std::vector<uint8_t> before;
    int64_t value;
    std::vector<uint8_t> after; // equal to `before` when the value does not fit
    bool fits;
    // The field is sign-extended and moved back to its place under the mask, so this can differ
    // from `value`: 255 written to 8 bits reads back as -1, and 0x12345678 through mask 0xffff0000
    // reads back as 0x12340000. It is compared just for values that fit.
    int64_t read_back; // readsection of the field afterwards
};

// In the branch case the mask drops the two low bits of 0x1234, leaving 0x48d for bits 6 to 29.
// The opcode above and the final 01 below stay, which gives the word 0x48001235. For the
// little-endian field at bit 5, 0x5a5 shifted left by 5 is 0xb4a0, stored as a0 b4. Bytes preset
// to ff or 5a show that neighbours and refused fields keep their contents.
const FieldCase field_cases[] = {
    {"big-endian 24-bit branch field keeps the opcode and the low two bits", true, R_PC, {6, 24, 0x3fffffc},
     {0x48, 0x00, 0x00, 0x01}, 0x1234, {0x48, 0x00, 0x12, 0x35}, true, 0x1234},
    {"little-endian 16-bit field", false, R_ABS, {0, 16, -1}, {0, 0}, 0x1234, {0x34, 0x12}, true, 0x1234},
    {"big-endian 16-bit field", true, R_ABS, {0, 16, -1}, {0, 0}, 0x1234, {0x12, 0x34}, true, 0x1234},
    {"an unsigned 8-bit field accepts -128", true, R_ABS, {0, 8, -1}, {0}, -128, {0x80}, true, -128},
    {"an unsigned 8-bit field accepts 255", true, R_ABS, {0, 8, -1}, {0}, 255, {0xff}, true, -1},
    {"an unsigned 8-bit field refuses 256", true, R_ABS, {0, 8, -1}, {0x5a}, 256, {0x5a}, false, 0},
    {"an unsigned 8-bit field refuses -129", true, R_ABS, {0, 8, -1}, {0x5a}, -129, {0x5a}, false, 0},
    {"a signed 16-bit field refuses 0x8000", true, R_PC, {0, 16, -1}, {0, 0}, 0x8000, {0, 0}, false, 0},
    {"a signed 16-bit field accepts -0x8000", true, R_PC, {0, 16, -1}, {0, 0}, -0x8000, {0x80, 0x00}, true,
     -0x8000},
    {"big-endian field from bit 3 over two bytes keeps its neighbours", true, R_ABS, {3, 13, -1},
     {0xff, 0xff, 0xff}, 0, {0xe0, 0x00, 0xff}, true, 0},
    {"little-endian field from bit 3 keeps its neighbours", false, R_ABS, {3, 10, -1}, {0xff, 0xff, 0xff}, 0,
     {0x07, 0xe0, 0xff}, true, 0},
    {"little-endian 11 bits at bit 5 sit in the upper bits of the halfword", false, R_ABS, {5, 11, -1}, {0, 0},
     0x5a5, {0xa0, 0xb4}, true, sign_extend(0x5a5, 11)},
    {"big-endian 11 bits at bit 5 are the low bits of the halfword", true, R_ABS, {5, 11, -1}, {0, 0}, 0x5a5,
     {0x05, 0xa5}, true, sign_extend(0x5a5, 11)},
    {"big-endian 64-bit field at bit 4 spans nine bytes", true, R_ABS, {4, 64, -1}, std::vector<uint8_t>(9, 0),
     0x0123456789abcdef, {0x00, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}, true, 0x0123456789abcdef},
    {"little-endian 64-bit field at bit 4 spans nine bytes", false, R_ABS, {4, 64, -1},
     std::vector<uint8_t>(9, 0), 0x0123456789abcdef, {0xf0, 0xde, 0xbc, 0x9a, 0x78, 0x56, 0x34, 0x12, 0x00},
     true, 0x0123456789abcdef},
    {"the high half of a value through its mask", true, R_ABS, {0, 16, 0xffff0000}, {0, 0}, 0x12345678,
     {0x12, 0x34}, true, 0x12340000},
    {"a field at byte 2 of the relocation", false, R_ABS, {16, 8, -1}, {0x11, 0x22, 0x33, 0x44}, 0x99,
     {0x11, 0x22, 0x99, 0x44}, true, -0x67},
};

// Writes each value, compares the whole buffer and then reads the field back with the same
// position, size and mask. This catches a write and a read that agree with each other but put the
// bits in the wrong place.
TEST(RelocFields, InsertAndReadBackInBothByteOrders)
{
    for (const FieldCase& c : field_cases) {
        SCOPED_TRACE(c.what);
        GlobalVars* gv = fresh_link();
        // Nonzero selects big-endian here and zero little-endian. It has to be set before the
        // write, because the bytes are laid out by it.
        gv->endianness = c.be ? 1 : 0;
        // The table is const, so the insert works on a copy.
        std::vector<uint8_t> buf = c.before;
        Reloc* r = make_reloc(c.rtype, {c.ins});
        // The result is 0 on success and otherwise the sum that did not fit, so a caller can put
        // that number in its message.
        int64_t fail = writesection(gv, buf.data(), r, c.value);
        EXPECT_EQ(fail != 0, !c.fits);
        if (!c.fits) {
            EXPECT_EQ(fail, c.value) << "the failing sum is returned";
        }
        // Compared for refused values too: their bytes must come out as they went in, with nothing
        // partly written.
        EXPECT_EQ(hex(buf), hex(c.after));
        if (c.fits) {
            EXPECT_EQ(readsection(gv, c.rtype, buf.data(), c.ins.bpos, c.ins.bsiz, c.ins.mask), c.read_back);
        }
    }
}

// The same 16 bits, 0xfffe, read as -2 for absolute and PC-relative types but as 65534 for the
// small-data types. A field of width 0 reads as 0 whatever the bytes hold.
TEST(RelocFields, SmallDataFieldsReadWithoutSignAndEmptyFieldsReadZero)
{
    GlobalVars* gv = fresh_link();
    // The expected values need the big-endian order that fresh_link starts with; read
    // little-endian, these bytes would be 0xfeff.
    uint8_t b[2] = {0xff, 0xfe};
    struct {
        uint8_t rtype;
        uint16_t bsiz;
        int64_t expect;
    } cases[] = {{R_ABS, 16, -2}, {R_PC, 16, -2}, {R_SD, 16, 0xfffe}, {R_SD2, 16, 0xfffe}, {R_SD21, 16, 0xfffe},
                 {R_ABS, 0, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(reloc_name(c.rtype));
        EXPECT_EQ(readsection(gv, c.rtype, b, 0, c.bsiz, -1), c.expect);
    }
}

// The insert asks for 32 bits, so it is the type R_NONE and not an empty insert list that stops
// the write. The call still reports success.
TEST(RelocFields, NoneWritesNothing)
{
    GlobalVars* gv = fresh_link();
    uint8_t b[4] = {1, 2, 3, 4};
    Reloc* r = make_reloc(R_NONE, {{0, 32, -1}});
    EXPECT_EQ(writesection(gv, b, r, 0x55555555), 0);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
}

// ---------------------------------------------------------------- chained inserts

// lis r3,X@ha ; addi r3,r3,X@l with a zero immediate, as an assembler
// leaves them for the linker.
const uint8_t ppc_lis_addi[8] = {0x3c, 0x60, 0x00, 0x00, 0x38, 0x63, 0x00, 0x00};

// The low half is sign-extended when addi adds it, so from 0x8000 upwards it subtracts and the
// high half has to be one larger. For 0x12348000 the pair loads 0x12350000 and adds -0x8000.
struct PpcCase {
    uint32_t address;
    uint8_t expect[8]; // what powerpc-linux-gnu-as makes of the same pair
};

const PpcCase ppc_cases[] = {
    {0x12348000, {0x3c, 0x60, 0x12, 0x35, 0x38, 0x63, 0x80, 0x00}}, // carry out of bit 15
    {0x12347fff, {0x3c, 0x60, 0x12, 0x34, 0x38, 0x63, 0x7f, 0xff}}, // no carry
};

// Both inserts of `ha` go to the same field, so their pieces are added. For 0x12348000 the first
// gives 0x1234 and the second, bit 15 moved down to bit 0, gives 1, which makes 0x1235. For
// 0x12347fff the second piece is 0 and the field holds 0x1234.
TEST(ChainedInserts, PowerPcHighAdjustedPairMatchesTheAssembler)
{
    for (const PpcCase& c : ppc_cases) {
        SCOPED_TRACE(c.address);
        GlobalVars* gv = fresh_link();
        gv->endianness = 1;
        uint8_t code[8];
        memcpy(code, ppc_lis_addi, 8);
        // @ha: upper half plus the carry out of the lower half, same field.
        Reloc* ha = make_reloc(R_ABS, {{0, 16, 0xffff0000}, {0, 16, 0x8000}});
        // The low half is R_ABS because its value can be 0x8000, which a signed 16-bit field would
        // refuse.
        Reloc* lo = make_reloc(R_ABS, {{0, 16, 0xffff}});
        // The immediate is the second halfword of each four-byte big-endian instruction, hence the
        // offsets 2 and 6.
        EXPECT_EQ(writesection(gv, code + 2, ha, c.address), 0);
        EXPECT_EQ(writesection(gv, code + 6, lo, c.address), 0);
        EXPECT_EQ(hex(std::vector<uint8_t>(code, code + 8)), hex(std::vector<uint8_t>(c.expect, c.expect + 8)));
    }
}

// A Thumb BL pair: the upper 11 bits of the displacement in the first
// halfword, the lower 11 in the second (little-endian numbering).
struct ThumbCase {
    int64_t displacement; // target - (address of the bl + 4)
    uint8_t expect[4];    // arm-linux-gnueabi-as, -march=armv4t
};

// For 0x123456 the upper piece is 0x123 and the lower 0x456 >> 1 = 0x22b, giving the halfwords
// 0xf123 and 0xfa2b. For -0x2004 the pieces are 0x7fd and 0x7fe, giving 0xf7fd and 0xfffe. Each
// halfword is stored with its low byte first.
const ThumbCase thumb_cases[] = {
    {0x123456, {0x23, 0xf1, 0x2b, 0xfa}},
    {-0x2004, {0xfd, 0xf7, 0xfe, 0xff}},
};

// Here the two inserts have different bit positions, so the pieces must stay apart and must not be
// added as in the PowerPC pair.
TEST(ChainedInserts, ThumbBranchPairGivesEachHalfwordItsOwnPiece)
{
    for (const ThumbCase& c : thumb_cases) {
        SCOPED_TRACE(c.displacement);
        GlobalVars* gv = fresh_link();
        gv->endianness = 0;
        uint8_t code[4] = {0x00, 0xf0, 0x00, 0xf8}; // bl with a zero displacement
        // Bit 16 in little-endian numbering is the lowest bit of the second halfword. Mask 0xffe
        // leaves out bit 0 of the displacement, which a halfword-aligned branch does not store.
        Reloc* bl = make_reloc(R_PC, {{0, 11, 0x7ff000}, {16, 11, 0xffe}});
        EXPECT_EQ(writesection(gv, code, bl, c.displacement), 0);
        EXPECT_EQ(hex(std::vector<uint8_t>(code, code + 4)), hex(std::vector<uint8_t>(c.expect, c.expect + 4)));
    }
}

// Checking each piece by itself would let the first value through: 0x7fff and 1 both fit a signed
// 16-bit field, but their sum does not.
TEST(ChainedInserts, RangeIsCheckedOnTheRunningSum)
{
    GlobalVars* gv = fresh_link();
    gv->endianness = 1;
    uint8_t b[2] = {0, 0};
    // A signed @ha pair: 0x7fff8000 gives 0x7fff + 1, which a signed 16-bit
    // field cannot hold although each piece can.
    Reloc* ha = make_reloc(R_SD, {{0, 16, 0xffff0000}, {0, 16, 0x8000}});
    // The returned number is the sum, 0x7fff + 1 = 0x8000, and not the address that was passed in.
    EXPECT_EQ(writesection(gv, b, ha, 0x7fff8000), 0x8000);
    // One step lower, 0x7ffe + 1 = 0x7fff is the largest value the signed field holds.
    EXPECT_EQ(writesection(gv, b, ha, 0x7ffe8000), 0);
    EXPECT_EQ(read16be(b), 0x7fff);
}

// ---------------------------------------------------------------- sort_relocs

TEST(SortRelocs, SortsByOffsetAndKeepsEveryRelocation)
{
    // Covers an empty list, a single entry, reversed and already sorted input, and repeated
    // offsets. The last, empty entry is filled below.
    std::vector<std::vector<uint32_t>> inputs = {{}, {7}, {2, 1}, {1, 2, 3}, {5, 5, 1, 5, 0}, {}};
    // A fixed seed gives the same offsets on each run, so a failure can be repeated. With 5000
    // entries and 1000 possible offsets, duplicates are certain.
    std::mt19937 rng(12345);
    for (int i = 0; i < 5000; i++)
        inputs.back().push_back(rng() % 1000);
    for (auto& offsets : inputs) {
        SCOPED_TRACE(offsets.size());
        list l;
        initlist(&l);
        std::vector<Reloc*> made;
        for (uint32_t o : offsets) {
            Reloc* r = make_reloc(R_ABS, {{0, 32, -1}}, o);
            addtail(&l, &r->n);
            // The pointers are remembered so that the test can later tell whether the same records
            // came back, not just equal offsets.
            made.push_back(r);
        }
        sort_relocs(&l);
        std::vector<Reloc*> got;
        for (Reloc* r : each<Reloc>(l))
            got.push_back(r);
        // The count is settled first; a list cut short by sorting could still be in perfect order.
        ASSERT_EQ(got.size(), made.size());
        for (size_t k = 1; k < got.size(); k++)
            EXPECT_LE(got[k - 1]->offset, got[k]->offset);
        // Both vectors are ordered by address, so the comparison ignores list order. Relocations
        // with equal offsets may therefore change places, and no stable sort is asked for. This
        // has to follow the offset check, since it destroys the order in `got`.
        std::sort(made.begin(), made.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, made);
        // The list is intact in both directions.
        if (!offsets.empty()) {
            // The cast from list node to Reloc relies on the node being at the start of the
            // record. Reaching the largest offset from the tail shows that the end of the list was
            // updated too.
            EXPECT_EQ(reinterpret_cast<Reloc*>(l.last())->offset, *std::max_element(offsets.begin(), offsets.end()));
        }
    }
}

// ---------------------------------------------------------------- the relocation phase

// Two output sections placed by hand, as joining and copying leave them:
// .text at 0x1000 (a.o's .text at +0, b.o's at +0x40) and .data at 0x2000
// (a.o's .data at +0x10), plus an output section .sdata at 0x3000.
struct PhaseLink {
    GlobalVars* gv;
    // `a` supplies most of the targets, while `b` holds the field being relocated. The field thus
    // sits at a nonzero offset, 0x40, in its output section.
    ObjectUnit *a, *b;
    LinkedSection *text, *data, *sdata;
    // Input sections, named by object and kind. `orphan` is the one that is placed in no output
    // section, for the cases where the target was left out of the link.
    Section *ta, *tb, *da, *sd, *orphan;
};

// Moves an input section into an output section. It must leave the list of its object first,
// because one node cannot be on two lists. The output section needs its base already, since the
// address is taken from it: base 0x1000 and offset 0x40 give 0x1040. The size of the output
// section is not adjusted, so the caller has to make it large enough.
void place(LinkedSection* ls, Section* s, uint32_t offset)
{
    remnode(&s->n);
    addtail(&ls->sections, &s->n);
    s->lnksec = ls;
    s->offset = offset;
    s->va = ls->base + offset;
}

// Makes an output section whose whole size has file contents behind it, so that relocations can be
// written anywhere inside it.
LinkedSection* out_section(GlobalVars* gv, const char* name, uint8_t type, uint32_t base, uint32_t size)
{
    LinkedSection* ls = create_lnksect(gv, name, type, SF_ALLOC, SP_READ | SP_WRITE, 2);
    ls->base = ls->copybase = base;
    ls->size = ls->filesize = size;
    // Zeroed contents matter to the tests: a field that still reads 0 afterwards is taken as not
    // written.
    ls->data = static_cast<uint8_t*>(alloczero(size));
    return ls;
}

// Builds a complete link just before its relocation phase, without running the earlier phases. The
// sizes fit together: .text holds two pieces of 0x40 bytes, and .data has its 0x20 bytes after a
// gap of 0x10, so an offset in the input .data is 0x10 less than in the output.
PhaseLink phase_link(uint8_t format, bool relocatable = false, bool keep = false)
{
    PhaseLink p;
    p.gv = fresh_link(format);
    // The two flags stand for the options -r and -q named in the case descriptions.
    p.gv->dest_object = relocatable;
    p.gv->keep_relocs = keep;
    p.a = make_module(p.gv, "a.o");
    p.b = make_module(p.gv, "b.o");
    add_objunit(p.gv, p.a, false);
    add_objunit(p.gv, p.b, false);
    p.ta = code_section(p.a, ".text", 0x40);
    p.da = data_section(p.a, ".data", 0x20);
    p.sd = data_section(p.a, ".sdata", 0x10);
    // Not placed below, so relocations against it have no output section to refer to.
    p.orphan = data_section(p.a, ".comment", 0x10);
    p.tb = code_section(p.b, ".text", 0x40);
    p.text = out_section(p.gv, ".text", ST_CODE, 0x1000, 0x80);
    p.data = out_section(p.gv, ".data", ST_DATA, 0x2000, 0x30);
    p.sdata = out_section(p.gv, ".sdata", ST_DATA, 0x3000, 0x10);
    place(p.text, p.ta, 0);
    place(p.text, p.tb, 0x40);
    place(p.data, p.da, 0x10);
    place(p.sdata, p.sd, 0);
    // Symbols carry their final addresses, as linker_copy leaves them.
    define(p.gv, p.ta, "func", 0x1010, SYMB_GLOBAL, SYMI_FUNC, 8);
    // The address is .data at 0x2000, plus 0x10 for a.o's part, plus 8 within that part.
    define(p.gv, p.da, "var", 0x2018, SYMB_GLOBAL, SYMI_OBJECT, 4);
    define(p.gv, p.sd, "small", 0x3008, SYMB_GLOBAL, SYMI_OBJECT, 4);
    // Its section gets no address, so the value stays the plain offset 4.
    define(p.gv, p.orphan, "lost", 4, SYMB_GLOBAL, SYMI_OBJECT, 4);
    addsymbol(p.gv, abs_section(p.a), "ABSVAL", nullptr, 0x123, SYM_ABS, 0, SYMI_OBJECT, SYMB_GLOBAL, 0, true);
    return p;
}

// Adds a global symbol with a fixed value to b.o. The tests use it for the base symbols as well,
// and must call it before linker_relocate looks for them.
void define_abs(PhaseLink& p, const char* name, int64_t value)
{
    addsymbol(p.gv, abs_section(p.b), name, nullptr, value, SYM_ABS, 0, SYMI_NOTYPE, SYMB_GLOBAL, 0, true);
}

// Where a relocation ends up. WRITTEN and DROPPED are both off the output lists and differ in
// whether the field was filled. KEPT_RELOC is on the relocation list against an output section,
// and KEPT_XREF is on the external reference list by symbol. In the last three the field stays
// zero.
enum Fate { WRITTEN, KEPT_RELOC, KEPT_XREF, DROPPED };

// A case gives one relocation and its expected outcome. For example, type R_PC at offset 4 with
// addend 0x10 against a.o's .text has its target at 0x1010 and its field at 0x1044, so -0x34 is
// written. With addend 0x8000 against .data the result is 0x2010 + 0x8000 - 0x1044 = 0x8fcc, too
// large for a signed 16-bit field.
struct PhaseCase {
    const char* what;
    uint8_t format;
    // Output is relocatable (-r), or final but with relocations kept (-q). Either can turn a value
    // that would be written into a relocation that stays.
    bool relocatable, keep;
    const char* bases; // base symbols to define: "S" _SDA_BASE_ 0x3000, "G" GOT 0x2800, "R" __r13_init 0x3100
    // The relocation: in b.o's .text at `off`, a 16-bit field unless `bits` says otherwise.
    uint8_t rtype;
    uint32_t off;
    int64_t addend;
    const char* target; // "ta", "da", "sd", "orphan" for section-relative, or "=name" for a symbol
    uint16_t bits;
    // Outcome.
    Fate fate;
    int64_t value;           // WRITTEN: the field; KEPT_RELOC: the addend relative to the target section
    const char* kept_target; // KEPT_RELOC: output section of the target
    // Matched as a part of the error output, so a case may give just the beginning of a long
    // message.
    const char* message;     // expected diagnostic, or null for none
};

// P for a field at b.o .text+off is 0x1040 + off.
const PhaseCase phase_cases[] = {
    // Section-relative relocations.
    {"an absolute relocation stays, relative to its target output section", FMT_ELF32PPCBE, false, false, "", R_ABS, 4,
     8, "da", 32, KEPT_RELOC, 0x18, ".data", nullptr},
    {"a PC-relative relocation within the output section is written", FMT_ELF32PPCBE, false, false, "", R_PC, 4, 0x10,
     "ta", 16, WRITTEN, 0x1010 - 0x1044, nullptr, nullptr},
    {"a PC-relative relocation to another output section is written", FMT_ELF32PPCBE, false, false, "", R_PC, 4, 8,
     "da", 16, WRITTEN, 0x2018 - 0x1044, nullptr, nullptr},
    {"with -q a PC-relative relocation to another output section stays", FMT_ELF32PPCBE, false, true, "", R_PC, 4, 8,
     "da", 16, KEPT_RELOC, 0x18, ".data", nullptr},
    {"a PC-relative relocation between output sections is illegal for the format", FMT_ELF32POWERUP, false, false, "",
     R_PC, 4, 8, "da", 16, KEPT_RELOC, 0x18, ".data",
     "Error 24: b.o (.text+0x4): Illegal relative reference to .data+0x18"},
    {"a 16-bit PC-relative relocation out of range", FMT_ELF32PPCBE, false, false, "", R_PC, 4, 0x8000, "da", 16,
     DROPPED, 0, nullptr,
     "Error 25: b.o (.text+0x4): 16bit R_PC reference to .data+0x8010 (value to write: 0x8fcc) out of range"},
    {"a GOT-PC relocation becomes PC-relative", FMT_ELF32PPCBE, false, false, "", R_GOTPC, 0, 0, "ta", 16, WRITTEN,
     -0x40, nullptr, nullptr},
    {"with -r a GOT-PC relocation stays", FMT_ELF32PPCBE, true, false, "", R_GOTPC, 0, 0, "ta", 16, KEPT_RELOC, 0,
     ".text", nullptr},
    {"with -r a PC-relative relocation within its output section is written", FMT_ELF32PPCBE, true, false, "", R_PC, 4,
     0x10, "ta", 16, WRITTEN, 0x1010 - 0x1044, nullptr, nullptr},
    {"with -r a small-data relocation stays", FMT_ELF32PPCBE, true, false, "S", R_SD, 2, 4, "sd", 16, KEPT_RELOC, 4,
     ".sdata", nullptr},
    {"a small-data relocation is measured from _SDA_BASE_", FMT_ELF32PPCBE, false, false, "S", R_SD, 2, 4, "sd", 16,
     WRITTEN, 4, nullptr, nullptr},
    {"a small-data relocation without _SDA_BASE_", FMT_ELF32PPCBE, false, false, "", R_SD, 2, 4, "sd", 16, KEPT_RELOC,
     4, ".sdata", "Error 21: b.o (.text+0x2): Reference to undefined symbol _SDA_BASE_"},
    {"a GOT-relative relocation is measured from the GOT symbol", FMT_ELF32PPCBE, false, false, "G", R_GOTOFF, 0, 0,
     "da", 16, WRITTEN, 0x2010 - 0x2800, nullptr, nullptr},
    {"a __r13_init-relative relocation", FMT_ELF32PPCBE, false, false, "R", R_MOSDREL, 0, 0, "sd", 16, WRITTEN,
     0x3000 - 0x3100, nullptr, nullptr},
    {"a section-offset relocation gives the offset in the output section", FMT_ELF32PPCBE, false, false, "", R_SECOFF,
     0, 4, "da", 16, WRITTEN, 0x14, nullptr, nullptr},
    {"a .data-relative relocation", FMT_ELF32PPCBE, false, false, "", R_AOSBREL, 0, 4, "sd", 32, WRITTEN, 0x1004,
     nullptr, nullptr},
    {"an EABI small-data relocation to a section not meant for it", FMT_ELF32PPCBE, false, false, "S", R_SD21, 0, 0,
     "da", 16, KEPT_RELOC, 0x10, ".data",
     "Error 117: b.o (.text+0x0): Cannot resolve R_SD21 reference to .data, because host section .data is invalid"},
    {"a relocation into a section the output left out", FMT_ELF32PPCBE, false, false, "", R_ABS, 0, 0, "orphan", 32,
     DROPPED, 0, nullptr, "Error 112: b.o (.text+0x0): Cannot resolve reference to .comment, because section"},
    // External references.
    {"an absolute reference to a relocatable symbol becomes a section-relative relocation", FMT_ELF32PPCBE, false,
     false, "", R_ABS, 4, 2, "=var", 32, KEPT_RELOC, 0x1a, ".data", nullptr},
    {"an absolute reference to an absolute symbol is written", FMT_ELF32PPCBE, false, false, "", R_ABS, 4, 1,
     "=ABSVAL", 16, WRITTEN, 0x124, nullptr, nullptr},
    {"a PC-relative reference to an absolute symbol is the distance to it", FMT_ELF32PPCBE, false, false, "", R_PC, 4, 1,
     "=ABSVAL", 16, WRITTEN, 0xf0e0, nullptr, nullptr},
    {"with -r a PC-relative reference to an absolute symbol stays by name", FMT_ELF32PPCBE, true, false, "", R_PC, 4, 1,
     "=ABSVAL", 16, KEPT_XREF, 0, nullptr, nullptr},
    {"a load file cannot hold a PC-relative reference to an absolute symbol", FMT_AMIGAHUNK, false, false, "", R_PC, 4,
     1, "=ABSVAL", 16, DROPPED, 0, nullptr, "Error 27: b.o (.text+0x4): Illegal relative reference to symbol ABSVAL"},
    {"with -r too a reference to an absolute symbol is written", FMT_ELF32PPCBE, true, false, "", R_ABS, 4, 1, "=ABSVAL",
     16, WRITTEN, 0x124, nullptr, nullptr},
    {"an absolute symbol too large for its field", FMT_ELF32PPCBE, false, false, "", R_ABS, 4, 0, "=BIG", 8, DROPPED, 0,
     nullptr,
     "Error 26: b.o (.text+0x4): Referenced absolute symbol BIG=0x1ff + 0x0 (value to write: 0x1ff) doesn't fit "
     "into 8 bits"},
    {"a PC-relative reference within the output section", FMT_ELF32POWERUP, false, false, "", R_PC, 4, 0, "=func", 16,
     WRITTEN, 0x1010 - 0x1044, nullptr, nullptr},
    {"a PC-relative reference to another output section is illegal for the format", FMT_ELF32POWERUP, false, false, "",
     R_PC, 4, 0, "=var", 16, DROPPED, 0, nullptr,
     "Error 27: b.o (.text+0x4): Illegal relative reference to symbol var"},
    {"a PC-relative reference to another output section is computed", FMT_ELF32PPCBE, false, false, "", R_PC, 4, 0,
     "=var", 16, WRITTEN, 0x2018 - 0x1044, nullptr, nullptr},
    {"with -r a PC-relative reference to another output section stays", FMT_ELF32PPCBE, true, false, "", R_PC, 4, 0,
     "=var", 16, KEPT_RELOC, 0x18, ".data", nullptr},
    {"with -r a PC-relative reference within its output section is written", FMT_ELF32PPCBE, true, false, "", R_PC, 4,
     0, "=func", 16, WRITTEN, 0x1010 - 0x1044, nullptr, nullptr},
    {"a 16-bit PC-relative reference 0x8000 bytes forward is out of range", FMT_ELF32PPCBE, false, false, "", R_PC, 0,
     0, "=FWD", 16, DROPPED, 0, nullptr,
     "Error 28: b.o (.text+0x0): Relative reference to relocatable symbol FWD=0x9040 + 0x0 (value to write: "
     "0x8000) doesn't fit into 16 bits"},
    {"a 16-bit PC-relative reference 0x7ffe bytes forward fits", FMT_ELF32PPCBE, false, false, "", R_PC, 0, -2, "=FWD",
     16, WRITTEN, 0x7ffe, nullptr, nullptr},
    {"a 16-bit PC-relative reference 0x8000 bytes back fits", FMT_ELF32PPCBE, false, false, "", R_PC, 0, -0x10000,
     "=FWD", 16, WRITTEN, -0x8000, nullptr, nullptr},
    {"a small-data reference", FMT_ELF32PPCBE, false, false, "S", R_SD, 0, 0, "=small", 16, WRITTEN, 8, nullptr,
     nullptr},
    {"a small-data reference without _SDA_BASE_ writes the offset in its section", FMT_ELF32PPCBE, false, false, "",
     R_SD, 6, 0, "=small", 16, WRITTEN, 8, nullptr, "Error 21: b.o (.text+0x6): Reference to undefined symbol _SDA_BASE_"},
    {"a base-relative reference out of range", FMT_ELF32PPCBE, false, false, "G", R_GOTOFF, 0, 0x10000, "=var", 16,
     DROPPED, 0, nullptr,
     "Error 36: b.o (.text+0x0): Base relative reference to relocatable symbol var=0x2018 + 0x10000 (value to "
     "write: 0xf818) doesn't fit into 16 bits"},
    {"with -r a base-relative reference stays as a section-relative relocation", FMT_ELF32PPCBE, true, false, "", R_SD,
     0, 2, "=small", 16, KEPT_RELOC, 0xa, ".sdata", nullptr},
    {"an EABI small-data reference into .sdata selects r13", FMT_ELF32PPCBE, false, false, "S", R_SD21, 0, 0, "=small",
     16, WRITTEN, 8, nullptr, nullptr},
    {"an EABI small-data reference to a symbol outside the small-data areas", FMT_ELF32PPCBE, false, false, "S", R_SD21,
     0, 0, "=var", 16, DROPPED, 0, nullptr,
     "Error 117: b.o (.text+0x0): Cannot resolve R_SD21 reference to var, because host section .data is invalid"},
    {"a .data-relative reference", FMT_ELF32PPCBE, false, false, "", R_AOSBREL, 0, 0, "=var", 16, WRITTEN, 0x18, nullptr,
     nullptr},
    {"a section-offset reference", FMT_ELF32PPCBE, false, false, "", R_SECOFF, 0, 0, "=var", 16, WRITTEN, 0x18, nullptr,
     nullptr},
    {"a reference to a symbol whose section the output left out", FMT_ELF32PPCBE, false, false, "", R_ABS, 0, 0,
     "=lost", 32, WRITTEN, 0, nullptr,
     "Error 112: b.o (.text+0x0): Cannot resolve reference to lost, because section .comment was not recognized by "
     "the linker script"},
    {"an unresolved reference stays on the external list", FMT_ELF32PPCBE, true, false, "", R_ABS, 0, 0, "=", 32,
     KEPT_XREF, 0, nullptr, nullptr},
    {"a pure reference writes nothing and is dropped", FMT_ELF32PPCBE, false, false, "", R_NONE, 0, 0, "=var", 32,
     DROPPED, 0, nullptr, nullptr},
};

// Maps the table's short names to the sections of this link. A name other than the three tested
// here selects the section left out of the output.
Section* named_section(PhaseLink& p, const char* n)
{
    if (!strcmp(n, "ta"))
        return p.ta;
    if (!strcmp(n, "da"))
        return p.da;
    if (!strcmp(n, "sd"))
        return p.sd;
    return p.orphan;
}

// Each case gets its own link, since relocating changes lists, section contents and the error
// state. The test then checks four things together: the message, the list the relocation is on,
// the bytes of the field and, if it was kept, its new target and addend.
TEST(RelocationPhase, ComputesKeepsOrRejectsEachRelocation)
{
    for (const PhaseCase& c : phase_cases) {
        SCOPED_TRACE(c.what);
        PhaseLink p = phase_link(c.format, c.relocatable, c.keep);
        if (strchr(c.bases, 'S'))
            define_abs(p, "_SDA_BASE_", 0x3000);
        // The name of the GOT symbol comes from the link itself and is not spelled out here.
        if (strchr(c.bases, 'G'))
            define_abs(p, p.gv->got_base_name, 0x2800);
        if (strchr(c.bases, 'R'))
            define_abs(p, "__r13_init", 0x3100);
        // 0x1ff is just too wide for the 8-bit case, whose field ends at 255.
        define_abs(p, "BIG", 0x1ff);
        // FWD: a symbol of .text placed 0x8000 behind the field at 0x1040.
        addsymbol(p.gv, p.ta, "FWD", nullptr, 0x9040, SYM_RELOC, 0, SYMI_FUNC, SYMB_GLOBAL, 0, true);
        p.text->size = 0x80;

        Reloc* r;
        if (c.target[0] == '=') {
            // A lone "=" means a reference that nothing defines. It needs some name, and its
            // symbol pointer stays null.
            const char* name = c.target[1] ? c.target + 1 : "nowhere";
            // With a name and no section the relocation is an external reference; the other branch
            // passes a section and no name.
            r = newreloc(p.gv, p.tb, name, nullptr, 0, c.off, c.rtype, c.addend);
            addreloc(p.tb, r, 0, c.bits, -1);
            // The phase expects references to be tied to their symbols already, so the test does
            // the lookup that normally comes earlier.
            r->relocsect.symbol = c.target[1] ? findsymbol(p.gv, p.tb, name) : nullptr;
            if (c.target[1]) {
                ASSERT_NE(r->relocsect.symbol, nullptr);
            }
        } else {
            r = newreloc(p.gv, p.tb, nullptr, named_section(p, c.target), 0, c.off, c.rtype, c.addend);
            addreloc(p.tb, r, 0, c.bits, -1);
        }

        CaptureStderr();
        linker_relocate(p.gv);
        std::string err = GetCapturedStderr();

        // Where no message is expected, the text is searched for "Error" and need not be empty, so
        // other output does not fail the case.
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else
            EXPECT_EQ(err.find("Error"), std::string::npos) << err;

        // The lists are searched for this very record, because a kept relocation is moved and not
        // replaced by a new one.
        bool in_relocs = false, in_xrefs = false;
        for (Reloc* x : each<Reloc>(p.text->relocs))
            in_relocs |= x == r;
        for (Reloc* x : each<Reloc>(p.text->xrefs))
            in_xrefs |= x == r;
        // For WRITTEN and DROPPED both comparisons expect false, so a resolved relocation may not
        // linger on either list.
        EXPECT_EQ(in_relocs, c.fate == KEPT_RELOC);
        EXPECT_EQ(in_xrefs, c.fate == KEPT_XREF);
        EXPECT_TRUE(p.tb->relocs.empty() && p.tb->xrefs.empty()) << "taken off the member section";
        // Holds for dropped relocations as well: the offset is rebased from b.o's part to the
        // output section before the outcome is decided.
        EXPECT_EQ(r->offset, 0x40 + c.off) << "offset relative to the output section";

        // Shifting a 64-bit value by 64 is undefined in C++, so that width gets its mask
        // separately.
        uint64_t m = c.bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << c.bits) - 1;
        // The read sign-extends, while the table holds some values as negative and others as plain
        // bit patterns. Masking both sides makes them comparable: ABSVAL + 1 - 0x1044 is -0xf20,
        // which in 16 bits is the 0xf0e0 of the table.
        int64_t field = readsection(p.gv, R_ABS, p.text->data + 0x40 + c.off, 0, c.bits, -1);
        if (c.fate == WRITTEN) {
            EXPECT_EQ(static_cast<uint64_t>(field) & m, static_cast<uint64_t>(c.value) & m);
        } else {
            EXPECT_EQ(field, 0) << "nothing written";
        }
        // A kept reference has lost its name and points at an output section instead. Its addend
        // is the distance from the start of that section: var at 0x2018 with addend 2 becomes
        // .data + 0x1a.
        if (c.fate == KEPT_RELOC && c.kept_target) {
            EXPECT_EQ(r->xrefname, nullptr);
            ASSERT_NE(r->relocsect.lnk, nullptr);
            EXPECT_STREQ(r->relocsect.lnk->name, c.kept_target);
            EXPECT_EQ(r->addend, c.value);
        }
        EXPECT_EQ(p.gv->errors_seen != 0, c.message != nullptr);
    }
}

// R_SD21 changes two places in an instruction: the displacement, and the register field that must
// name the base it was measured from. The name of the target's output section selects both.
TEST(RelocationPhase, EabiSmallDataSelectsTheBaseRegisterByOutputSection)
{
    struct {
        const char* secname;
        int reg;
        // The second area has its base above the target, so its displacement is negative, -0x3f8.
        // The sdata0 area uses register 0 and no base symbol, so the whole address has to fit into
        // the displacement.
        int64_t value; // target .sxxx+8 at 0x3008
    } cases[] = {{".sdata", 13, 8}, {".sbss", 13, 8}, {".sdata2", 2, 0x3008 - 0x3400},
                 {".PPC.EMB.sdata0", 0, 0x3008}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.secname);
        PhaseLink p = phase_link(FMT_ELF32PPCBE);
        // Renaming the one small-data output section lets all cases share the same placement and
        // addresses.
        p.sdata->name = c.secname;
        define_abs(p, "_SDA_BASE_", 0x3000);
        define_abs(p, "_SDA2_BASE_", 0x3400);
        // addi rD,rA,d with rA = 31 (0x1f) in the low bits of byte 1.
        uint8_t* insn = p.text->data + 0x40;
        insn[0] = 0x38;
        // Byte 1 is 0x7f: the upper three bits belong to rD = 3 and the lower five are rA.
        // Starting with rA all ones shows that the old register is cleared and not merged by OR;
        // for r13 the byte must become 0x6d.
        insn[1] = 0x7f;
        Reloc* r = newreloc(p.gv, p.tb, nullptr, p.sd, 0, 0, R_SD21, 8);
        // The offset names the start of the instruction and the displacement begins at bit 16.
        // This keeps the register field within the relocated word.
        addreloc(p.tb, r, 16, 16, -1);
        CaptureStderr();
        linker_relocate(p.gv);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(err, "");
        EXPECT_EQ(insn[0], 0x38);
        EXPECT_EQ(insn[1], 0x60 | c.reg) << "register field replaced, rD kept";
        // read16be yields an unsigned number, so the cast is needed to compare a negative
        // displacement.
        EXPECT_EQ(static_cast<int16_t>(read16be(insn + 2)), c.value);
    }
}

// The field must get 0 plus the addend, without an error and without a relocation left in the
// output.
TEST(RelocationPhase, WeakUndefinedReferenceResolvesToZero)
{
    PhaseLink p = phase_link(FMT_ELF32PPCBE);
    Symbol* weak = newrec<Symbol>();
    weak->name = "maybe";
    weak->type = SYM_RELOC;
    weak->bind = SYMB_LOCAL;
    // Being tied to the linker's dummy section marks the symbol as having no real definition.
    weak->relsect = dummy_section(p.gv, p.b);
    Reloc* r = newreloc(p.gv, p.tb, "maybe", nullptr, 0, 8, R_ABS, 0x10);
    addreloc(p.tb, r, 0, 32, -1);
    r->relocsect.symbol = weak;
    // Old contents that are not zero show that the result replaces the field and is not added to
    // it.
    write32be(p.text->data + 0x48, 0xdeadbeef);
    CaptureStderr();
    linker_relocate(p.gv);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(read32be(p.text->data + 0x48), 0x10u);
    EXPECT_TRUE(p.text->relocs.empty()) << "no relocation against the linker's dummy section";
}

// The distance is -0x30, so the bytes must be d0 ff ff ff.
TEST(RelocationPhase, LittleEndianLinksWriteLittleEndianFields)
{
    PhaseLink p = phase_link(FMT_ELF32I386);
    p.gv->endianness = 0;
    Reloc* r = newreloc(p.gv, p.tb, nullptr, p.ta, 0, 0, R_PC, 0x10);
    addreloc(p.tb, r, 0, 32, -1);
    linker_relocate(p.gv);
    EXPECT_EQ(read32le(p.text->data + 0x40), static_cast<uint32_t>(0x1010 - 0x1040));
}

TEST(RelocationPhase, AFieldOutsideItsSectionIsReportedNotWritten)
{
    PhaseLink p = phase_link(FMT_ELF32PPCBE);
    // The relocation starts inside b.o's .text, but two of its four bytes lie past the end, so
    // checking the start alone would not catch it.
    Reloc* r = newreloc(p.gv, p.tb, nullptr, p.ta, 0, 0x3e, R_PC, 0);
    addreloc(p.tb, r, 0, 32, -1); // 0x40 + 0x3e + 4 > 0x80
    // The fatal error ends the process, so the call runs in a child process where its exit code
    // and message can be examined.
    EXPECT_EXIT(linker_relocate(p.gv), testing::ExitedWithCode(1), "Fatal error 13: b.o: File format corrupted");
}

// ---------------------------------------------------------------- the value of each type

// The operands of one link, in the psABI's notation: the field at P (b.o's
// .text+8), its target X = S + A in the output section .sdata (a.o's .sdata
// at +4 with addend 8, or the symbol "small" at 0x3008 with addend 4), and a
// different address for each base, so that a value taken from the wrong
// operand shows.
constexpr int64_t P = 0x1048;
// Both ways of naming the target reach this address: the section at 0x3004 with addend 8, and
// "small" at 0x3008 with addend 4.
constexpr int64_t X = 0x300c;
constexpr int64_t SEC = 0x3000;
constexpr int64_t GOT = 0x2804, SDA = 0x3110, SDA2 = 0x3220, R13 = 0x3330, DATA = 0x2000;
constexpr int64_t FIXED = 0x4440; // an absolute symbol

// Used as an index into via_name, so the two must keep the same order.
enum Via { SECTION, SYMBOL, ABSOLUTE };
const char* const via_name[] = {"section-relative", "to a symbol", "to an absolute symbol"};

// Which base symbols a link defines.
enum : unsigned { NO_GOT = 1, NO_SDA = 2, NO_SDA2 = 4, NO_R13 = 8, NO_DATA = 16 };

// Keeps the link together with its relocation and captured errors, so that a test can ask about
// the outcome after linking.
struct OneReloc {
    PhaseLink p;
    Reloc* r;
    std::string err;
    // b.o's part starts at 0x40 in .text and the field lies 8 bytes into it.
    uint32_t field() const { return read32be(p.text->data + 0x48); }
    // Looking at the first entry is enough, as each such link holds a single relocation. The
    // comparison is between list nodes.
    bool kept_reloc() const { return !p.text->relocs.empty() && p.text->relocs.first() == &r->n; }
    bool kept_xref() const { return !p.text->xrefs.empty() && p.text->xrefs.first() == &r->n; }
};

// Links one relocation of `rtype` with a 32-bit field at P.
OneReloc link_one(uint8_t rtype, Via via, unsigned missing = 0)
{
    OneReloc o{phase_link(FMT_ELF32PPCBE), nullptr, ""};
    PhaseLink& p = o.p;
    // Shifts a.o's part off the start of .sdata, so that its address and that of the output
    // section differ. Otherwise a value measured from the wrong one of the two would look right.
    // The address has to be changed along with the offset.
    p.sd->offset = 4;
    p.sd->va = 0x3004;
    if (!(missing & NO_GOT))
        define_abs(p, p.gv->got_base_name, GOT);
    if (!(missing & NO_SDA))
        define_abs(p, "_SDA_BASE_", SDA);
    if (!(missing & NO_SDA2))
        define_abs(p, "_SDA2_BASE_", SDA2);
    if (!(missing & NO_R13))
        define_abs(p, "__r13_init", R13);
    // No output section is then called .data, although its contents and address remain.
    if (missing & NO_DATA)
        p.data->name = ".data1";
    define_abs(p, "FIXED", FIXED);
    if (via == SECTION) {
        o.r = newreloc(p.gv, p.tb, nullptr, p.sd, 0, 8, rtype, 8);
    } else {
        const char* name = via == SYMBOL ? "small" : "FIXED";
        o.r = newreloc(p.gv, p.tb, name, nullptr, 0, 8, rtype, 4);
        o.r->relocsect.symbol = findsymbol(p.gv, p.tb, name);
    }
    addreloc(p.tb, o.r, 0, 32, -1);
    CaptureStderr();
    linker_relocate(p.gv);
    o.err = GetCapturedStderr();
    return o;
}

struct ValueCase {
    const char* what;
    uint8_t rtype;
    int64_t value;
};

// The differences are taken in 64 bits and compared as 32-bit patterns. For small data 0x300c -
// 0x3110 = -0x104, so the field holds 0xfffffefc. The 32-bit field also covers the register bits
// that R_SD21 sets, so its value shows no register number.
const ValueCase value_cases[] = {
    {"PC-relative: S + A - P", R_PC, X - P},
    {"local PC-relative: S + A - P", R_LOCALPC, X - P},
    {"PC-relative to the GOT entry S stands for: S + A - P", R_GOTPC, X - P},
    {"PC-relative to the PLT slot S stands for: S + A - P", R_PLTPC, X - P},
    {"the GOT entry S stands for, from the GOT base: S + A - GOT", R_GOT, X - GOT},
    {"from the GOT base: S + A - GOT", R_GOTOFF, X - GOT},
    {"small data: S + A - _SDA_BASE_", R_SD, X - SDA},
    {"second small-data area: S + A - _SDA2_BASE_", R_SD2, X - SDA2},
    {"EABI small data in .sdata: S + A - _SDA_BASE_", R_SD21, X - SDA},
    {"from __r13_init: S + A - __r13_init", R_MOSDREL, X - R13},
    {"from the output section .data: S + A - .data", R_AOSBREL, X - DATA},
    {"offset in the target's output section: S + A - SEC", R_SECOFF, X - SEC},
};

// Section-relative relocations and symbol references must agree on the value, so each type is
// linked both ways and compared with one expected number.
TEST(RelocationValues, EachTypeGivesASectionAndASymbolTheSameValue)
{
    for (const ValueCase& c : value_cases) {
        for (Via via : {SECTION, SYMBOL}) {
            SCOPED_TRACE(std::string(c.what) + ", " + via_name[via]);
            OneReloc o = link_one(c.rtype, via);
            EXPECT_EQ(o.err, "");
            EXPECT_FALSE(o.kept_reloc() || o.kept_xref()) << "resolved, not kept";
            EXPECT_EQ(o.field(), static_cast<uint32_t>(c.value));
        }
    }
}

// A reference to a fixed address gets the address itself, whatever base its
// type would be measured from, except a GOT-relative one, which the ABIs
// measure from the GOT also for a fixed address (glibc's
// __ehdr_start@GOTOFF); a PC-relative type gets the distance to it.
const ValueCase fixed_cases[] = {
    {"absolute", R_ABS, FIXED + 4},
    {"unaligned absolute", R_UABS, FIXED + 4},
    {"small data", R_SD, FIXED + 4},
    {"from the GOT base", R_GOTOFF, FIXED + 4 - GOT},
    {"section offset", R_SECOFF, FIXED + 4},
    {"PC-relative", R_PC, FIXED + 4 - P},
    {"PC-relative through the PLT", R_PLTPC, FIXED + 4 - P},
};

// The target is 0x4444. It is written as it stands for absolute, small-data and section-offset
// types, becomes 0x1c40 from the GOT and 0x33fc from the field.
TEST(RelocationValues, AReferenceToAFixedAddress)
{
    for (const ValueCase& c : fixed_cases) {
        SCOPED_TRACE(c.what);
        OneReloc o = link_one(c.rtype, ABSOLUTE);
        EXPECT_EQ(o.err, "");
        EXPECT_FALSE(o.kept_reloc() || o.kept_xref()) << "resolved, not kept";
        EXPECT_EQ(o.field(), static_cast<uint32_t>(c.value));
    }
}

// Without its base a section-relative relocation stays in the output with
// the message; a reference is dropped, and where only the base symbol is
// undefined its field gets the offset of the target in its output section.
struct MissingBaseCase {
    const char* what;
    uint8_t rtype;
    unsigned missing;
    const char* base; // named in message 21; null: the GOT's name; "" for message 120
    // Expected contents of the 32-bit field for the two ways of naming the target, in the order in
    // which the test tries them.
    uint32_t section_field, symbol_field;
};

// X - SEC is 0xc, the target's offset in .sdata. For R_SD21 against a section the register number
// 13 is already in the low bits of byte 1 when the base turns out to be missing, hence 0x000d0000
// and not 0.
const MissingBaseCase missing_base_cases[] = {
    {"no GOT symbol", R_GOTOFF, NO_GOT, nullptr, 0, X - SEC},
    {"no _SDA_BASE_", R_SD, NO_SDA, "_SDA_BASE_", 0, X - SEC},
    {"no _SDA2_BASE_", R_SD2, NO_SDA2, "_SDA2_BASE_", 0, X - SEC},
    {"no __r13_init", R_MOSDREL, NO_R13, "__r13_init", 0, X - SEC},
    {"an EABI small-data relocation in .sdata without _SDA_BASE_ still selects r13", R_SD21, NO_SDA, "_SDA_BASE_",
     0x000d0000, X - SEC},
    {"no output section .data", R_AOSBREL, NO_DATA, "", 0, 0},
};

TEST(RelocationValues, ABaseRelativeTypeWithoutItsBase)
{
    for (const MissingBaseCase& c : missing_base_cases) {
        for (Via via : {SECTION, SYMBOL}) {
            SCOPED_TRACE(std::string(c.what) + ", " + via_name[via]);
            OneReloc o = link_one(c.rtype, via, c.missing);
            std::string expect = "b.o (.text+0x8): ";
            // The empty string selects the message about the missing section, while a null pointer
            // falls through to the GOT symbol's name. The pointer has to be tested before it is
            // read.
            if (c.base && !*c.base)
                expect = "Error 120: " + expect + "Relocation based on missing .data section";
            else
                expect = "Error 21: " + expect + "Reference to undefined symbol " +
                         (c.base ? c.base : o.p.gv->got_base_name);
            EXPECT_NE(o.err.find(expect), std::string::npos) << o.err;
            // Keeping the relocation is expected just for the section-relative form; the symbol
            // form must be on neither list.
            EXPECT_EQ(o.kept_reloc(), via == SECTION);
            EXPECT_FALSE(o.kept_xref());
            EXPECT_EQ(o.field(), via == SECTION ? c.section_field : c.symbol_field);
        }
    }
}

// ---------------------------------------------------------------- calc_relocs

TEST(CalcRelocs, GivesTheAbsoluteAndPcRelativeValues)
{
    struct {
        uint8_t rtype;
        int64_t value; // S = .sdata at 0x3000, A = 0xc, P = .text+0x48
    } cases[] = {{R_ABS, X}, {R_UABS, X}, {R_PC, X - P}};
    for (auto& c : cases) {
        SCOPED_TRACE(reloc_name(c.rtype));
        PhaseLink p = phase_link(FMT_ELF32PPCBE);
        // The relocation goes straight onto the output section's list, so its offset counts from
        // there and already includes b.o's 0x40.
        Reloc* r = make_reloc(c.rtype, {{0, 32, -1}}, 0x48);
        // At this stage the target is an output section, as the relocation phase leaves it in
        // relocations it keeps.
        r->relocsect.lnk = p.sdata;
        r->addend = 0xc;
        addtail(&p.text->relocs, &r->n);
        calc_relocs(p.gv, p.text);
        EXPECT_EQ(read32be(p.text->data + 0x48), static_cast<uint32_t>(c.value));
    }
}

// Fills the fields for relocations that remain in the output. The absolute one gives 0x2000 + 0x18
// = 0x2018, the PC-relative one 0x2004 - 0x1008 = 0xffc, and R_NONE leaves its field at zero
// despite its 32-bit insert.
TEST(CalcRelocs, ResolvesWhatTheOutputKeeps)
{
    PhaseLink p = phase_link(FMT_ELF32PPCBE);
    Reloc* abs = make_reloc(R_ABS, {{0, 32, -1}}, 0);
    abs->relocsect.lnk = p.data;
    abs->addend = 0x18;
    Reloc* pc = make_reloc(R_PC, {{0, 16, -1}}, 8);
    pc->relocsect.lnk = p.data;
    pc->addend = 4;
    Reloc* none = make_reloc(R_NONE, {{0, 32, -1}}, 12);
    none->relocsect.lnk = p.data;
    addtail(&p.text->relocs, &abs->n);
    addtail(&p.text->relocs, &pc->n);
    addtail(&p.text->relocs, &none->n);
    calc_relocs(p.gv, p.text);
    EXPECT_EQ(read32be(p.text->data), 0x2018u);
    EXPECT_EQ(read16be(p.text->data + 8), 0x2004 - 0x1008);
    EXPECT_EQ(read32be(p.text->data + 12), 0u);
    // Counting the entries shows that calculating a value does not take its relocation off the
    // list, unlike linker_relocate, which removes those it resolves.
    int n = 0;
    for (Reloc* x : each<Reloc>(p.text->relocs))
        n += x != nullptr;
    EXPECT_EQ(n, 3) << "the list is not changed";
}

TEST(CalcRelocs, ReportsAValueThatDoesNotFit)
{
    PhaseLink p = phase_link(FMT_ELF32PPCBE);
    // The message names the output file here, because a relocation on an output section no longer
    // belongs to one input object.
    p.gv->dest_name = "prog";
    // The target is the start of .data with no addend, so the value is 0x2000, beyond the 255 that
    // an 8-bit field can take.
    Reloc* r = make_reloc(R_ABS, {{0, 8, -1}}, 2);
    r->relocsect.lnk = p.data;
    addtail(&p.text->relocs, &r->n);
    CaptureStderr();
    calc_relocs(p.gv, p.text);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Error 35: prog (.text+0x2): Calculated value 0x2000 doesn't fit into relocation type R_ABS "
                       "(offset=0, size=8, mask=0xffffffffffffffff)"),
              std::string::npos)
        << err;
}

} // namespace
