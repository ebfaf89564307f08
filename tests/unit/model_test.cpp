// The object model's constructors and helpers: modules and where they are
// listed, sections, relocations with underscore mangling, extensions,
// stabs, the finders and the name texts.
#include "driver/fff.h"
#include "driver/options.h"
#include "base/support.h"
#include "base/model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests share the one global gvars. A loop has to call this again for each case, or the lists
// and settings filled by the case before would carry over.
GlobalVars* fresh()
{
    set_default_options(&gvars);
    return &gvars;
}

// Builds just enough of an input file for a module to refer to. The path is stored as a pointer,
// so a caller that passes c_str() must keep its string alive as long as the file record is used.
LinkFile* file_of_type(uint8_t type, const char* path = "dir/a.o", uint16_t flags = 0)
{
    LinkFile* lf = newrec<LinkFile>();
    lf->pathname = path;
    lf->filename = base_name(path);
    lf->objname = lf->filename;
    lf->type = type;
    lf->flags = flags;
    return lf;
}

// Copies the list's element pointers into a vector, so that one comparison checks identity, order
// and number of entries together.
template <class T>
std::vector<T*> members(const list& l)
{
    std::vector<T*> r;
    for (T* x : each<T>(l))
        r.push_back(x);
    return r;
}

// ---------------------------------------------------------------- modules

TEST(Model, CreateObjunitStartsEmpty)
{
    GlobalVars* gv = fresh();
    // A value other than zero shows that the module takes over the setting from the global
    // variables instead of just starting cleared.
    gv->min_alignment = 3;
    LinkFile* lf = file_of_type(ID_OBJECT);
    ObjectUnit* obj = create_objunit(gv, lf, nullptr);
    EXPECT_EQ(obj->lnkfile, lf);
    EXPECT_STREQ(obj->objname, "");
    EXPECT_TRUE(obj->sections.empty());
    EXPECT_TRUE(obj->stabs.empty());
    EXPECT_TRUE(obj->pripointers.empty());
    // The symbol table has to exist even in an empty module, because each_objsym walks it without
    // the caller checking for null first.
    ASSERT_NE(obj->objsyms, nullptr);
    EXPECT_EQ(each_objsym(obj).begin().cur, nullptr) << "no symbols";
    EXPECT_EQ(obj->min_alignment, 3);
    EXPECT_EQ(obj->flags, 0);
    EXPECT_EQ(obj->common, nullptr);
    EXPECT_STREQ(create_objunit(gv, lf, "m.o")->objname, "m.o");
}

// A module made by the linker has no input file behind it, so art_objunit builds a file record and
// puts the one name into all its name fields. The data pointer is compared by address: the bytes
// are not copied, and the caller's buffer must outlive the module.
TEST(Model, ArtificialModuleHasItsOwnFile)
{
    GlobalVars* gv = fresh();
    gv->dest_format = FMT_ELF32M68K;
    uint8_t four[4] = {};
    ObjectUnit* obj = art_objunit(gv, "UNDEFSYMBOLS", four, 4);
    ASSERT_NE(obj->lnkfile, nullptr);
    EXPECT_STREQ(obj->objname, "UNDEFSYMBOLS");
    EXPECT_STREQ(obj->lnkfile->pathname, "UNDEFSYMBOLS");
    EXPECT_STREQ(obj->lnkfile->filename, "UNDEFSYMBOLS");
    EXPECT_STREQ(obj->lnkfile->objname, "UNDEFSYMBOLS");
    EXPECT_EQ(obj->lnkfile->data, four);
    EXPECT_EQ(obj->lnkfile->length, 4u);
    EXPECT_EQ(obj->lnkfile->type, ID_ARTIFICIAL);
    EXPECT_EQ(obj->lnkfile->format, 7);
    EXPECT_EQ(obj->lnkfile->flags, 0);
    EXPECT_TRUE(gv->selobjects.empty()) << "not put on any list";
}

// The file type chooses the list, and whole_archive changes the choice only for archives: their
// modules move from libobjects to selobjects. Modules on selobjects are also flagged OUF_LINKED,
// the others are not. Shared objects stay on their own list either way.
TEST(Model, AddObjunitListsModulesByFileType)
{
    struct {
        uint8_t type;
        bool whole_archive;
        // A pointer to member lets each row name its list before the loop resets the global
        // variables, and lets one comparison serve all three lists.
        list GlobalVars::*where;
        bool selected;
    } cases[] = {
        {ID_OBJECT, false, &GlobalVars::selobjects, true},
        {ID_EXECUTABLE, false, &GlobalVars::selobjects, true},
        {ID_LIBARCH, false, &GlobalVars::libobjects, false},
        {ID_LIBARCH, true, &GlobalVars::selobjects, true},
        {ID_SHAREDOBJ, false, &GlobalVars::sharedobjects, false},
        {ID_SHAREDOBJ, true, &GlobalVars::sharedobjects, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " whole_archive " << c.whole_archive);
        GlobalVars* gv = fresh();
        gv->whole_archive = c.whole_archive;
        ObjectUnit* first = create_objunit(gv, file_of_type(c.type), "1");
        ObjectUnit* second = create_objunit(gv, file_of_type(c.type), "2");
        add_objunit(gv, first, false);
        add_objunit(gv, second, false);
        add_objunit(gv, nullptr, true); // nothing happens
        EXPECT_EQ(members<ObjectUnit>(gv->*c.where), (std::vector<ObjectUnit*>{first, second}));
        EXPECT_EQ((first->flags & OUF_LINKED) != 0, c.selected);
        // The comparison above looks at one list only. Counting over all three also catches a
        // module that was entered in a second one.
        int listed = 0;
        for (list* l : {&gv->selobjects, &gv->libobjects, &gv->sharedobjects})
            listed += static_cast<int>(members<ObjectUnit>(*l).size());
        EXPECT_EQ(listed, 2) << "a module is on exactly one list";
    }
}

// The call ends the process, so EXPECT_EXIT runs it in a child and checks its exit code and error
// text. The message gives the type as a number, which is why the patterns end in 3 and 0.
TEST(ModelDeathTest, AddObjunitRefusesOtherFileTypes)
{
    GlobalVars* gv = fresh();
    EXPECT_EXIT(add_objunit(gv, create_objunit(gv, file_of_type(ID_ARTIFICIAL), "x"), false),
                testing::ExitedWithCode(1), "INTERNAL ERROR: add_objunit\\(\\): Link File type = 3");
    EXPECT_EXIT(add_objunit(gv, create_objunit(gv, file_of_type(0), "x"), false), testing::ExitedWithCode(1),
                "add_objunit\\(\\): Link File type = 0");
}

// Builds a module whose reader numbered its sections 0, 1, 2 the way an
// input file does and left target indices in its relocations.
struct IndexedModule {
    // The pointers to sections and relocations are kept beside the module, so that a test can
    // compare each relocation's target with the section it should have become.
    ObjectUnit* obj;
    Section* secs[3];
    Reloc* r[2];
};

// The first relocation sits in .text and has target index 1, which is .data. The second sits in
// .data, and the caller chooses its target: 2 is .bss, and anything above 2 does not exist.
IndexedModule indexed_module(GlobalVars* gv, int32_t second_target)
{
    IndexedModule m;
    m.obj = create_objunit(gv, file_of_type(ID_OBJECT, "lib/m.o"), "m.o");
    const char* names[3] = {".text", ".data", ".bss"};
    for (int i = 0; i < 3; i++) {
        m.secs[i] = add_section(m.obj, names[i], nullptr, 16, static_cast<uint8_t>(i + 1), SF_ALLOC, SP_READ, 2, false);
        // add_section gives out ids of its own. They are overwritten with 0, 1 and 2 because the
        // target indices in the relocations are looked up against these ids.
        m.secs[i]->id = i;
    }
    // With neither a symbol name nor a section pointer, newreloc stores the index as the target.
    // It stays an index until add_objunit resolves it.
    m.r[0] = newreloc(gv, m.secs[0], nullptr, nullptr, 1, 4, R_ABS, 8);
    addreloc(m.secs[0], m.r[0], 0, 32, -1);
    m.r[1] = newreloc(gv, m.secs[1], nullptr, nullptr, second_target, 0, R_ABS, 0);
    addreloc(m.secs[1], m.r[1], 0, 32, -1);
    return m;
}

// Passing true as the last argument asks for the conversion. After it the target is read through
// relocsect.ptr and no longer through relocsect.id, so index 1 has become the address of .data and
// index 2 that of .bss.
TEST(Model, AddObjunitTurnsSectionIndicesIntoPointers)
{
    GlobalVars* gv = fresh();
    IndexedModule m = indexed_module(gv, 2);
    add_objunit(gv, m.obj, true);
    EXPECT_EQ(m.r[0]->relocsect.ptr, m.secs[1]);
    EXPECT_EQ(m.r[1]->relocsect.ptr, m.secs[2]);
}

// The ids run from 0 to 2, so index 7 matches nothing. The message names .data because that
// section holds the bad relocation. The pattern is anchored at both ends, so additional output
// would fail the test as well.
TEST(ModelDeathTest, RelocationToAMissingSectionIndexIsError52)
{
    GlobalVars* gv = fresh();
    IndexedModule m = indexed_module(gv, 7);
    EXPECT_EXIT(add_objunit(gv, m.obj, true), testing::ExitedWithCode(1),
                "^Fatal error 52: lib/m\\.o: \\.data in m\\.o defines relocations relative to a non-existing "
                "section with index=7\\.\nAborting\\.\n$");
}

// ---------------------------------------------------------------- sections

TEST(Model, SectionsGetConsecutiveIdsAndDefaultNames)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    uint8_t data[8] = {};
    Section* a = create_section(obj, nullptr, data, 8);
    Section* b = create_section(obj, ".text", nullptr, 0);
    EXPECT_STREQ(a->name, "");
    // Only the step between two ids is checked, so the test does not depend on the number at which
    // counting starts.
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(a->obj, obj);
    EXPECT_EQ(a->data, data);
    EXPECT_EQ(a->size, 8u);
    EXPECT_TRUE(a->relocs.empty());
    EXPECT_TRUE(a->xrefs.empty());
    EXPECT_TRUE(obj->sections.empty()) << "create_section lists nothing";
}

// The section gets the larger of its own alignment and the global minimum: 1 with a minimum of 3
// becomes 3, while 4 stays 4. An ST_TMP section is created but not entered in the module's list.
// With no_id set the id is -1, so the section takes no number that an input file's index could
// match.
TEST(Model, AddSectionAppliesMinimumAlignmentAndListing)
{
    struct {
        uint8_t type;
        uint8_t alignment, min_alignment;
        bool no_id;
        uint8_t expected_alignment;
        bool listed;
    } cases[] = {
        {ST_CODE, 2, 0, false, 2, true}, {ST_DATA, 1, 3, false, 3, true}, {ST_BSS, 4, 3, true, 4, true},
        {ST_TMP, 0, 0, false, 0, false}, {ST_UNDEFINED, 0, 1, true, 1, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " align " << int(c.alignment));
        GlobalVars* gv = fresh();
        gv->min_alignment = c.min_alignment;
        ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
        Section* s = add_section(obj, "s", nullptr, 4, c.type, SF_ALLOC, SP_READ | SP_EXEC, c.alignment, c.no_id);
        EXPECT_EQ(s->type, c.type);
        EXPECT_EQ(s->flags, SF_ALLOC);
        EXPECT_EQ(s->protection, SP_READ | SP_EXEC);
        EXPECT_EQ(s->alignment, c.expected_alignment);
        if (c.no_id)
            EXPECT_EQ(s->id, -1);
        else
            EXPECT_GE(s->id, 0);
        EXPECT_EQ(members<Section>(obj->sections), c.listed ? std::vector<Section*>{s} : std::vector<Section*>{});
    }
}

// Each module gets its own pair of common sections, made at the first request. Later requests
// return the same pointers, so all common symbols of a module can share one section, and the list
// shows each section once.
TEST(Model, CommonSectionsAreMadeOnceWithBssAttributes)
{
    GlobalVars* gv = fresh();
    gv->common_sec_name = "COMMON";
    gv->scommon_sec_name = ".scommon";
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    Section* c = common_section(gv, obj);
    EXPECT_EQ(common_section(gv, obj), c);
    EXPECT_STREQ(c->name, "COMMON");
    EXPECT_EQ(c->type, ST_BSS);
    EXPECT_EQ(c->flags, SF_ALLOC | SF_UNINITIALIZED);
    EXPECT_EQ(c->protection, SP_READ | SP_WRITE);
    EXPECT_EQ(c->id, -1);
    EXPECT_EQ(c->data, nullptr);
    // The alignment is raised by hand after creation. The small common section then gets 3 at its
    // creation, a value that could not come from a default of 0.
    c->alignment = 3;
    Section* sc = scommon_section(gv, obj);
    EXPECT_EQ(scommon_section(gv, obj), sc);
    EXPECT_STREQ(sc->name, ".scommon");
    EXPECT_EQ(sc->alignment, 3) << "takes the alignment of the common section";
    EXPECT_EQ(members<Section>(obj->sections), (std::vector<Section*>{c, sc}));

    // A second module, whose common section nobody has raised, shows that the 3 was not kept
    // anywhere global.
    ObjectUnit* other = create_objunit(gv, file_of_type(ID_OBJECT), "b.o");
    EXPECT_EQ(scommon_section(gv, other)->alignment, 0);
}

// In a module without sections, abs_section makes an unnamed ST_BSS section, and a second call
// returns it instead of adding another. In a module that already has sections, the first on the
// list is used whatever its type, here the ST_CODE section .text.
TEST(Model, AbsSectionIsTheFirstSectionOrANewOne)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    Section* made = abs_section(obj);
    EXPECT_STREQ(made->name, "");
    EXPECT_EQ(made->type, ST_BSS);
    EXPECT_EQ(abs_section(obj), made);

    ObjectUnit* obj2 = create_objunit(gv, file_of_type(ID_OBJECT), "b.o");
    Section* text = add_section(obj2, ".text", nullptr, 4, ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 0, false);
    add_section(obj2, ".data", nullptr, 4, ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 0, false);
    EXPECT_EQ(abs_section(obj2), text);
}

// The section is remembered in the global variables and not in the module. The request for module
// b therefore returns the section that was made for a.
TEST(Model, DummySectionIsOnePerLink)
{
    GlobalVars* gv = fresh();
    ObjectUnit* a = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    ObjectUnit* b = create_objunit(gv, file_of_type(ID_OBJECT), "b.o");
    Section* d = dummy_section(gv, a);
    EXPECT_EQ(dummy_section(gv, b), d);
    EXPECT_EQ(gv->dummysec, d);
    EXPECT_STREQ(d->name, "*linker*");
    EXPECT_EQ(d->type, ST_TMP);
    EXPECT_EQ(d->flags, 3);
    EXPECT_EQ(d->protection, 3);
    EXPECT_EQ(d->id, -1);
    EXPECT_TRUE(a->sections.empty()) << "not entered in the module's list";
    // The dummy has an output section of its own, so code that follows lnksec finds a valid
    // pointer. Its index is -1, because it is not counted among the real output sections.
    ASSERT_NE(d->lnksec, nullptr);
    EXPECT_STREQ(d->lnksec->name, "*linker*");
    EXPECT_EQ(d->lnksec->index, -1);
    EXPECT_EQ(d->lnksec->type, ST_TMP);
    EXPECT_EQ(d->lnksec->flags, 3);
    EXPECT_EQ(d->lnksec->protection, 3);
    EXPECT_TRUE(d->lnksec->symbols.empty());
    EXPECT_TRUE(gv->lnksecs.empty()) << "the dummy output section is not an output section";
}

// The index is the section's position in creation order, starting at 0, and lnksec_count is the
// number given to the next one. After two calls the indices are 0 and 1 and the count is 2.
TEST(Model, OutputSectionsAreNumberedAndListed)
{
    GlobalVars* gv = fresh();
    LinkedSection* t = create_lnksect(gv, ".text", ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 2);
    LinkedSection* d = create_lnksect(gv, ".data", ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 3);
    EXPECT_EQ(t->index, 0);
    EXPECT_EQ(d->index, 1);
    EXPECT_EQ(gv->lnksec_count, 2);
    EXPECT_EQ(d->alignment, 3);
    EXPECT_EQ(members<LinkedSection>(gv->lnksecs), (std::vector<LinkedSection*>{t, d}));
    EXPECT_TRUE(t->sections.empty() && t->relocs.empty() && t->xrefs.empty() && t->symbols.empty());
}

// ---------------------------------------------------------------- relocations

TEST(Model, ReferenceNamesFollowTheFilesUnderscoreConvention)
{
    // Adding is unconditional, so "_main" becomes "__main" even though it already has an
    // underscore. Deleting removes at most one: "__x" becomes "_x", "main" stays as it is, and a
    // lone "_" becomes an empty string, not null.
    struct {
        uint16_t flags;
        const char* name;
        const char* stored;
    } cases[] = {
        {0, "printf", "printf"},         {0, "_printf", "_printf"},
        {LFF_ADDUSCORE, "printf", "_printf"}, {LFF_ADDUSCORE, "_main", "__main"},
        {LFF_DELUSCORE, "_main", "main"}, {LFF_DELUSCORE, "main", "main"},
        {LFF_DELUSCORE, "__x", "_x"},    {LFF_DELUSCORE, "_", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " " << c.name);
        GlobalVars* gv = fresh();
        // The convention belongs to the input file. newreloc is given only the section and has to
        // reach these flags through the section's module and its file, so the section must belong
        // to a module.
        ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT, "a.o", c.flags), "a.o");
        Section* s = add_section(obj, ".text", nullptr, 8, ST_CODE, SF_ALLOC, SP_READ, 0, false);
        Reloc* r = newreloc(gv, s, c.name, nullptr, -1, 2, R_PC, -2);
        EXPECT_STREQ(r->xrefname, c.stored);
        EXPECT_EQ(r->offset, 2u);
        EXPECT_EQ(r->rtype, R_PC);
        EXPECT_EQ(r->addend, -2);
        EXPECT_EQ(r->insert, nullptr);
    }
}

// A section pointer takes precedence: index 9 is ignored when s is given. Without a pointer the
// index itself is stored. A missing symbol name stays null, which is how a local relocation is
// told from an external reference.
TEST(Model, NewrelocTargetIsThePointerOrTheIndex)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    Section* s = add_section(obj, ".text", nullptr, 8, ST_CODE, SF_ALLOC, SP_READ, 0, false);
    EXPECT_EQ(newreloc(gv, s, nullptr, s, 9, 0, R_ABS, 0)->relocsect.ptr, s);
    EXPECT_EQ(newreloc(gv, s, nullptr, nullptr, 9, 0, R_ABS, 0)->relocsect.id, 9);
    EXPECT_EQ(newreloc(gv, s, nullptr, nullptr, 9, 0, R_ABS, 0)->xrefname, nullptr);
}

// A relocation with a symbol name goes to the section's xrefs, one without goes to relocs. A
// further addreloc on the same relocation appends another insert but must not list it again, since
// a node linked into a list twice breaks the chain.
TEST(Model, AddrelocChainsInsertsAndListsTheRelocationOnce)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    Section* s = add_section(obj, ".text", nullptr, 8, ST_CODE, SF_ALLOC, SP_READ, 0, false);
    Reloc* local = newreloc(gv, s, nullptr, s, 0, 0, R_ABS, 0);
    Reloc* ext = newreloc(gv, s, "sym", nullptr, 0, 4, R_ABS, 0);
    // One 32-bit value is split over two 16-bit fields. The low half, mask 0xffff, goes to bit 16,
    // and the high half, mask 0xffff0000, goes to bit 48.
    addreloc(s, local, 16, 16, 0xffff);
    addreloc(s, local, 48, 16, 0xffff0000);
    addreloc(s, ext, 0, 32, -1);
    EXPECT_EQ(members<Reloc>(s->relocs), std::vector<Reloc*>{local});
    EXPECT_EQ(members<Reloc>(s->xrefs), std::vector<Reloc*>{ext});
    ASSERT_NE(local->insert, nullptr);
    ASSERT_NE(local->insert->next, nullptr);
    EXPECT_EQ(local->insert->bpos, 16);
    EXPECT_EQ(local->insert->next->bpos, 48);
    EXPECT_EQ(local->insert->next->mask, 0xffff0000);
    EXPECT_EQ(local->insert->next->next, nullptr);

    Reloc* loose = newreloc(gv, s, nullptr, s, 0, 0, R_ABS, 0);
    addreloc(nullptr, loose, 0, 8, -1); // only the insert
    EXPECT_NE(loose->insert, nullptr);
    EXPECT_EQ(members<Reloc>(s->relocs).size(), 1u);
}

// A standard relocation has the requested type and exactly one insert, which starts at bit 0, has
// the requested width and uses a full mask of -1. Each false row breaks one of these conditions,
// and the last has no insert at all.
TEST(Model, StandardRelocationsHaveOneWholeField)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    Section* s = add_section(obj, ".text", nullptr, 8, ST_CODE, SF_ALLOC, SP_READ, 0, false);
    // Passing a null section to addreloc chains the inserts without listing the relocation, so the
    // cases do not pile up in s. The next pointers in the rows are null and unused, because
    // addreloc builds the chain itself.
    auto make = [&](uint8_t type, std::vector<RelocInsert> ins) {
        Reloc* r = newreloc(gv, s, nullptr, s, 0, 0, type, 0);
        for (auto& i : ins)
            addreloc(nullptr, r, i.bpos, i.bsiz, i.mask);
        return r;
    };
    struct {
        Reloc* r;
        bool std32abs;
    } cases[] = {
        {make(R_ABS, {{nullptr, 0, 32, -1}}), true},
        {make(R_PC, {{nullptr, 0, 32, -1}}), false},
        {make(R_ABS, {{nullptr, 0, 16, -1}}), false},
        {make(R_ABS, {{nullptr, 8, 32, -1}}), false},
        {make(R_ABS, {{nullptr, 0, 32, 0xffff}}), false},
        {make(R_ABS, {{nullptr, 0, 32, -1}, {nullptr, 32, 16, -1}}), false},
        {make(R_ABS, {}), false},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(isstdreloc(cases[i].r, R_ABS, 32), cases[i].std32abs) << "case " << i;
}

// Two relocations share offset 8 and differ in their addends, so the result shows that the one
// added first is returned. A null section is accepted and simply finds nothing.
TEST(Model, FindrelocFindsTheFirstAtAnOffset)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    Section* s = add_section(obj, ".stab", nullptr, 24, ST_DATA, 0, SP_READ, 0, false);
    Reloc* a = newreloc(gv, s, nullptr, s, 0, 8, R_ABS, 1);
    addreloc(s, a, 0, 32, -1);
    Reloc* b = newreloc(gv, s, nullptr, s, 0, 8, R_ABS, 2);
    addreloc(s, b, 0, 32, -1);
    Reloc* x = newreloc(gv, s, "ext", nullptr, 0, 12, R_ABS, 0);
    addreloc(s, x, 0, 32, -1);
    EXPECT_EQ(findreloc(s, 8), a);
    EXPECT_EQ(findreloc(s, 12), nullptr) << "external references are not searched";
    EXPECT_EQ(findreloc(s, 0), nullptr);
    EXPECT_EQ(findreloc(nullptr, 8), nullptr);
}

// ---------------------------------------------------------------- extensions, stabs

TEST(Model, TargetExtensionsChainInOrderAndAreFoundPerOutputSection)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    Section* s1 = add_section(obj, ".a", nullptr, 4, ST_DATA, SF_ALLOC, SP_READ, 0, false);
    Section* s2 = add_section(obj, ".b", nullptr, 4, ST_DATA, SF_ALLOC, SP_READ, 0, false);
    // The size covers the header and the target's own data behind it. Here that is 32 additional
    // bytes, while the second extension asks for the bare header.
    TargetExt* e1 = addtargetext(s2, 1, 2, 0x10, sizeof(TargetExt) + 32);
    TargetExt* e2 = addtargetext(s2, 5, 0, 0, sizeof(TargetExt));
    EXPECT_EQ(s2->special, e1);
    EXPECT_EQ(e1->next, e2);
    EXPECT_EQ(e2->next, nullptr);
    EXPECT_EQ(e1->flags, 0x10);
    // e1 + 1 is the first byte behind the header. The additional data must start out as zero,
    // since addtargetext fills in only the header fields it is given.
    uint8_t* extra = reinterpret_cast<uint8_t*>(e1 + 1);
    for (int i = 0; i < 32; i++)
        ASSERT_EQ(extra[i], 0);

    LinkedSection* ls = create_lnksect(gv, ".data", ST_DATA, SF_ALLOC, SP_READ, 0);
    // A section has one list node, so it must leave the module's list before it can join the
    // output section's.
    remnode(&s1->n);
    addtail(&ls->sections, &s1->n);
    EXPECT_FALSE(checktargetext(ls, 1, 0));
    remnode(&s2->n);
    addtail(&ls->sections, &s2->n);
    struct {
        // A subid of 0 in the query matches any extension with that id: 1/0 finds the one stored
        // as 1/2, but 1/3 does not. A stored 0 is no wildcard, so 5/1 finds nothing.
        uint8_t id, subid;
        bool found;
    } cases[] = {{1, 0, true}, {1, 2, true}, {1, 3, false}, {5, 0, true}, {5, 1, false}, {2, 0, false}};
    for (auto& c : cases)
        EXPECT_EQ(checktargetext(ls, c.id, c.subid), c.found) << int(c.id) << "/" << int(c.subid);
}

// A stab is recorded with its offset in the section, and fixstabs later adds the section's
// address: 0x10 + 0x1000 = 0x1010. A stab without a section is already absolute and keeps 0x99.
// The desc field is read as 16 bits without a sign, so -1 comes back as 0xffff.
TEST(Model, StabsKeepEmptyNamesAsNullAndBecomeAbsolute)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    Section* text = add_section(obj, ".text", nullptr, 4, ST_CODE, SF_ALLOC, SP_READ, 0, false);
    addstabs(obj, text, "main:F1", 0x24, 0, 3, 0x10);
    addstabs(obj, nullptr, "", 0x64, 1, -1, 0x99);
    // The address is set only after the stabs were added, so the sum can come from nowhere but
    // fixstabs, which must run once the addresses are known.
    text->va = 0x1000;
    fixstabs(obj);
    std::vector<StabEntry*> st = members<StabEntry>(obj->stabs);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_STREQ(st[0]->name, "main:F1");
    EXPECT_EQ(st[0]->value, 0x1010u);
    EXPECT_EQ(st[0]->type, 0x24);
    EXPECT_EQ(st[0]->desc, 3);
    EXPECT_EQ(st[1]->name, nullptr);
    EXPECT_EQ(st[1]->value, 0x99u);
    EXPECT_EQ(st[1]->other, 1);
    EXPECT_EQ(st[1]->desc, 0xffff);
}

// ---------------------------------------------------------------- finders

TEST(Model, SectionFinders)
{
    GlobalVars* gv = fresh();
    ObjectUnit* obj = create_objunit(gv, file_of_type(ID_OBJECT), "a.o");
    // This section comes first and matches both the type and the protection of the .data search
    // below. It lacks only SF_ALLOC, so a finder that ignored that flag would return it.
    Section* note = add_section(obj, ".note", nullptr, 4, ST_DATA, 0, SP_READ | SP_WRITE, 0, false);
    Section* text = add_section(obj, ".text", nullptr, 4, ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 0, false);
    Section* data = add_section(obj, ".data", nullptr, 4, ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 0, false);
    Section* bss = add_section(obj, ".bss", nullptr, 4, ST_BSS, SF_ALLOC | SF_UNINITIALIZED, SP_READ | SP_WRITE, 0,
                               false);
    // Fixed ids replace the ones given out at creation, so that 2 is known to be .data and 7 is
    // known to be unused.
    note->id = 0;
    text->id = 1;
    data->id = 2;
    bss->id = 3;
    EXPECT_EQ(find_sect_type(obj, ST_DATA, SP_WRITE), data) << "unallocated sections are skipped";
    EXPECT_EQ(find_sect_type(obj, ST_CODE, SP_READ | SP_EXEC), text);
    EXPECT_EQ(find_sect_type(obj, ST_CODE, SP_WRITE), nullptr);
    EXPECT_EQ(find_sect_type(obj, ST_BSS, 0), bss);
    EXPECT_EQ(find_sect_id(obj, 2), data);
    EXPECT_EQ(find_sect_id(obj, 7), nullptr);
    EXPECT_EQ(find_sect_name(obj, ".bss"), bss);
    EXPECT_EQ(find_sect_name(obj, ".bs"), nullptr);

    LinkedSection* ls = create_lnksect(gv, ".data", ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 0);
    // The output section has type ST_DATA and no input sections yet. The finder looks at the input
    // sections, so it returns null here and later steps over .data to reach .bss.
    EXPECT_EQ(find_first_bss_sec(ls), nullptr);
    for (Section* s : {data, bss}) {
        remnode(&s->n);
        addtail(&ls->sections, &s->n);
    }
    EXPECT_EQ(find_first_bss_sec(ls), bss);
}

// The first output section in list order that meets all the criteria is returned. A null name, a
// type of 0, a mask of 0 and a protection of 0 each leave their criterion out, so the first row
// matches .text straight away.
TEST(Model, FindLnksecMatchesEveryGivenCriterion)
{
    GlobalVars* gv = fresh();
    LinkedSection* text = create_lnksect(gv, ".text", ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 0);
    LinkedSection* data = create_lnksect(gv, ".data", ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 0);
    LinkedSection* bss = create_lnksect(gv, ".bss", ST_BSS, SF_ALLOC | SF_UNINITIALIZED, SP_READ | SP_WRITE, 0);
    LinkedSection* data2 = create_lnksect(gv, ".data", ST_DATA, SF_ALLOC | SF_SMALLDATA, SP_READ | SP_WRITE, 0);
    struct {
        const char* name;
        // The flags are compared only in the bits of the mask. With SF_SMALLDATA in both, the
        // first .data fails and data2 is found; with the mask set and flags 0, the bit has to be
        // clear. Every protection bit asked for must be present, so SP_EXEC and SP_WRITE together
        // match none of the four.
        uint8_t type, flags, mask, prot;
        LinkedSection* expected;
    } cases[] = {
        {nullptr, 0, 0, 0, 0, text},
        {".data", 0, 0, 0, 0, data},
        {nullptr, ST_BSS, 0, 0, 0, bss},
        {nullptr, 0, SF_UNINITIALIZED, SF_UNINITIALIZED, 0, bss},
        {".data", 0, SF_SMALLDATA, SF_SMALLDATA, 0, data2},
        {".data", ST_DATA, 0, SF_SMALLDATA, SP_WRITE, data},
        {nullptr, 0, 0, 0, SP_WRITE, data},
        {nullptr, 0, 0, 0, SP_EXEC | SP_WRITE, nullptr},
        {".text", ST_DATA, 0, 0, 0, nullptr},
        {".none", 0, 0, 0, 0, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto& c = cases[i];
        EXPECT_EQ(find_lnksec(gv, c.name, c.type, c.flags, c.mask, c.prot), c.expected) << "case " << i;
    }
}

// ---------------------------------------------------------------- texts

TEST(Model, ProtectionTexts)
{
    // Each of the four low bits has a fixed place in the text, with a dash where it is clear: 1 is
    // r, 2 is w, 4 is x and 8 is s. So 5 is 1 + 4 and gives "r-x-".
    struct {
        int prot;
        const char* text;
    } cases[] = {{0, "----"}, {15, "rwxs"}, {7, "rwx-"}, {5, "r-x-"}, {3, "rw--"}, {8, "---s"}, {2, "-w--"}};
    for (auto& c : cases)
        EXPECT_STREQ(protstring(c.prot), c.text) << c.prot;
}

// Plain and shared objects are named by their path alone. A module from an archive gets the
// archive's path with the member name in parentheses, since the path would not tell its members
// apart.
TEST(Model, ModuleNamesForMessages)
{
    GlobalVars* gv = fresh();
    ObjectUnit* plain = create_objunit(gv, file_of_type(ID_OBJECT, "src/a.o"), "a.o");
    EXPECT_STREQ(getobjname(plain), "src/a.o");
    ObjectUnit* member = create_objunit(gv, file_of_type(ID_LIBARCH, "lib/libc.a"), "printf.o");
    EXPECT_STREQ(getobjname(member), "lib/libc.a(printf.o)");
    ObjectUnit* shared = create_objunit(gv, file_of_type(ID_SHAREDOBJ, "lib/libc.so"), "libc.so");
    EXPECT_STREQ(getobjname(shared), "lib/libc.so");

    // A name that does not fit the 1024-byte buffer falls back to the library.
    std::string longpath(1000, 'd');
    std::string longmember(100, 'm');
    // The full text would need 1000 + 100 characters and two parentheses, which is 1102.
    ObjectUnit* big = create_objunit(gv, file_of_type(ID_LIBARCH, longpath.c_str()), longmember.c_str());
    EXPECT_EQ(std::string(getobjname(big)), longpath);
    std::string fits(1000, 'd');
    std::string member21(21, 'm');
    // This is the longest text that fits: 1000 + 21 characters and two parentheses make 1023, and
    // the terminating NUL takes the last byte.
    ObjectUnit* edge = create_objunit(gv, file_of_type(ID_LIBARCH, fits.c_str()), member21.c_str());
    EXPECT_EQ(std::string(getobjname(edge)), fits + "(" + member21 + ")") << "1023 characters fit";
}

// Numbers without a type, such as the gaps 17 and 31, the value 39 and -1, give an empty name and
// count as unsigned, so callers need no range check before they print a type. Signedness has to be
// looked up and cannot be read off the name: R_PC is signed, but R_LOCALPC is not.
TEST(Model, RelocationTypeNamesAndSignedness)
{
    struct {
        int type;
        const char* name;
        bool is_signed;
    } cases[] = {
        {R_NONE, "R_NONE", false}, {R_ABS, "R_ABS", false},     {R_PC, "R_PC", true},
        {R_GOT, "R_GOT", false},   {R_GOTPC, "R_GOTPC", true},  {R_GOTOFF, "R_GOTOFF", true},
        {R_GLOBDAT, "R_GLOBDAT", false}, {R_PLT, "R_PLT", false}, {R_PLTPC, "R_PLTPC", true},
        {R_PLTOFF, "R_PLTOFF", true}, {R_SD, "R_SD", true},     {R_UABS, "R_UABS", false},
        {R_LOCALPC, "R_LOCALPC", false}, {R_LOADREL, "R_LOADREL", false}, {R_COPY, "R_COPY", false},
        {R_JMPSLOT, "R_JMPSLOT", false}, {R_SECOFF, "R_SECOFF", false}, {17, "", false},
        {31, "", false},           {R_SD2, "R_SD2", true},      {R_SD21, "R_SD21", true},
        {R_MOSDREL, "R_MOSDREL", true}, {R_AOSBREL, "R_AOSBREL", false}, {R_TPOFF, "R_TPOFF", true},
        {R_DTPOFF, "R_DTPOFF", true}, {R_DTPMOD, "R_DTPMOD", false}, {39, "", false},
        {-1, "", false},
    };
    for (auto& c : cases) {
        EXPECT_STREQ(reloc_name(c.type), c.name) << c.type;
        EXPECT_EQ(reloc_is_signed(c.type), c.is_signed) << c.type;
    }
}

} // namespace
