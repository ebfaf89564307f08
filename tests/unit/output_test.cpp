// Output driver: the map file, building output section contents with fill
// patterns, placing symbols and linker symbols, the entry address, copied
// data entries, and writing (dropping useless sections, refusing output
// after errors, -osec, open failures, file permissions).
#include "driver/fff.h"
#include "engine_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Contents are one repeated byte, so a dump of the joined output shows which input each byte came
// from. ST_BSS gets no data and SF_UNINITIALIZED instead. The align argument is a power-of-two
// exponent: 2 means 4 bytes, 4 means 16, 0 means no alignment.
Section* section(ObjectUnit* obj, const char* name, uint8_t type, uint32_t size, uint8_t align, uint8_t fill)
{
    uint8_t* data = nullptr;
    uint8_t flags = SF_ALLOC;
    if (type == ST_BSS)
        flags |= SF_UNINITIALIZED;
    else {
        data = static_cast<uint8_t*>(alloc(size));
        memset(data, fill, size);
    }
    return add_section(obj, name, data, size, type, flags, type == ST_CODE ? SP_READ | SP_EXEC : SP_READ | SP_WRITE,
                       align, false);
}

// a.o: .text (0x1c, main at +4), .data (8, local lvar at +4, an unreferenced
// provided symbol), a common buf; b.o from lib/libx.a: .text (0x10, util);
// c.o: no sections.
struct SmallLink {
    GlobalVars* gv;
    // Receives what the linker prints through gv->map_file, so the struct has to outlive the link
    // steps of the test.
    Capture map;
    ObjectUnit *a, *b, *c;
    Section *atext, *adata, *btext;
};

// Stops just before linker_join, so a test can still alter the link and then choose which steps to
// run.
void build(SmallLink& l, uint8_t format = FMT_ELF32M68K)
{
    l.gv = fresh_link(format);
    l.gv->map_file = l.map.f;
    l.a = make_module(l.gv, "a.o");
    l.b = make_module(l.gv, "lib/libx.a", ID_LIBARCH, "b.o");
    l.c = make_module(l.gv, "c.o");
    add_objunit(l.gv, l.a, false);
    add_objunit(l.gv, l.b, false);
    add_objunit(l.gv, l.c, false);
    // A node can be in one list at a time, so it has to leave its old list before it goes behind
    // a.o. The resulting order a, b, c is what the map's file list shows.
    remnode(&l.b->n); // pulled in from the archive
    insertbehind(&l.a->n, &l.b->n);
    l.atext = section(l.a, ".text", ST_CODE, 0x1c, 2, 0xaa);
    l.adata = section(l.a, ".data", ST_DATA, 8, 2, 0xdd);
    // The exponent 4 makes the gap the tests rely on: a.o's .text ends at 0x1c, and rounding up to
    // 16 puts this section at 0x20.
    l.btext = section(l.b, ".text", ST_CODE, 0x10, 4, 0xbb);
    l.btext->filldata = 0x4e71;
    define(l.gv, l.atext, "main", 4, SYMB_GLOBAL, SYMI_FUNC, 24);
    addlocsymbol(l.gv, l.adata, "lvar", nullptr, 4, SYM_RELOC, 0, SYMI_OBJECT, 4);
    // Provided but never referenced, so the expected map text has no line for it.
    addsymbol(l.gv, l.adata, "ghost", nullptr, 0, SYM_RELOC, SYMF_PROVIDED, SYMI_NOTYPE, SYMB_GLOBAL, 0, true);
    define(l.gv, l.btext, "util", 0, SYMB_GLOBAL, SYMI_FUNC, 0);
    // For a common symbol the value 4 is its alignment and 16 its size. Once allocated, it is
    // listed as a reloc symbol with value 0 in COMMON.
    addsymbol(l.gv, common_section(l.gv, l.a), "buf", nullptr, 4, SYM_COMMON, 0, SYMI_OBJECT, SYMB_GLOBAL, 16, true);
}

// The steps share one stream, so their order is part of the expected text. Section offsets and
// sizes are printed in hex but symbol sizes in decimal, hence buf is "10" when allocated and "size
// 16" in its symbol line. The .text size 30 is b.o's offset 0x20 plus its 0x10 bytes.
TEST(MapFile, ListsFilesSectionsAndSymbolsInOrder)
{
    SmallLink l;
    build(l);
    linker_join(l.gv);
    linker_mapfile(l.gv);
    linker_copy(l.gv);
    EXPECT_EQ(l.map.text(),
              "Allocating common buf: 10 at 0 hex\n"
              "\nFiles:\n"
              "  a.o:  .text 0(1c), .data 0(8) hex\n"
              "  lib/libx.a (b.o):  .text 20(10) hex\n"
              "  c.o:  symbols only\n"
              "\n\nSection mapping (numbers in hex):\n"
              "------------------------------\n"
              "  00000000 .text  (size 30)\n"
              "           00000000 - 0000001c a.o(.text)\n"
              "           00000020 - 00000030 b.o(.text)\n"
              "------------------------------\n"
              "  00000000 .data  (size 8)\n"
              "           00000000 - 00000008 a.o(.data)\n"
              "------------------------------\n"
              "  00000000 COMMON  (size 10, allocated 0)\n"
              "           00000000 - 00000010 a.o(COMMON)\n"
              "\n"
              "\nSymbols of .text:\n"
              "  main: global reloc function, value 0x4, size 24\n"
              "  util: global reloc function, value 0x20, size 0\n"
              "\nSymbols of .data:\n"
              "  lvar: local reloc object, value 0x4, size 4\n"
              "\nSymbols of COMMON:\n"
              "  buf: global reloc object, value 0x0, size 16\n");
}

TEST(Copy, JoinsContentsWithFillPatternsAndMakesSymbolsAbsolute)
{
    SmallLink l;
    build(l);
    // Has to be set before linker_copy, because the 16-bit fill pattern is written in the target's
    // byte order.
    l.gv->endianness = 1;
    linker_join(l.gv);
    linker_copy(l.gv);
    LinkedSection* text = find_lnksec(l.gv, ".text", 0, 0, 0, 0);
    ASSERT_NE(text, nullptr);
    std::string got;
    for (uint32_t i = 0; i < text->size; i++) {
        char b[4];
        snprintf(b, sizeof b, "%02x", text->data[i]);
        got += b;
    }
    // 0x1c bytes of a.o, a gap of 4 filled with b.o's pattern 0x4e71 in
    // big-endian order, then b.o.
    EXPECT_EQ(got, std::string(0x1c * 2, 'a') + "4e714e71" + std::string(0x10 * 2, 'b'));
    Symbol* util = findsymbol(l.gv, nullptr, "util");
    // The symbol was defined at 0 in b.o's .text, and that section starts at 0x20 in the output,
    // so the copy has added the section's offset.
    EXPECT_EQ(util->value, 0x20);
    EXPECT_EQ(reinterpret_cast<Symbol*>(text->symbols.first())->name, std::string("main"));
}

// The pattern's phase follows the address, not the start of the gap: even addresses get 0xab, odd
// ones 0xcd. The gap runs from 3 to 7, as the bss member at 3 supplies no bytes, and so reads cd
// ab cd ab cd before the contents at 8.
TEST(Copy, FillStartsWithTheSecondPatternByteAtAnOddAddressAndSkipsBss)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    gv->endianness = 1;
    ObjectUnit* obj = make_module(gv, "a.o");
    add_objunit(gv, obj, false);
    LinkedSection* ls = create_lnksect(gv, ".x", ST_DATA, SF_ALLOC, SP_READ, 0);
    struct {
        uint32_t offset, size;
        bool bss;
    } members[] = {{0, 3, false}, {3, 2, true}, {8, 2, false}};
    for (auto& m : members) {
        Section* s = section(obj, ".x", m.bss ? ST_BSS : ST_DATA, m.size, 0, 0x11);
        // The members are moved into the output section by hand in place of linker_join, so that
        // the test picks their offsets itself.
        remnode(&s->n);
        addtail(&ls->sections, &s->n);
        s->offset = m.offset;
        s->filldata = 0xabcd;
    }
    // Two bytes more than the last contents, which end at 8 + 2 = 10; the difference is expected
    // in zerotail.
    ls->size = 12;
    linker_copy(gv);
    const uint8_t expect[10] = {0x11, 0x11, 0x11, 0xcd, 0xab, 0xcd, 0xab, 0xcd, 0x11, 0x11};
    // Must be an ASSERT, since the memcmp below reads ten bytes of data.
    ASSERT_EQ(held_size(ls), 10u) << "the zeros behind the last contents are not held";
    EXPECT_EQ(ls->zerotail, 2u);
    EXPECT_EQ(memcmp(ls->data, expect, 10), 0) << "bss members are covered by the next fill";
}

// Behind the last contents only bytes a relocation will write are held: a
// field in a bss member (damaged input) must lie in memory, the rest of the
// section does not.
TEST(Copy, HoldsTheContentsAndEveryRelocatedFieldButNotTheZerosBehind)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    ObjectUnit* obj = make_module(gv, "a.o");
    add_objunit(gv, obj, false);
    LinkedSection* ls = create_lnksect(gv, ".x", ST_DATA, SF_ALLOC, SP_READ, 0);
    Section* d = section(obj, ".x", ST_DATA, 4, 0, 0x11);
    Section* b = section(obj, ".x", ST_BSS, 0x1000, 0, 0);
    for (Section* s : {d, b}) {
        remnode(&s->n);
        addtail(&ls->sections, &s->n);
    }
    b->offset = 8;
    // Far larger than the contents, so holding the whole section would show up at once in
    // held_size.
    ls->size = 0x100000;
    // The field sits at offset 2 of the bss member, which itself is at 8. That makes it bytes 10
    // and 11 of the output, so 12 bytes must be held although real contents end at 4.
    Reloc* r = newreloc(gv, b, nullptr, d, 0, 2, R_ABS, 0);
    addreloc(b, r, 0, 16, -1);
    linker_copy(gv);
    ASSERT_NE(ls->data, nullptr);
    EXPECT_EQ(held_size(ls), 12u) << "up to the end of the field at 8 + 2, 16 bits wide";
    EXPECT_EQ(ls->zerotail, 0x100000u - 12);
    const uint8_t expect[12] = {0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(ls->data, expect, 12), 0);
}

TEST(Copy, LinkerSymbolsGetTheHomeSectionAndEnterTheGlobalTable)
{
    SmallLink l;
    build(l);
    linker_join(l.gv);
    Symbol* placed = addlnksymbol(l.gv, "_special", 8, SYM_RELOC, SYMF_LNKSYM, SYMI_OBJECT, SYMB_GLOBAL, 0);
    placed->lnksym_id = 999; // a kind the format leaves alone
    // Unlike the symbol above it has no SYMF_LNKSYM, and after the copy neither the linker symbol
    // table nor the global one may find it.
    Symbol* dropped = addlnksymbol(l.gv, "_unused", 0, SYM_ABS, 0, SYMI_OBJECT, SYMB_GLOBAL, 0);
    linker_copy(l.gv);
    LinkedSection* text = find_lnksec(l.gv, ".text", 0, 0, 0, 0);
    EXPECT_EQ(placed->relsect, l.atext) << "the first member of the largest output section";
    EXPECT_EQ(placed->value, 8);
    EXPECT_EQ(findsymbol(l.gv, nullptr, "_special"), placed);
    // Its value 8 lies between main at 4 and util at 0x20, yet it comes last: linker symbols are
    // appended, not sorted in by value.
    EXPECT_EQ(reinterpret_cast<Symbol*>(text->symbols.last()), placed);
    EXPECT_EQ(findlnksymbol(l.gv, "_unused"), nullptr);
    EXPECT_EQ(findsymbol(l.gv, nullptr, "_unused"), nullptr);
    (void)dropped;
    // linker_mapfile is not called in this test, so the symbol lines of the map come from
    // linker_copy.
    EXPECT_NE(l.map.text().find("\n  _special: global reloc object, value 0x8, size 0\n"), std::string::npos);
}

TEST(PrintSymbol, LinesForEachKindOfSymbol)
{
    // The initializers are positional and follow the field order of Symbol, so a field added or
    // moved there has to be matched here. The value field is printed by type: as a decimal
    // alignment for a common symbol, in hex for reloc and abs ones, and not at all for an indirect
    // one, which names its target.
    struct {
        Symbol sym;
        const char* expect;
    } cases[] = {
        {{{}, nullptr, nullptr, "main", nullptr, 0x1000, nullptr, SYM_RELOC, 0, SYMI_FUNC, SYMB_GLOBAL, 24, 0},
         "  main: global reloc function, value 0x1000, size 24\n"},
        {{{}, nullptr, nullptr, "buf", nullptr, 8, nullptr, SYM_COMMON, 0, SYMI_OBJECT, SYMB_WEAK, 64, 0},
         "  buf: weak common object, alignment 8, size 64\n"},
        {{{}, nullptr, nullptr, "alias", "real", 0, nullptr, SYM_INDIR, 0, SYMI_NOTYPE, SYMB_GLOBAL, 0, 0},
         "  alias: global indirect, referencing real\n"},
        {{{}, nullptr, nullptr, "K", nullptr, 0x7f, nullptr, SYM_ABS, 0, SYMI_NOTYPE, SYMB_LOCAL, 0, 0},
         "  K: local abs, value 0x7f, size 0\n"},
    };
    for (auto& c : cases) {
        Capture out;
        print_symbol(out.f, &c.sym);
        EXPECT_EQ(out.text(), c.expect);
    }
}

// The candidates are tried in turn: the -e name as a symbol, then as a number, then _start, then
// the first code section's base. A symbol's value is used as it stands, so main gives 0x1004
// without the base 0x1000 being added.
TEST(EntryAddress, SymbolNumberStartOrFirstCodeSection)
{
    struct {
        const char* what;
        const char* entry_name;
        bool define_start;
        int64_t expect;
    } cases[] = {
        {"-e with a symbol", "main", true, 0x1004},
        {"-e with a number that is no symbol", "0x400", true, 0x400},
        {"-e with neither falls back to _start", "nothing", true, 0x1010},
        {"_start", nullptr, true, 0x1010},
        {"the first executable code section", nullptr, false, 0x1000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new link for each case, so a _start defined by an earlier one cannot decide a later
        // one.
        GlobalVars* gv = fresh_link(FMT_ELF32M68K);
        ObjectUnit* obj = make_module(gv, "a.o");
        add_objunit(gv, obj, false);
        Section* text = code_section(obj);
        define(gv, text, "main", 0x1004);
        if (c.define_start)
            define(gv, text, "_start", 0x1010);
        // Comes first in the list and is executable as well, so the last case yields 0x1000 rather
        // than 0x2000 only if the section type is checked too.
        LinkedSection* data = create_lnksect(gv, ".data", ST_DATA, SF_ALLOC, SP_READ | SP_WRITE | SP_EXEC, 0);
        data->base = 0x2000;
        LinkedSection* code = create_lnksect(gv, ".text", ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 0);
        code->base = 0x1000;
        gv->entry_name = c.entry_name;
        EXPECT_EQ(entry_address(gv), c.expect);
    }
}

// bss_entry moves the existing symbol instead of making a second one: the same pointer comes back,
// with value 0 because the new section holds nothing else, and the section takes the symbol's size
// of 12. A symbol of size 0 gives null.
TEST(BssEntry, MovesTheSymbolIntoItsOwnUninitializedSection)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    ObjectUnit* shlib = make_module(gv, "libc.so", ID_SHAREDOBJ);
    ObjectUnit* dyn = make_module(gv, "DYNAMIC", ID_ARTIFICIAL);
    Section* sdata = data_section(shlib, ".data", 64);
    define(gv, sdata, "environ", 0x20, SYMB_GLOBAL, SYMI_OBJECT, 12);
    define(gv, sdata, "empty", 0x30, SYMB_GLOBAL, SYMI_OBJECT, 0);
    Symbol* env = findlocsymbol(gv, shlib, "environ");
    Symbol* empty = findlocsymbol(gv, shlib, "empty");
    EXPECT_EQ(bss_entry(dyn, ".bss", empty), nullptr) << "nothing to copy";
    EXPECT_EQ(bss_entry(dyn, ".bss", env), env);
    EXPECT_EQ(env->value, 0);
    ASSERT_NE(env->relsect, nullptr);
    EXPECT_EQ(env->relsect->obj, dyn);
    EXPECT_STREQ(env->relsect->name, ".bss");
    EXPECT_EQ(env->relsect->size, 12u);
    EXPECT_EQ(env->relsect->type, ST_BSS);
    EXPECT_EQ(env->relsect->flags, SF_ALLOC | SF_UNINITIALIZED);
    // The per-object lookup has to follow the move, or the name would still be found under the
    // shared library.
    EXPECT_EQ(findlocsymbol(gv, shlib, "environ"), nullptr);
    EXPECT_EQ(findlocsymbol(gv, dyn, "environ"), env);
}

// ---------------------------------------------------------------- linker_write

struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // string literal. The returned pointer refers to it, and assigning to path copies the name
        // before the array goes away.
        char tmpl[] = "/tmp/quarn-out-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf " + path;
        // ADD_FAILURE is used because the ASSERT macros return from the function, which does not
        // compile in a destructor.
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    // Only builds the name and creates nothing, so a name below a directory that was never made is
    // a path that cannot be opened.
    std::string file(const char* name) const { return path + "/" + name; }
};

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// A section of size 0 survives only if something still needs it. COMMON is the special case: its
// symbol alone does not keep it, but moves to the first section, so it is not lost with the
// section.
TEST(Write, DropsUselessSectionsAndRenumbers)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    ObjectUnit* obj = make_module(gv, "a.o");
    add_objunit(gv, obj, false);
    struct {
        const char* name;
        uint32_t size;
        bool keep_flag, reloc, symbol, kept;
    } cases[] = {
        {".text", 4, false, false, false, true},
        {".bss", 0, false, false, false, false},  // empty, nothing in it
        {".keep", 0, true, false, false, true},   // kept by the script
        {".rel", 0, false, true, false, true},    // carries a relocation
        {".sym", 0, false, false, true, true},    // a symbol that is written
        {"COMMON", 0, false, false, true, false}, // gives its symbol to the first section
    };
    // Keeps the sections by creation order, since the list in gv is shortened by the write.
    LinkedSection* made[6];
    Symbol* common_sym = nullptr;
    for (int i = 0; i < 6; i++) {
        auto& c = cases[i];
        LinkedSection* ls = made[i] = create_lnksect(gv, c.name, ST_DATA, SF_ALLOC, SP_READ, 0);
        ls->size = c.size;
        if (c.keep_flag)
            ls->ld_flags |= LSF_PRESERVE;
        if (c.reloc) {
            Reloc* r = newrec<Reloc>();
            addtail(&ls->relocs, &r->n);
        }
        if (c.symbol) {
            Symbol* s = newrec<Symbol>();
            s->name = c.name;
            s->type = SYM_RELOC;
            s->bind = SYMB_GLOBAL;
            addtail(&ls->symbols, &s->n);
            if (!strcmp(c.name, "COMMON"))
                common_sym = s;
        }
    }
    gv->errors_seen = 1; // stop before anything is opened
    linker_write(gv);
    linker_finish(gv);
    int expect_index = 0;
    std::string names;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        names += std::string(ls->name) + " ";
        // The indexes must run from 0 without gaps after the removal, here 0 to 3 for the four
        // sections left.
        EXPECT_EQ(ls->index, expect_index++);
    }
    EXPECT_EQ(names, ".text .keep .rel .sym ");
    EXPECT_EQ(reinterpret_cast<Symbol*>(made[0]->symbols.last()), common_sym);
}

TEST(Write, WritesAnExecutableWithPermissions)
{
    TempDir dir;
    GlobalVars* gv = fresh_link(FMT_AMIGAHUNK);
    std::string out = dir.file("prog");
    // dest_name points into the string's own buffer, so the string must stay alive and unchanged
    // until the write is over.
    gv->dest_name = out.c_str();
    linker_write(gv);
    linker_finish(gv);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The link has no objects at all, yet the format still writes something.
    EXPECT_GT(st.st_size, 0);
    // The mask strips the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(gv->errors_seen, 0);
}

// Each case must leave no file behind, whether the refusal comes from the format, from the
// options, from the open or from an earlier error. The earlier error is silent: errors_seen is set
// by hand, so no message is printed and return_code stays 0.
TEST(Write, RefusedOutputsLeaveNoFile)
{
    struct {
        const char* what;
        uint8_t format;
        bool osec, relocatable, bad_dir, earlier_error;
        const char* message;
    } cases[] = {
        {"a writer that refuses executables", FMT_NORK_LE, false, false, false, false,
         "Error 94: Target file format doesn't support executable files.\n"},
        {"a writer that refuses relocatable objects", FMT_NORK_LE, false, true, false, false,
         "Error 62: Target file format doesn't support relocatable objects.\n"},
        {"-osec for a format without it", FMT_AMIGAHUNK, true, false, false, false,
         "Error 29: Can't create output file with sections.\n"},
        {"an output file that cannot be created", FMT_AMIGAHUNK, false, false, true, false,
         "Error 29: Can't create output file "},
        {"an error earlier in the link", FMT_AMIGAHUNK, false, false, false, true, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        GlobalVars* gv = fresh_link(c.format);
        // The directory "missing" is never created, which makes the open fail.
        std::string out = c.bad_dir ? dir.file("missing/prog") : dir.file("prog");
        gv->dest_name = out.c_str();
        gv->output_sections = c.osec;
        gv->dest_object = c.relocatable;
        gv->errors_seen = c.earlier_error;
        CaptureStderr();
        linker_write(gv);
        linker_finish(gv);
    linker_finish(gv);
        std::string err = GetCapturedStderr();
        // Compares just the beginning, because the message for a failed open goes on with the file
        // name. An empty expected message matches whatever was printed.
        EXPECT_EQ(err.substr(0, strlen(c.message)), c.message) << err;
        EXPECT_FALSE(exists(out));
        // return_code has to be nonzero exactly in the cases that expect a message.
        EXPECT_EQ(gv->return_code != 0, c.message[0] != 0);
        if (c.bad_dir) {
            EXPECT_NE(err.find(out), std::string::npos);
        }
    }
}

// With -osec the name in dest_name must not turn into a file, even though the write succeeds
// without an error.
TEST(Write, OsecHandsTheWriterNoStream)
{
    TempDir dir;
    GlobalVars* gv = fresh_link(FMT_RAWBIN1);
    std::string base = dir.file("img");
    gv->dest_name = base.c_str();
    gv->osec_base_name = base.c_str();
    gv->output_sections = 1;
    gv->endianness = 1;
    ObjectUnit* obj = make_module(gv, "a.o");
    add_objunit(gv, obj, false);
    LinkedSection* ls = create_lnksect(gv, ".text", ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 0);
    // Both sizes are equal, so the section has no part that is missing from the file.
    ls->size = ls->filesize = 4;
    ls->data = static_cast<uint8_t*>(alloczero(4));
    Section* s = code_section(obj, ".text", 4);
    remnode(&s->n);
    addtail(&ls->sections, &s->n);
    // The back pointer is set by hand, as linker_join does not run here and the section was moved
    // into the output section directly.
    s->lnksec = ls;
    CaptureStderr();
    linker_write(gv);
    linker_finish(gv);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(gv->errors_seen, 0) << err;
    EXPECT_FALSE(exists(base)) << "no single output file";
}

} // namespace
