// Joining without a script: which output section each input section joins,
// merging of tied output sections, addresses, common allocation, and the
// helpers writers use to find small-data, text, data and bss sections.
#include "driver/fff.h"
#include "engine_fixture.h"

#include <algorithm>
#include <vector>

using namespace enginetest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Formats used: elf32m68k has no joining rule of its own and its sections
// start at 0; aoutnull's output sections follow each other.

struct Sec {
    const char* obj; // module name
    const char* name;
    // ST_BSS also makes build() pass a null data pointer and add SF_UNINITIALIZED; other types get
    // zeroed bytes of the given size.
    uint8_t type;
    uint32_t size;
    // Exponent of a power of two, not a byte count: 4 asks for a 16-byte boundary, so b.o's .text
    // behind the 0x1c bytes of a.o's lands at 0x20.
    uint8_t align;
    uint8_t extra_flags = 0;        // SF_SMALLDATA ...
    uint8_t prot = 0;               // 0: by type
    const char* refs = nullptr;     // "mod:name" of a section it references PC-relatively
};

// State of one test link. secs has the order of the list given to build(), which pairs the two by
// index, and mods keeps the modules in the order of their first mention, so mods[0] belongs to the
// first section listed.
struct Link {
    GlobalVars* gv;
    std::vector<std::pair<ObjectUnit*, std::string>> mods;
    std::vector<Section*> secs;
};

// A module is made and added to the link at the first mention of its name; later mentions find it
// again. The command-line order that the tests rely on is therefore the order in which names first
// turn up in the section list.
ObjectUnit* module_named(Link& l, const char* name)
{
    for (auto& m : l.mods)
        if (m.second == name)
            return m.first;
    ObjectUnit* obj = make_module(l.gv, name);
    add_objunit(l.gv, obj, false);
    l.mods.emplace_back(obj, name);
    return obj;
}

// Splits at the first colon, so "a.o:.data" means section .data of module a.o, and returns the
// first match. An unknown reference records a test failure and returns null, so the caller goes on
// running.
Section* find_sec(Link& l, const char* ref)
{
    std::string r(ref);
    auto colon = r.find(':');
    std::string mod = r.substr(0, colon), name = r.substr(colon + 1);
    for (Section* s : l.secs)
        if (mod == s->obj->objname && name == s->name)
            return s;
    ADD_FAILURE() << "no section " << ref;
    return nullptr;
}

// Works in two rounds: sections first, references second. A reference may name a section further
// down the list, as a.o's .text does with a.o's .data, and find_sec() could not find it before it
// is made.
Link build(uint8_t format, std::initializer_list<Sec> secs)
{
    Link l;
    l.gv = fresh_link(format);
    for (const Sec& s : secs) {
        ObjectUnit* obj = module_named(l, s.obj);
        uint8_t flags = SF_ALLOC | s.extra_flags;
        // An explicit protection wins; with 0 code gets read and execute, everything else read and
        // write. A section without any access right can therefore not be asked for here.
        uint8_t prot = s.prot ? s.prot : s.type == ST_CODE ? SP_READ | SP_EXEC : SP_READ | SP_WRITE;
        uint8_t* data = nullptr;
        if (s.type == ST_BSS)
            flags |= SF_UNINITIALIZED;
        else
            data = static_cast<uint8_t*>(alloczero(s.size ? s.size : 1));
        l.secs.push_back(add_section(obj, s.name, data, s.size, s.type, flags, prot, s.align, false));
    }
    auto it = secs.begin();
    // secs has no index operator in an initializer_list, so the iterator runs in step with the
    // index. This holds because the loop above adds exactly one Section for each entry.
    for (size_t i = 0; i < l.secs.size(); i++, it++)
        if (it->refs)
            addrelref(&l.secs[i]->relrefs, find_sec(l, it->refs));
    return l;
}

// "name:type@base+size[mod:sec@va ...]" for every output section.
std::string layout(GlobalVars* gv)
{
    std::string s;
    char buf[128];
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        // Numbers are hexadecimal without a prefix: ".text:code@0+30[...]" is a code section at 0
        // with 0x30 bytes. The expected strings in the tests have to follow this form to the
        // blank.
        snprintf(buf, sizeof buf, "%s%s:%s@%x+%x[", s.empty() ? "" : " ", ls->name, sec_names[ls->type], ls->base,
                 ls->size);
        s += buf;
        bool first = true;
        for (Section* m : each<Section>(ls->sections)) {
            snprintf(buf, sizeof buf, "%s%s:%s@%x", first ? "" : " ", m->obj->objname, m->name, m->va);
            s += buf;
            first = false;
            // Both checks run for the members of any layout that is printed: a member points back
            // to the output section whose list it is in, and its address is the section's base
            // plus its offset.
            EXPECT_EQ(m->lnksec, ls);
            EXPECT_EQ(m->va, ls->base + m->offset);
        }
        s += "]";
    }
    return s;
}

// Without err the link has to be silent, and any message fails the test. A test that expects
// messages passes err and compares them itself; the layout is returned in both cases.
std::string join(Link& l, std::string* err = nullptr)
{
    CaptureStderr();
    linker_join(l.gv);
    std::string e = GetCapturedStderr();
    if (err)
        *err = e;
    else
        EXPECT_EQ(e, "");
    return layout(l.gv);
}

// ---------------------------------------------------------------- placement by the rules

TEST(Joining, SectionsOfEqualNameAndTypeJoinInCommandLineOrder)
{
    Link l = build(FMT_ELF32M68K, {{"a.o", ".text", ST_CODE, 0x1c, 2},
                                   {"a.o", ".data", ST_DATA, 8, 2},
                                   {"b.o", ".text", ST_CODE, 0x10, 4},
                                   {"b.o", ".data", ST_DATA, 4, 2}});
    // a.o's .text ends at 0x1c, alignment 4 moves b.o's to 0x20, and 0x20 + 0x10 gives the size
    // 0x30. In .data the second member fits at 8 without padding, so the size is 0xc. Both output
    // sections start at 0 in this format.
    EXPECT_EQ(join(l), ".text:code@0+30[a.o:.text@0 b.o:.text@20] .data:data@0+c[a.o:.data@0 b.o:.data@8]");
    LinkedSection* text = reinterpret_cast<LinkedSection*>(l.gv->lnksecs.first());
    EXPECT_EQ(text->alignment, 4) << "the largest alignment of the members";
    EXPECT_EQ(text->filesize, 0x30u);
}

TEST(Joining, SequentialFormatsPlaceEachOutputSectionBehindThePreviousOne)
{
    Link l = build(FMT_AOUTNULL, {{"a.o", ".text", ST_CODE, 0x1c, 2},
                                  {"a.o", ".data", ST_DATA, 6, 3},
                                  {"a.o", ".bss", ST_BSS, 0x10, 2}});
    // Each output section starts where the previous one ended; its first
    // member is aligned inside it.
    EXPECT_EQ(join(l), ".text:code@0+1c[a.o:.text@0] .data:data@1c+a[a.o:.data@20] .bss:bss@26+12[a.o:.bss@28]");
}

TEST(Joining, PcRelativeReferenceFromCodeToDataForcesOneSectionWithWarning)
{
    // The eighth value is the reference, which ties .text to .data. Once joined, .data follows at
    // 0x10 in a section still named and typed after the code, and the differing protections of the
    // two bring the second warning.
    Link l = build(FMT_ELF32M68K,
                   {{"a.o", ".text", ST_CODE, 0x10, 2, 0, 0, "a.o:.data"}, {"a.o", ".data", ST_DATA, 8, 2}});
    std::string err;
    EXPECT_EQ(join(l, &err), ".text:code@0+18[a.o:.text@0 a.o:.data@10]");
    EXPECT_EQ(err, "Warning 58: Relative references between code section \".text\" and data section \".data\" "
                   "(a.o) force a combination of the two.\n"
                   "Warning 22: Attributes of section .text were changed from r-x- in a.o to rw-- in a.o.\n");
}

TEST(Joining, TiesFoundAfterJoiningByNameMergeOutputSectionsKeepingBssLast)
{
    // b.o's .text joins a.o's .text by name although it references b.o's
    // .text2, which got its own output section first; merging then brings
    // .text2 in, in front of the bss member that a.o's .text pulled in.
    Link l = build(FMT_ELF32M68K, {{"a.o", ".text", ST_CODE, 0x10, 2, 0, 0, "a.o:.bss"},
                                   {"a.o", ".bss", ST_BSS, 0x20, 2},
                                   {"b.o", ".text2", ST_CODE, 0x8, 2},
                                   {"b.o", ".text", ST_CODE, 0x4, 2, 0, 0, "b.o:.text2"}});
    std::string err;
    // The two code members of b.o end at 0x14 and 0x1c, and the bss of 0x20 bytes comes last, up
    // to 0x3c. If .text2 were simply appended it would stand behind the bss, and the uninitialized
    // bytes would have to be written to the file.
    EXPECT_EQ(join(l, &err), ".text:code@0+3c[a.o:.text@0 b.o:.text@10 b.o:.text2@14 a.o:.bss@1c]");
    EXPECT_NE(err.find("Warning 58: Relative references between code section \".text\" and bss section \".bss\""),
              std::string::npos)
        << err;
    LinkedSection* text = reinterpret_cast<LinkedSection*>(l.gv->lnksecs.first());
    EXPECT_EQ(text->filesize, 0x1cu) << "up to the end of the last initialized member";
}

TEST(Joining, SmallDataSectionsMergeUnlessMultibase)
{
    for (bool multibase : {false, true}) {
        SCOPED_TRACE(multibase);
        Link l = build(FMT_ELF32M68K, {{"a.o", ".sdata", ST_DATA, 8, 2, SF_SMALLDATA},
                                       {"b.o", ".tiny", ST_DATA, 4, 2, SF_SMALLDATA}});
        // Set after build() and before join(), as linker_join() is what reads it. With it the two
        // small-data sections stay apart although their flags agree; without it .tiny goes behind
        // the 8 bytes of .sdata.
        l.gv->multibase = multibase;
        EXPECT_EQ(join(l), multibase ? ".sdata:data@0+8[a.o:.sdata@0] .tiny:data@0+4[b.o:.tiny@0]"
                                     : ".sdata:data@0+c[a.o:.sdata@0 b.o:.tiny@8]");
    }
}

TEST(Joining, OptionsMergeAllCodeOrAllDataAndBss)
{
    // Fields: description, -sc, -sd, expected layout. In the -sd row 4 bytes of .data and 8 of
    // .bss make one section of 0xc bytes that has the type data, while the code sections stay
    // apart because -sc is off.
    struct {
        const char* what;
        bool sc, sd;
        const char* expect;
    } cases[] = {
        {"no option", false, false,
         ".text:code@0+4[a.o:.text@0] .init:code@0+4[b.o:.init@0] .data:data@0+4[a.o:.data@0] "
         ".bss:bss@0+8[a.o:.bss@0]"},
        {"-sc joins all code", true, false,
         ".text:code@0+8[a.o:.text@0 b.o:.init@4] .data:data@0+4[a.o:.data@0] .bss:bss@0+8[a.o:.bss@0]"},
        {"-sd joins data and bss into a data section, bss behind", false, true,
         ".text:code@0+4[a.o:.text@0] .init:code@0+4[b.o:.init@0] .data:data@0+c[a.o:.data@0 a.o:.bss@4]"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Link l = build(FMT_ELF32M68K, {{"a.o", ".text", ST_CODE, 4, 2},
                                       {"a.o", ".data", ST_DATA, 4, 2},
                                       {"a.o", ".bss", ST_BSS, 8, 2},
                                       {"b.o", ".init", ST_CODE, 4, 2}});
        l.gv->small_code = c.sc;
        l.gv->small_data = c.sd;
        EXPECT_EQ(join(l), c.expect);
    }
}

TEST(Joining, RelocatableOutputJoinsByNameOnly)
{
    // With -r neither references nor -sd join sections: names decide.
    Link l = build(FMT_ELF32M68K, {{"a.o", ".text.f", ST_CODE, 4, 2, 0, 0, "a.o:.data"},
                                   {"a.o", ".data", ST_DATA, 4, 2},
                                   {"b.o", ".text.g", ST_CODE, 4, 2},
                                   {"b.o", ".text.f", ST_CODE, 4, 2},
                                   {"b.o", ".bss", ST_BSS, 4, 2}});
    // A nonzero dest_object stands for -r. The reference from .text.f to .data and small_data
    // would each cause a merge in a normal link, so the separate sections in the result show that
    // both are passed over.
    l.gv->dest_object = 1;
    l.gv->small_data = 1;
    EXPECT_EQ(join(l), ".text.f:code@0+8[a.o:.text.f@0 b.o:.text.f@4] .text.g:code@0+4[b.o:.text.g@0] "
                       ".data:data@0+4[a.o:.data@0] .bss:bss@0+4[b.o:.bss@0]");
}

TEST(Joining, UnnamedSections)
{
    // An unnamed section joins the first output section of its type; an
    // empty unnamed one the first output section of any type.
    Link l = build(FMT_ELF32M68K, {{"a.o", ".data", ST_DATA, 4, 2},
                                   {"a.o", ".text", ST_CODE, 4, 2},
                                   {"b.o", "", ST_CODE, 4, 2},
                                   {"b.o", "", ST_DATA, 0, 2}});
    l.gv->dest_object = 1;
    // The unnamed code section goes behind .text's 4 bytes. The empty one has the type data, yet
    // it lands in .text at 8, because code output sections stand in front of data ones although
    // .data was listed first. It adds nothing to the size.
    EXPECT_EQ(join(l), ".text:code@0+8[a.o:.text@0 b.o:@4 b.o:@8] .data:data@0+4[a.o:.data@0]");
}

TEST(Joining, ProtectionsAreCombinedWithWarning22)
{
    Link l = build(FMT_ELF32M68K, {{"a.o", ".text", ST_CODE, 4, 2, 0, SP_READ}, {"b.o", ".text", ST_CODE, 4, 2, 0,
                                                                                SP_READ | SP_EXEC}});
    std::string err;
    join(l, &err);
    EXPECT_EQ(err, "Warning 22: Attributes of section .text were changed from r--- in a.o to r-x- in b.o.\n");
    // The output section ends up with the union of its members' rights. The message compares the
    // rights so far with the new ones and names the module that brought the change.
    EXPECT_EQ(reinterpret_cast<LinkedSection*>(l.gv->lnksecs.first())->protection, SP_READ | SP_EXEC);
}

// ---------------------------------------------------------------- commons

void define_common(GlobalVars* gv, Section* sec, const char* name, uint32_t size, int64_t alignment)
{
    // A common symbol carries its alignment, in bytes and not as an exponent, in the argument that
    // holds the value of other symbols. Allocation later replaces it by an offset.
    addsymbol(gv, sec, name, nullptr, alignment, SYM_COMMON, 0, SYMI_OBJECT, SYMB_GLOBAL, size, true);
}

TEST(Commons, AllocatedInGlobalTableOrderEachAligned)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    Capture map;
    gv->map_file = map.f;
    ObjectUnit* obj = make_module(gv, "a.o");
    add_objunit(gv, obj, false);
    Section* com = common_section(gv, obj);
    struct C {
        const char* name;
        uint32_t size;
        int64_t align;
    } syms[] = {{"pair", 2, 2}, {"octet", 8, 8}, {"byte", 1, 1}, {"quad", 4, 4}};
    for (auto& s : syms)
        define_common(gv, com, s.name, s.size, s.align);
    com->va = 0x1000;

    unsigned long bytes = allocate_common(gv, com, 0x1000);

    // Expected: walk the symbols in bucket order of the global table.
    std::vector<C> order(std::begin(syms), std::end(syms));
    // Common symbols are placed as they are met in the global symbol table, so the expected order
    // follows the low 16 bits of the name's hash. The sort is stable: names that share a bucket
    // would keep the order of definition.
    std::stable_sort(order.begin(), order.end(),
                     [](const C& x, const C& y) { return (elf_hash(x.name) & 0xffff) < (elf_hash(y.name) & 0xffff); });
    uint32_t at = 0x1000;
    std::string lines;
    for (auto& s : order) {
        // comalign() gives the padding up to the next multiple, not the aligned address. At
        // 0x1002, for instance, a symbol aligned to 8 needs 6 bytes, and these count in the size
        // checked below.
        at += comalign(at, static_cast<uint32_t>(s.align));
        Symbol* sym = findsymbol(gv, nullptr, s.name);
        ASSERT_NE(sym, nullptr);
        EXPECT_EQ(sym->type, SYM_RELOC);
        EXPECT_EQ(sym->value, at - 0x1000) << s.name << ": an offset from the start of COMMON";
        EXPECT_EQ(at % s.align, 0u);
        char buf[80];
        snprintf(buf, sizeof buf, "Allocating common %s: %x at %x hex\n", s.name, s.size, at);
        lines += buf;
        at += s.size;
    }
    // The returned number and the growth of COMMON both include the padding between the symbols,
    // not just the sum of their sizes, which would be 15.
    EXPECT_EQ(bytes, at - 0x1000);
    EXPECT_EQ(com->size, at - 0x1000);
    EXPECT_EQ(map.text(), lines);
}

TEST(Commons, JoinAllocatesBehindTheCommonSectionUnlessRelocatable)
{
    // Commons are allocated by a normal link, left alone by -r, and allocated again when -r comes
    // with alloc_common.
    struct {
        bool relocatable, force;
        bool allocated;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "-r " << c.relocatable << " -d " << c.force);
        Link l = build(FMT_ELF32M68K, {{"a.o", ".bss", ST_BSS, 8, 2}});
        l.gv->dest_object = c.relocatable;
        l.gv->alloc_common = c.force;
        ObjectUnit* obj = l.mods[0].first;
        Section* com = common_section(l.gv, obj);
        define_common(l.gv, com, "buf", 16, 4);
        join(l);
        LinkedSection* bss = find_lnksec(l.gv, ".bss", 0, 0, 0, 0);
        ASSERT_NE(bss, nullptr);
        ASSERT_NE(com->lnksec, nullptr);
        Symbol* buf = findsymbol(l.gv, nullptr, "buf");
        EXPECT_EQ(buf->type, c.allocated ? SYM_RELOC : SYM_COMMON);
        EXPECT_EQ(com->size, c.allocated ? 16u : 0u);
        // Holds for the unallocated case too: with -r COMMON has an output section of its own, and
        // offset and size are both 0 there. It requires COMMON to be the last member of its output
        // section.
        EXPECT_EQ(com->lnksec->size, com->offset + com->size) << "the output section grows by the allocation";
        if (c.relocatable) {
            EXPECT_STREQ(com->lnksec->name, "COMMON") << "with -r names alone decide";
        } else {
            EXPECT_EQ(com->lnksec, bss) << "COMMON joins an uninitialized bss section of another name";
            EXPECT_EQ(bss->size, 8u + 16u);
            EXPECT_EQ(com->va, 8u) << "COMMON directly behind .bss";
            EXPECT_EQ(buf->value, 0) << "an offset from COMMON's start";
        }
    }
}

// ---------------------------------------------------------------- helpers for writers

LinkedSection* lnk(GlobalVars* gv, const char* name, uint8_t type, uint8_t flags, uint32_t base = 0, uint32_t size = 0)
{
    // Only for the helper tests: file size and memory size start out equal, and a test that needs
    // them to differ changes filesize afterwards.
    LinkedSection* ls = create_lnksect(gv, name, type, flags, SP_READ, 2);
    ls->base = base;
    ls->size = ls->filesize = size;
    return ls;
}

void give_member(GlobalVars* gv, LinkedSection* ls)
{
    ObjectUnit* obj = make_module(gv, "m.o");
    Section* s = data_section(obj, ls->name, 4);
    // The node has to leave the module's section list first, because a section has a single list
    // node and linking it into a second list would break the first one.
    remnode(&s->n);
    addtail(&ls->sections, &s->n);
}

TEST(WriterHelpers, SmallDataSectionPreference)
{
    struct {
        const char* what;
        std::vector<std::pair<const char*, uint8_t>> secs; // name, type; "S" prefix = small data
        const char* expect;
    } cases[] = {
        {"the first small-data section", {{".text", ST_CODE}, {"S.sd1", ST_DATA}, {"S.sd2", ST_DATA}}, "S.sd1"},
        {"else the last data section", {{".data", ST_DATA}, {".bss", ST_BSS}, {".data2", ST_DATA}}, ".data2"},
        {"else the first bss section", {{".text", ST_CODE}, {".bss", ST_BSS}, {".bss2", ST_BSS}}, ".bss"},
        {"else the first allocated section", {{".text", ST_CODE}, {".text2", ST_CODE}}, ".text"},
        {"none", {}, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalVars* gv = fresh_link(FMT_ELF32M68K);
        // Stands first in the list with the small-data flag, so it would win the search by flags
        // alone. The last row leaves it as the only output section and expects null, so even the
        // final fallback wants a member.
        lnk(gv, ".empty", ST_DATA, SF_ALLOC | SF_SMALLDATA); // no members: never chosen
        for (auto& s : c.secs) {
            bool sd = s.first[0] == 'S';
            LinkedSection* ls = lnk(gv, s.first, s.second, SF_ALLOC | (sd ? SF_SMALLDATA : 0));
            give_member(gv, ls);
        }
        LinkedSection* got = smalldata_section(gv);
        if (c.expect) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got->name, c.expect);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

TEST(WriterHelpers, TextDataBssTripleAndGaps)
{
    // Text ends at 0x101c, 4 bytes in front of data. Data's gap is counted from its file size:
    // 0x1038 - 0x1020 - 0xc = 0xc, not from the 0x10 bytes it takes in memory.
    GlobalVars* gv = fresh_link(FMT_AOUTNULL);
    LinkedSection* t = lnk(gv, ".text", ST_CODE, SF_ALLOC, 0x1000, 0x1c);
    LinkedSection* d = lnk(gv, ".data", ST_DATA, SF_ALLOC, 0x1020, 0x10);
    LinkedSection* b = lnk(gv, ".bss", ST_BSS, SF_ALLOC | SF_UNINITIALIZED, 0x1038, 0x40);
    LinkedSection* u = lnk(gv, ".comment", ST_UNDEFINED, SF_ALLOC);
    lnk(gv, ".note", ST_DATA, 0); // not allocated: ignored
    d->filesize = 0xc;
    LinkedSection* tdb[3];
    get_text_data_bss(gv, tdb);
    EXPECT_EQ(tdb[0], t);
    EXPECT_EQ(tdb[1], d);
    EXPECT_EQ(tdb[2], b);
    EXPECT_FALSE(u->flags & SF_ALLOC) << "an allocated section of undefined type loses the flag";
    text_data_bss_gaps(tdb);
    EXPECT_EQ(t->gapsize, 4u);
    EXPECT_EQ(d->gapsize, 0x1038u - 0xc - 0x1020);

    // Without a data section the text section's gap reaches to bss: 0x1038 - 0x101c = 0x1c. The
    // field is cleared first so that the 4 from the call above cannot be taken for a result.
    LinkedSection* nodata[3] = {t, nullptr, b};
    t->gapsize = 0;
    text_data_bss_gaps(nodata);
    EXPECT_EQ(t->gapsize, 0x1038u - 0x1000 - 0x1c);
}

TEST(WriterHelpers, SecondSectionOfATypeIsAnInternalError)
{
    GlobalVars* gv = fresh_link(FMT_AOUTNULL);
    lnk(gv, ".data", ST_DATA, SF_ALLOC);
    lnk(gv, ".data2", ST_DATA, SF_ALLOC);
    LinkedSection* tdb[3];
    // The call ends the process, so it runs in a child of the test. The message names the second
    // section found, .data2, and not the one already accepted.
    EXPECT_EXIT(get_text_data_bss(gv, tdb), testing::ExitedWithCode(1),
                "get_text_data_bss\\(\\): Multiple data sections \\(.data2\\)");
}

TEST(WriterHelpers, FlagComparisonAndAttributeMerge)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    LinkedSection* ls = lnk(gv, ".x", ST_BSS, SF_ALLOC | SF_UNINITIALIZED);
    // When the allocated bits differ, the low byte of the result is 0xff; otherwise it is the
    // union of both flag sets. An output section marked NOLOAD skips that comparison and yields
    // the union even for an input without SF_ALLOC.
    EXPECT_EQ(cmpsecflags(gv, ls, 0) & 0xff, 0xff) << "allocated bits differ";
    EXPECT_EQ(cmpsecflags(gv, ls, SF_ALLOC), SF_ALLOC | SF_UNINITIALIZED);
    ls->ld_flags |= LSF_NOLOAD;
    EXPECT_EQ(cmpsecflags(gv, ls, 0), SF_ALLOC | SF_UNINITIALIZED) << "NOLOAD ignores the input's allocated bit";

    ObjectUnit* obj = make_module(gv, "a.o");
    Section* data = data_section(obj, ".d", 4);
    data->flags |= SF_SMALLDATA;
    data->alignment = 5;
    // The third argument holds extra flags that are added to the union. Alignment becomes the
    // larger of 2 and 5, and the protection gains the write access of the data section.
    merge_sec_attrs(ls, data, 0x40);
    EXPECT_EQ(ls->type, ST_DATA) << "bss becomes data when data joins";
    EXPECT_EQ(ls->flags, SF_ALLOC | SF_UNINITIALIZED | SF_SMALLDATA | 0x40);
    EXPECT_EQ(ls->alignment, 5);
    EXPECT_EQ(ls->protection, SP_READ | SP_WRITE);

    LinkedSection* fresh = lnk(gv, ".y", ST_UNDEFINED, 0);
    merge_sec_attrs(fresh, data, 0);
    EXPECT_EQ(fresh->type, ST_DATA) << "an undefined output section takes type and flags as they are";
    EXPECT_EQ(fresh->flags, data->flags);
}

} // namespace
