// Amiga hunk writers and symbol lookup driven on hand-built output sections:
// the PowerPC relocation blocks (which a link never leaves behind, because a
// PC-relative reference between hunks is refused before writing) and the
// lookup that prefers a definition for the referencing processor.
#include "driver/fff.h"
#include "engine_fixture.h"

#include <ostream>
#include <vector>

namespace {

std::vector<uint32_t> write_object(GlobalVars* gv, uint8_t format)
{
    FILE* f = tmpfile();
    fff[format]->writeobject(gv, f);
    long n = ftell(f);
    rewind(f);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    std::vector<uint32_t> longs;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        longs.push_back(read32be(&bytes[i]));
    return longs;
}

// A code hunk of 0x48 bytes with one PC-relative relocation into a data hunk.
struct PpcCase {
    const char* what;
    uint8_t format;
    uint8_t codeflags;
    uint16_t bpos, bsiz;
    int64_t mask;
    uint32_t offset;
    uint32_t want_type;   // type longword of the code hunk
    uint32_t want_block;  // 0: no block, error 32 instead
    uint32_t want_offset; // offset the block names
};

const PpcCase ppc_cases[] = {
    {"b in PowerPC code goes into HUNK_RELRELOC26", FMT_AMIGAEHF, 0x21, 6, 24, 0x3fffffc, 0x40, 1257, 1260, 0x40},
    {"a branch mask with high bits set still matches", FMT_AMIGAEHF, 0x21, 6, 24, -4, 0x40, 1257, 1260, 0x40},
    {"bc in PowerPC code names its halfword in HUNK_RELRELOC16", FMT_AMIGAEHF, 0x21, 16, 14, 0xfffc, 0x20, 1257, 1005,
     0x22},
    {"memory bits go with the PowerPC hunk type", FMT_AMIGAEHF, 0xa1, 6, 24, 0x3fffffc, 0x40, 0x800004e9, 1260, 0x40},
    {"a branch in 68k code has no block", FMT_AMIGAEHF, 0x01, 6, 24, 0x3fffffc, 0x40, 1001, 0, 0},
    {"amigahunk objects have no PowerPC blocks", FMT_AMIGAHUNK, 0x21, 6, 24, 0x3fffffc, 0x40, 1001, 0, 0},
    {"a 24-bit field elsewhere has no block", FMT_AMIGAEHF, 0x21, 8, 24, 0x3fffffc, 0x40, 1257, 0, 0},
    {"a 14-bit field with another mask has no block", FMT_AMIGAEHF, 0x21, 16, 14, 0xfff8, 0x20, 1257, 0, 0},
};

std::ostream& operator<<(std::ostream& os, const PpcCase& c) { return os << c.what; }

class HunkPpcReloc : public ::testing::TestWithParam<PpcCase> {};

TEST_P(HunkPpcReloc, WritesTheBlockOrRefuses)
{
    const PpcCase& c = GetParam();
    GlobalVars* gv = enginetest::fresh_link(c.format);
    gv->dest_object = 1;
    gv->dest_name = "t.o";
    LinkedSection* code = create_lnksect(gv, "", ST_CODE, c.codeflags, SP_READ | SP_EXEC, 2);
    LinkedSection* data = create_lnksect(gv, "", ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 2);
    code->size = code->filesize = 0x48;
    code->data = static_cast<uint8_t*>(alloczero(0x48));
    data->size = data->filesize = 4;
    data->data = static_cast<uint8_t*>(alloczero(4));
    Reloc* r = newrec<Reloc>();
    r->rtype = R_PC;
    r->offset = c.offset;
    r->relocsect.lnk = data;
    addreloc(nullptr, r, c.bpos, c.bsiz, c.mask);
    addtail(&code->relocs, &r->n);

    testing::internal::CaptureStderr();
    std::vector<uint32_t> out = write_object(gv, c.format);
    std::string err = testing::internal::GetCapturedStderr();

    // 999 "t.o" | 1000 0 | type, 18 longwords of contents | blocks
    ASSERT_GE(out.size(), 26u);
    EXPECT_EQ(out[5], c.want_type);
    EXPECT_EQ(out[6], 0x12u);
    std::vector<uint32_t> after(out.begin() + 7 + 0x12, out.end());
    if (c.want_block) {
        std::vector<uint32_t> want = {c.want_block, 1, 1, c.want_offset, 0, 1010};
        EXPECT_EQ(std::vector<uint32_t>(after.begin(), after.begin() + 6), want);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(after[0], 1010u) << "no relocation block may be written";
        EXPECT_NE(err.find("Error 32: Target amigahunk: Unsupported relocation type R_PC"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HunkPpcReloc, ::testing::ValuesIn(ppc_cases));

// Load files write PowerPC code as ordinary code hunks.
TEST(HunkLoadFile, PowerPcCodeIsAnOrdinaryCodeHunk)
{
    GlobalVars* gv = enginetest::fresh_link(FMT_AMIGAEHF);
    gv->dest_name = "t";
    LinkedSection* code = create_lnksect(gv, ".text", ST_CODE, 0x21, SP_READ | SP_EXEC, 2);
    code->size = code->filesize = 4;
    code->data = static_cast<uint8_t*>(alloczero(4));
    FILE* f = tmpfile();
    fff[FMT_AMIGAEHF]->writeexec(gv, f);
    rewind(f);
    uint8_t b[44];
    ASSERT_EQ(fread(b, 1, sizeof b, f), 40u);
    fclose(f);
    const uint32_t want[] = {1011, 0, 1, 0, 0, 1, 1001, 1, 0, 1010};
    for (size_t i = 0; i < 10; i++)
        EXPECT_EQ(read32be(b + 4 * i), want[i]) << "longword " << i;
}

// Several definitions of one name in a global-table chain: a reference from
// PowerPC code takes the first relocatable one in PowerPC code, any other
// reference the first relocatable one outside PowerPC code, and without a
// referencing section, or when nothing fits, the first one.
struct LookupCase {
    const char* what;
    int refsec;          // -1 none, 0 68k code, 1 PowerPC code
    const char* chain;   // per symbol: 'p' reloc in PowerPC code, 'm' reloc in 68k code, 'a' absolute
    int want;            // index in the chain
};

const LookupCase lookup_cases[] = {
    {"PowerPC reference skips a 68k definition", 1, "mp", 1},
    {"68k reference skips a PowerPC definition", 0, "pm", 1},
    {"PowerPC reference takes the first PowerPC definition", 1, "mpp", 1},
    {"no fitting definition gives the first one", 1, "mm", 0},
    {"without a section the first one", -1, "pm", 0},
    {"an absolute symbol is taken at once", 1, "ma", 1},
    {"a single definition", 0, "p", 0},
};

std::ostream& operator<<(std::ostream& os, const LookupCase& c) { return os << c.what; }

class HunkLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(HunkLookup, PrefersTheReferencingProcessor)
{
    const LookupCase& c = GetParam();
    for (uint8_t format : {FMT_AMIGAHUNK, FMT_AMIGAEHF}) {
        GlobalVars* gv = enginetest::fresh_link(format);
        ObjectUnit* obj = enginetest::make_module(gv, "x.o");
        Section* m68k = enginetest::code_section(obj, ".m");
        Section* ppc = enginetest::code_section(obj, ".p");
        ppc->flags |= SF_EHFPPC;
        // an unrelated name in the same bucket must be passed over
        std::vector<Symbol*> syms;
        uint32_t bucket = elf_hash("_f") & 0xffff;
        Symbol** link = &gv->symbols[bucket];
        Symbol* other = newrec<Symbol>();
        other->name = "_other";
        other->type = SYM_RELOC;
        other->relsect = ppc;
        *link = other;
        link = &other->glob_chain;
        for (const char* p = c.chain; *p; p++) {
            Symbol* s = newrec<Symbol>();
            s->name = "_f";
            s->type = *p == 'a' ? SYM_ABS : SYM_RELOC;
            s->relsect = *p == 'p' ? ppc : m68k;
            s->bind = SYMB_GLOBAL;
            *link = s;
            link = &s->glob_chain;
            syms.push_back(s);
        }
        Section* from = c.refsec < 0 ? nullptr : (c.refsec ? ppc : m68k);
        EXPECT_EQ(fff[format]->findsymbol(gv, from, "_f"), syms[c.want]) << c.what << " (" << fff[format]->name << ")";
        EXPECT_EQ(fff[format]->findsymbol(gv, from, "_g"), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HunkLookup, ::testing::ValuesIn(lookup_cases));

TEST(HunkLookup, FollowsIndirectSymbolsAndStopsOnLoops)
{
    GlobalVars* gv = enginetest::fresh_link(FMT_AMIGAHUNK);
    auto put = [&](const char* name, uint8_t type, const char* indir) {
        Symbol* s = newrec<Symbol>();
        s->name = name;
        s->type = type;
        s->indir_name = indir;
        uint32_t b = elf_hash(name) & 0xffff;
        s->glob_chain = gv->symbols[b];
        gv->symbols[b] = s;
        return s;
    };
    Symbol* target = put("_t", SYM_ABS, nullptr);
    put("_i", SYM_INDIR, "_t");
    put("_loop1", SYM_INDIR, "_loop2");
    put("_loop2", SYM_INDIR, "_loop1");
    EXPECT_EQ(fff[FMT_AMIGAHUNK]->findsymbol(gv, nullptr, "_i"), target);
    EXPECT_EQ(fff[FMT_AMIGAHUNK]->findsymbol(gv, nullptr, "_loop1"), nullptr);
}

} // namespace
