// Symbol tables and resolution: precedence between definitions, lookup,
// indirect symbols, pulling archive members in, undefined and weak
// references, relative-reference bookkeeping, constructor tables and the
// dynamic-link glue of a static link.
#include "driver/fff.h"
#include "engine_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace enginetest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// ---------------------------------------------------------------- precedence

struct Def {
    uint8_t filetype; // ID_OBJECT, ID_LIBARCH, ...
    uint8_t bind;
    uint8_t type; // SYM_RELOC, SYM_COMMON, SYM_ABS
    // Byte size, which only the common definitions set; the other rows leave it 0.
    uint32_t size;
    int64_t value; // alignment of a common symbol, value of an absolute one
};

constexpr Def OBJ_GLOBAL{ID_OBJECT, SYMB_GLOBAL, SYM_RELOC, 0, 0};
constexpr Def OBJ_WEAK{ID_OBJECT, SYMB_WEAK, SYM_RELOC, 0, 0};
constexpr Def LIB_GLOBAL{ID_LIBARCH, SYMB_GLOBAL, SYM_RELOC, 0, 0};
constexpr Def SO_GLOBAL{ID_SHAREDOBJ, SYMB_GLOBAL, SYM_RELOC, 0, 0};
// The alignment travels in the value field and is given in bytes, so common(16, 4) is a 16-byte
// symbol aligned to 4.
constexpr Def common(uint32_t size, int64_t align) { return {ID_OBJECT, SYMB_GLOBAL, SYM_COMMON, size, align}; }
constexpr Def absolute(int64_t v) { return {ID_OBJECT, SYMB_GLOBAL, SYM_ABS, 0, v}; }

// One row defines foo twice, in one.o and then in two.o, and states which definition a third
// module gets and what is reported. The order of first and second matters: weak then global gives
// a replacement, global then weak gives none.
struct PrecedenceCase {
    const char* what;
    Def first, second;
    int winner; // 1 or 2: the definition other modules get
    // Also decides the expected return code: 1 with the error, 0 without.
    bool error19;
    // Set in exactly the rows where the second definition wins. A second definition that loses is
    // not checked for in its own module's table.
    bool loser_leaves_module; // the losing first definition leaves its module's table
};

// For common symbols the alignment is weighed before the size: 4 bytes aligned to 8 beat 16 bytes
// aligned to 4, and size decides only between equal alignments. Archive and shared definitions
// coming second lose without a message, yet an object coming after an archive member's definition
// is an error.
const PrecedenceCase precedence_cases[] = {
    {"two objects defining global foo: the first stays, error 19", OBJ_GLOBAL, OBJ_GLOBAL, 1, true, false},
    {"a global definition replaces a weak one, which leaves its module", OBJ_WEAK, OBJ_GLOBAL, 2, false, true},
    {"a weak definition after a global one is dropped silently", OBJ_GLOBAL, OBJ_WEAK, 1, false, false},
    {"of two weak definitions the first stays", OBJ_WEAK, OBJ_WEAK, 1, false, false},
    {"common 4 then common 16: the 16-byte one survives", common(4, 4), common(16, 4), 2, false, true},
    {"common 16 then common 4: the 16-byte one survives", common(16, 4), common(4, 4), 1, false, false},
    {"equal common sizes: the larger alignment survives", common(8, 2), common(8, 8), 2, false, true},
    {"a larger common with a smaller alignment loses", common(4, 8), common(16, 4), 1, false, false},
    {"an archive member queues silently behind an object", OBJ_GLOBAL, LIB_GLOBAL, 1, false, false},
    {"an object after a library member defining it: error 19", LIB_GLOBAL, OBJ_GLOBAL, 1, true, false},
    {"a shared object queues silently behind an object", OBJ_GLOBAL, SO_GLOBAL, 1, false, false},
    {"the same absolute value twice is no conflict", absolute(5), absolute(5), 1, false, false},
    {"different absolute values are a duplicate definition", absolute(5), absolute(6), 1, true, false},
};

// Enters foo in a new module and returns the section it was entered in. Each call makes its own
// section, so the caller can tell by the section's address which of two definitions a lookup
// returned.
Section* define_from(GlobalVars* gv, const Def& d, const char* path)
{
    ObjectUnit* obj = make_module(gv, path, d.filetype, d.filetype == ID_LIBARCH ? "m.o" : nullptr);
    // A common symbol needs the module's common section. Absolute symbols get a code section like
    // relocatable ones, which gives them too a section to be recognised by.
    Section* sec = d.type == SYM_COMMON ? common_section(gv, obj) : code_section(obj);
    addsymbol(gv, sec, "foo", nullptr, d.value, d.type, 0, SYMI_OBJECT, d.bind, d.size, true);
    return sec;
}

// Each row is a link of its own. Both definitions are entered, then foo is looked up from a module
// that does not define it, and the section of the result names the winner.
TEST(SymbolPrecedence, DecidesBetweenCompetingDefinitions)
{
    for (const PrecedenceCase& c : precedence_cases) {
        SCOPED_TRACE(c.what);
        GlobalVars* gv = fresh_link();
        // The capture spans both calls, so a message wrongly given for the first definition would
        // fail the row as well.
        CaptureStderr();
        Section* s1 = define_from(gv, c.first, "one.o");
        Section* s2 = define_from(gv, c.second, "two.o");
        std::string err = GetCapturedStderr();

        // The lookup must come from a third module: a module with a queued definition of its own
        // can be given that one instead of the winner.
        Section* other = code_section(make_module(gv, "other.o"));
        Symbol* used = findsymbol(gv, other, "foo");
        ASSERT_NE(used, nullptr);
        EXPECT_EQ(used->relsect, c.winner == 1 ? s1 : s2);
        // Comparing the two truth values checks both directions: the error must appear where
        // expected and must be missing everywhere else.
        EXPECT_EQ(err.find("Error 19:") != std::string::npos, c.error19) << err;
        if (c.error19) {
            // The expected text stops before the name of the earlier module, since that differs
            // between a plain object and an archive member.
            EXPECT_NE(err.find("two.o: Global symbol foo from two.o is already defined in "), std::string::npos)
                << err;
        }
        // Looks in the first module's own table, where a replaced definition must be gone, while
        // one that stays in force must still be found.
        EXPECT_EQ(findlocsymbol(gv, s1->obj, "foo") == nullptr, c.loser_leaves_module);
        EXPECT_EQ(gv->return_code, c.error19 ? 1 : 0);
    }
}

// The section keeps its alignment as a power of two and only ever raises it here: 16 bytes give 4,
// and a later symbol needing 2 bytes, which would give 1, leaves it at 4.
TEST(SymbolPrecedence, CommonSymbolRaisesItsSectionAlignment)
{
    GlobalVars* gv = fresh_link();
    ObjectUnit* obj = make_module(gv, "c.o");
    Section* com = common_section(gv, obj);
    addsymbol(gv, com, "buf", nullptr, 16, SYM_COMMON, 0, SYMI_OBJECT, SYMB_GLOBAL, 64, true);
    EXPECT_EQ(com->alignment, 4);
    addsymbol(gv, com, "small", nullptr, 2, SYM_COMMON, 0, SYMI_OBJECT, SYMB_GLOBAL, 2, true);
    EXPECT_EQ(com->alignment, 4);
}

TEST(SymbolTable, DuplicateInOneModuleIsError56AndKeepsTheFirst)
{
    // The directory in the path shows that the message uses both forms: the full path dir/d.o in
    // front and the bare name d.o in the text.
    GlobalVars* gv = fresh_link();
    ObjectUnit* obj = make_module(gv, "dir/d.o");
    Section* sec = code_section(obj);
    define(gv, sec, "f", 4);
    CaptureStderr();
    // The last argument, true, asks for the duplicate check. The new value 8 differs from the
    // first one's 4, so the returned symbol tells which of the two was kept.
    Symbol* again = addsymbol(gv, sec, "f", nullptr, 8, SYM_RELOC, 0, 0, SYMB_GLOBAL, 0, true);
    EXPECT_EQ(GetCapturedStderr(), "Error 56: dir/d.o: Symbol f in d.o is multiply defined.\n");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->value, 4);
    // Without the check the existing symbol comes back silently.
    CaptureStderr();
    EXPECT_EQ(addsymbol(gv, sec, "f", nullptr, 8, SYM_RELOC, 0, 0, SYMB_GLOBAL, 0, false), again);
    EXPECT_EQ(GetCapturedStderr(), "");
}

// The module's flags decide how a global name is stored: one adds a leading underscore, the other
// removes it. A name without an underscore passes the removing flag unchanged, and without flags
// nothing is altered.
TEST(SymbolTable, UnderscoreManglingOfGlobalNames)
{
    struct {
        uint16_t flags;
        const char* defined;
        const char* stored;
    } rows[] = {
        {LFF_ADDUSCORE, "main", "_main"},
        {LFF_DELUSCORE, "_main", "main"},
        {LFF_DELUSCORE, "main", "main"},
        {0, "_main", "_main"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.defined);
        GlobalVars* gv = fresh_link();
        ObjectUnit* obj = make_module(gv, "m.o", ID_OBJECT, nullptr, r.flags);
        define(gv, code_section(obj), r.defined);
        // The lookup uses the stored spelling and no module, so it shows what the global table
        // holds and not what the object called the symbol.
        Symbol* s = findsymbol(gv, nullptr, r.stored);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, r.stored);
    }
}

// Protection is a flag on the symbol, set from the list in prot_syms, and it outranks the strip
// setting: with the same setting the protected name stays and the other one goes.
TEST(SymbolTable, ProtectedNamesAreNeverDiscarded)
{
    GlobalVars* gv = fresh_link();
    SymNames* p = nullptr;
    add_symnames(&p, "keep");
    // The list is in place before the symbols are entered. The flags are then checked before
    // discard_symbol runs, so that function cannot be what sets them.
    gv->prot_syms = p;
    Section* sec = code_section(make_module(gv, "p.o"));
    addlocsymbol(gv, sec, "keep", nullptr, 0, SYM_RELOC, 0, 0, 0);
    addlocsymbol(gv, sec, "L12", nullptr, 0, SYM_RELOC, 0, 0, 0);
    Symbol* keep = findlocsymbol(gv, sec->obj, "keep");
    Symbol* tmp = findlocsymbol(gv, sec->obj, "L12");
    ASSERT_TRUE(keep && tmp);
    EXPECT_TRUE(keep->flags & SYMF_PROTECTED);
    EXPECT_FALSE(tmp->flags & SYMF_PROTECTED);
    gv->strip_symbols = 2;
    EXPECT_FALSE(discard_symbol(gv, keep));
    EXPECT_TRUE(discard_symbol(gv, tmp));
}

// A strip level of 2 drops even a global, while level 1 keeps a plain local. Discard level 2 drops
// locals whatever their name; level 1 drops only locals whose name is L, l or a dot followed by a
// digit, so L1 goes but Lx and loop stay. Weak and global symbols survive both discard levels.
TEST(SymbolTable, DiscardRules)
{
    struct {
        uint8_t strip, discard;
        uint8_t bind;
        const char* name;
        bool dropped;
    } rows[] = {
        {0, 0, SYMB_LOCAL, "L1", false}, {2, 0, SYMB_GLOBAL, "main", true}, {0, 2, SYMB_LOCAL, "x", true},
        {0, 2, SYMB_GLOBAL, "main", false}, {0, 1, SYMB_LOCAL, "L1", true}, {0, 1, SYMB_LOCAL, "l9", true},
        {0, 1, SYMB_LOCAL, ".7", true},     {0, 1, SYMB_LOCAL, "Lx", false}, {0, 1, SYMB_LOCAL, "loop", false},
        {0, 1, SYMB_WEAK, "L1", false},     {1, 0, SYMB_LOCAL, "x", false},
    };
    // One link serves all the rows, because each row sets both the strip and the discard level
    // before the call and nothing carries over.
    GlobalVars* gv = fresh_link();
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The symbol is zeroed and never entered in a table. Its flags are therefore 0, so no
        // protection interferes, and only name and binding can affect the answer.
        Symbol s{};
        s.name = r.name;
        s.bind = r.bind;
        gv->strip_symbols = r.strip;
        gv->discard_local = r.discard;
        EXPECT_EQ(discard_symbol(gv, &s), r.dropped);
    }
}

// ---------------------------------------------------------------- lookup

TEST(SymbolLookup, ArchiveMemberFindsItsOwnQueuedDefinition)
{
    GlobalVars* gv = fresh_link();
    Section* a = code_section(make_module(gv, "a.o"));
    Section* m = code_section(make_module(gv, "lib.a", ID_LIBARCH, "m.o"));
    Section* other = code_section(make_module(gv, "b.o"));
    // The object comes first, so the member's foo is queued behind it without an error. Both
    // definitions now exist side by side.
    define(gv, a, "foo");
    define(gv, m, "foo");
    // Three askers, two answers: a module without its own foo and the object itself get the
    // object's definition, while the archive member gets the one it brought along.
    EXPECT_EQ(findsymbol(gv, other, "foo")->relsect, a);
    EXPECT_EQ(findsymbol(gv, a, "foo")->relsect, a);
    EXPECT_EQ(findsymbol(gv, m, "foo")->relsect, m);
    EXPECT_EQ(findsymbol(gv, nullptr, "foo")->relsect, m); // without a module the last entry wins
    EXPECT_EQ(findsymbol(gv, other, "bar"), nullptr);
}

// Enters name as a global that stands for target. The target need not exist yet, and the value is
// 0 because the symbol has no address of its own.
void indirect(GlobalVars* gv, Section* sec, const char* name, const char* target)
{
    addsymbol(gv, sec, name, target, 0, SYM_INDIR, 0, 0, SYMB_GLOBAL, 0, true);
}

TEST(SymbolLookup, IndirectSymbolsAreFollowed)
{
    GlobalVars* gv = fresh_link();
    Section* sec = code_section(make_module(gv, "i.o"));
    // The chain a, b, c is built front to back, each link entered before its target exists. It
    // must therefore be followed at lookup time, through both steps, to reach c.
    indirect(gv, sec, "a", "b");
    indirect(gv, sec, "b", "c");
    define(gv, sec, "c", 12);
    Symbol* s = findsymbol(gv, sec, "a");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "c");
    indirect(gv, sec, "dangling", "nowhere");
    // A chain that ends in an unknown name counts as not found; the indirect symbol itself is not
    // handed out.
    EXPECT_EQ(findsymbol(gv, sec, "dangling"), nullptr);
}

// In the third row the walk goes s1, s2, s3, s4, s2 and never returns to s1, so comparing with the
// starting symbol alone would not end it. The message still names s1, the symbol that was looked
// up.
TEST(SymbolLookup, IndirectLoopIsReportedOnceAndNotFound)
{
    struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> chain;
    } rows[] = {
        {"a symbol standing for itself", {{"s1", "s1"}}},
        {"two symbols standing for each other", {{"s1", "s2"}, {"s2", "s1"}}},
        {"a loop behind a tail", {{"s1", "s2"}, {"s2", "s3"}, {"s3", "s4"}, {"s4", "s2"}}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row uses the names s1 and up again, so each needs fresh tables and a link that has
        // not reported a loop yet.
        GlobalVars* gv = fresh_link();
        Section* sec = code_section(make_module(gv, "loop.o"));
        for (auto& [name, target] : r.chain)
            indirect(gv, sec, name, target);
        CaptureStderr();
        EXPECT_EQ(findsymbol(gv, sec, "s1"), nullptr);
        // The second lookup must fail like the first but stay silent, which is why the expected
        // text holds a single message.
        EXPECT_EQ(findsymbol(gv, sec, "s1"), nullptr);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(err, "Error 131: Indirect symbol s1 refers to itself through a loop.\n");
    }
}

// Linker symbols live apart from the global table: findlnksymbol sees only them, while
// find_any_symbol falls back to them when the global table has no such name.
TEST(SymbolLookup, LinkerSymbols)
{
    GlobalVars* gv = fresh_link();
    EXPECT_EQ(findlnksymbol(gv, "_SDA_BASE_"), nullptr);
    Symbol* l = addlnksymbol(gv, "_SDA_BASE_", 0, SYM_RELOC, SYMF_LNKSYM, SYMI_OBJECT, SYMB_GLOBAL, 0);
    EXPECT_EQ(findlnksymbol(gv, "_SDA_BASE_"), l);
    EXPECT_EQ(find_any_symbol(gv, nullptr, "_SDA_BASE_"), l);
    Section* sec = code_section(make_module(gv, "x.o"));
    // Defining the same name in a module does not clash with the linker symbol; it only takes
    // precedence in find_any_symbol.
    define(gv, sec, "_SDA_BASE_");
    EXPECT_EQ(find_any_symbol(gv, nullptr, "_SDA_BASE_")->relsect, sec); // the global table comes first
}

TEST(SymbolTable, PulledMemberWithLargerCommonTakesOverTheTable)
{
    GlobalVars* gv = fresh_link();
    ObjectUnit* a = make_module(gv, "a.o");
    ObjectUnit* m = make_module(gv, "lib.a", ID_LIBARCH, "m.o");
    // The value 4 is the alignment in both definitions, so only the sizes, 8 and 32, can decide
    // between them.
    addsymbol(gv, common_section(gv, a), "buf", nullptr, 4, SYM_COMMON, 0, 0, SYMB_GLOBAL, 8, true);
    addsymbol(gv, common_section(gv, m), "buf", nullptr, 4, SYM_COMMON, 0, 0, SYMB_GLOBAL, 32, true);
    EXPECT_EQ(findsymbol(gv, nullptr, "buf")->relsect->obj, m); // queued behind
    Section* other = code_section(make_module(gv, "o.o"));
    // Between two plain objects the larger common would win at once. An archive member's
    // definition has to wait until the member joins the link, so the 8-byte one is still in force
    // here.
    EXPECT_EQ(findsymbol(gv, other, "buf")->relsect->obj, a);
    // Enters the member's globals anew, and this time the two commons are compared: 32 bytes beat
    // 8. The loser also leaves the table of a.o, as the last check shows.
    reenter_global_objsyms(gv, m);
    EXPECT_EQ(findsymbol(gv, other, "buf")->relsect->obj, m);
    EXPECT_EQ(findlocsymbol(gv, a, "buf"), nullptr);
}

// The module's table below and above the size that gives it a name index:
// walks visit the chains (by the ELF hash's low five bits) in turn, each in
// entry order; lookups find the first symbol of a name; removing a symbol
// keeps both right.
TEST(SymbolTable, ModuleTableKeepsChainOrderAndFindsFirstOfEachName)
{
    for (uint32_t n : {OBJSYMINDEXMIN / 2, OBJSYMINDEXMIN * 3}) {
        SCOPED_TRACE(n);
        GlobalVars* gv = fresh_link();
        ObjectUnit* obj = make_module(gv, "big.o");
        Section* sec = code_section(obj);
        std::vector<const char*> names; // in the arena: as long as the link
        for (uint32_t i = 0; i < n; i++)
            names.push_back(allocstring(("g" + std::to_string(i)).c_str()));
        // Keeps every symbol in the order of entry. The expected walk is computed from this list,
        // so each later removal or addition has to be repeated on it.
        std::vector<Symbol*> entered;
        for (uint32_t i = 0; i < n; i++) {
            // The value equals the index, which lets a lookup prove that it found the global. The
            // locals use 1000 + i, so the two ranges stay apart as long as n is no more than 1000.
            define(gv, sec, names[i], i);
            entered.push_back(findlocsymbol(gv, obj, names[i]));
            if (i % 10 == 0) { // a local of the same name behind the global
                addlocsymbol(gv, sec, names[i], nullptr, 1000 + i, SYM_RELOC, 0, SYMI_NOTYPE, 0);
                Symbol* local = nullptr;
                // A lookup by name would return the global, which was entered first. The local can
                // only be reached by walking the table and comparing its value.
                for (Symbol* s : each_objsym(obj))
                    if (s->value == 1000 + i)
                        local = s;
                ASSERT_NE(local, nullptr);
                entered.push_back(local);
            }
        }
        // Sorting by chain number gives the order of the walk. The sort must be stable, because
        // symbols in the same chain have to keep their order of entry.
        auto expected_order = [&] {
            std::vector<Symbol*> v = entered;
            std::stable_sort(v.begin(), v.end(), [](Symbol* a, Symbol* b) {
                // The low five bits select one of 32 chains.
                return (elf_hash(a->name) & 31) < (elf_hash(b->name) & 31);
            });
            return v;
        };
        auto walk = [&] {
            std::vector<Symbol*> v;
            for (Symbol* s : each_objsym(obj))
                v.push_back(s);
            return v;
        };
        EXPECT_EQ(walk(), expected_order());
        for (uint32_t i = 0; i < n; i++) {
            Symbol* s = findlocsymbol(gv, obj, names[i]);
            ASSERT_NE(s, nullptr) << names[i];
            EXPECT_EQ(s->value, i) << "the global, entered first";
        }
        // Near misses: a bare prefix of the stored names, a stored name with a letter added,
        // another first letter, and the empty name. Each must be compared in full and rejected.
        for (const char* absent : {"g", "g0x", "h1", ""})
            EXPECT_EQ(findlocsymbol(gv, obj, absent), nullptr) << absent;

        // Without its first symbol a name finds the next one; a name whose
        // only symbol left is absent; appends after a removed tail still
        // go to the end of the chain.
        Symbol* first0 = findlocsymbol(gv, obj, "g0");
        // Index 0 is a multiple of 10, so g0 has a local with the value 1000 behind the global,
        // and that one must surface when the global goes.
        unlink_objsymbol(first0);
        std::erase(entered, first0);
        ASSERT_NE(findlocsymbol(gv, obj, "g0"), nullptr);
        EXPECT_EQ(findlocsymbol(gv, obj, "g0")->value, 1000);
        // For the name to be absent afterwards, the last symbol entered must be the only one of
        // its name. That holds as long as n - 1 is not a multiple of 10; otherwise it would be a
        // local with a global still in front of it.
        Symbol* last = entered.back();
        unlink_objsymbol(last);
        std::erase(entered, last);
        // The removed symbol is only unlinked from the table, so its name can still be read here.
        EXPECT_EQ(findlocsymbol(gv, obj, last->name), nullptr);
        define(gv, sec, "late", 7);
        entered.push_back(findlocsymbol(gv, obj, "late"));
        EXPECT_EQ(walk(), expected_order());
    }
}

// addrelref takes the address of the list's head, appends a section that is not in the list yet
// and ignores one that is. Entering a, a, b, a therefore leaves a, b.
TEST(SymbolTable, RelrefsKeepOneEntryPerSection)
{
    GlobalVars* gv = fresh_link();
    ObjectUnit* obj = make_module(gv, "r.o");
    Section* a = code_section(obj, "a");
    Section* b = code_section(obj, "b");
    RelRef* l = nullptr;
    addrelref(&l, a);
    addrelref(&l, a);
    addrelref(&l, b);
    addrelref(&l, a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->refsec, a);
    ASSERT_NE(l->next, nullptr);
    EXPECT_EQ(l->next->refsec, b);
    EXPECT_EQ(l->next->next, nullptr);

    // Filling another list in between, and emptying a list, lose nothing.
    RelRef* other = nullptr;
    // The calls switch between two lists, so whether a section is already present must be decided
    // for the list at hand. Here b is new to one list but already in the other.
    addrelref(&other, b);
    addrelref(&l, b);
    addrelref(&l, a);
    Section* c = code_section(obj, "c");
    addrelref(&l, c);
    addrelref(&other, b);
    auto targets = [](RelRef* r) {
        std::vector<Section*> v;
        for (; r; r = r->next)
            v.push_back(r->refsec);
        return v;
    };
    EXPECT_EQ(targets(l), (std::vector<Section*>{a, b, c}));
    EXPECT_EQ(targets(other), (std::vector<Section*>{b}));
    // Clearing the head empties the list. The next call must start a new one with a, whatever the
    // list held before, and the call after that must again add nothing.
    other = nullptr;
    addrelref(&other, a);
    addrelref(&other, a);
    EXPECT_EQ(targets(other), (std::vector<Section*>{a}));
}

// ---------------------------------------------------------------- context line

TEST(SymbolContext, NamesTheFunctionAroundAnOffset)
{
    GlobalVars* gv = fresh_link();
    ObjectUnit* obj = make_module(gv, "ctx.o");
    Section* sec = code_section(obj, ".text", 0x100);
    Section* data = data_section(obj);
    Section* locals = code_section(obj, ".locals", 0x20);
    // Covers 0x40 up to but not including 0x60, as it is the one symbol here with a size in its
    // definition. Offset 0x44 falls inside; 0x84 does not, and so goes to start although sized
    // lies nearer.
    define(gv, sec, "sized", 0x40, SYMB_GLOBAL, SYMI_FUNC, 0x20);
    define(gv, sec, "start", 0x00, SYMB_GLOBAL, SYMI_FUNC);
    addlocsymbol(gv, sec, "local_after", nullptr, 0x80, SYM_RELOC, 0, SYMI_NOTYPE, 0);
    define(gv, sec, "glob_after", 0x90, SYMB_GLOBAL, SYMI_OBJECT);
    addlocsymbol(gv, sec, "local_late", nullptr, 0xa0, SYM_RELOC, 0, SYMI_FUNC, 0);
    // Lies closest below offset 0xc4 within the section, but a section symbol is passed over. The
    // answer is then glob_after again, the line just printed, so nothing comes out.
    define(gv, sec, "section_sym", 0xb0, SYMB_GLOBAL, SYMI_SECTION);
    // At 0xc0 this would be nearer still to offset 0xc4, but it belongs to another section and
    // must not be considered.
    define(gv, data, "in_data", 0xc0);
    // This section has no global symbols, so its locals are used. They carry no type, which is why
    // the line gives the name without calling it a function or an object.
    addlocsymbol(gv, locals, "loc1", nullptr, 0x0, SYM_RELOC, 0, SYMI_NOTYPE, 0);
    addlocsymbol(gv, locals, "loc2", nullptr, 0x8, SYM_RELOC, 0, SYMI_NOTYPE, 0);
    struct {
        Section* sec;
        unsigned long offset;
        const char* line;
    } rows[] = {
        {sec, 0x44, "ctx.o: In function \"sized\":\n"},       // a sized symbol containing the offset
        {sec, 0x10, "ctx.o: In function \"start\":\n"},
        {sec, 0x94, "ctx.o: In object \"glob_after\":\n"},
        {sec, 0x84, "ctx.o: In function \"start\":\n"},       // a local above a global does not count
        {sec, 0xa4, "ctx.o: In object \"glob_after\":\n"},
        {sec, 0xc4, ""},                                         // section symbols never; same line not repeated
        {locals, 0x0a, "ctx.o: In \"loc2\":\n"},              // only locals: the highest below
    };
    // The rows must run in this order: a line equal to the previous one is suppressed, and the
    // empty result for 0xc4 depends on the row before it.
    for (auto& r : rows) {
        SCOPED_TRACE(r.offset);
        CaptureStderr();
        print_function_name(r.sec, r.offset);
        EXPECT_EQ(GetCapturedStderr(), r.line);
    }
}

// ---------------------------------------------------------------- resolution

struct LinkModel {
    GlobalVars* gv;
    Capture map;
    // The map file is set in the body because map is declared after gv and is not yet constructed
    // when gv is initialised.
    LinkModel() : gv(fresh_link()) { gv->map_file = map.f; }
    // Adds a plain object with one code section. The section is made before the module joins the
    // link, and callers add symbols and references to it afterwards through text().
    ObjectUnit* object(const char* path)
    {
        ObjectUnit* o = make_module(gv, path);
        code_section(o);
        add_objunit(gv, o, false);
        return o;
    }
    // Like object(), but the module is a member of an archive: lib is the path, name the member.
    // It enters the link only if a reference needs it.
    ObjectUnit* member(const char* lib, const char* name)
    {
        ObjectUnit* o = make_module(gv, lib, ID_LIBARCH, name);
        code_section(o);
        add_objunit(gv, o, false);
        return o;
    }
    // Returns the module's first section, which is the code section made by object() or member().
    // The module must have one.
    static Section* text(ObjectUnit* o) { return reinterpret_cast<Section*>(o->sections.first()); }
};

TEST(Resolve, PullsMembersInOrderOfNeedAlsoFromEarlierArchives)
{
    LinkModel lm;
    GlobalVars* gv = lm.gv;
    // libearly.a is named before the objects; its member is needed only by
    // a member of the later library.
    ObjectUnit* early = lm.member("libearly.a", "e.o");
    ObjectUnit* main = lm.object("main.o");
    ObjectUnit* a = lm.member("liblate.a", "a.o");
    ObjectUnit* b = lm.member("liblate.a", "b.o");
    ObjectUnit* unused = lm.member("liblate.a", "unused.o");
    define(gv, LinkModel::text(early), "E");
    define(gv, LinkModel::text(a), "A");
    define(gv, LinkModel::text(b), "B");
    define(gv, LinkModel::text(unused), "U");
    define(gv, LinkModel::text(main), "main");
    // B is referenced before A, so b.o is pulled in first although a.o precedes it in the archive.
    // While a.o is handled, its reference to E then brings in e.o from the archive named first of
    // all.
    xref(gv, LinkModel::text(main), "B", 0);
    xref(gv, LinkModel::text(main), "A", 4);
    xref(gv, LinkModel::text(a), "E", 0);
    // By the time this reference is looked at, main.o has already caused a.o to be pulled in. It
    // must neither add the member twice nor write a second line to the map.
    xref(gv, LinkModel::text(b), "A", 0);

    linker_resolve(gv);
    EXPECT_EQ(module_order(gv->selobjects), "main.o b.o a.o e.o");
    // A member nobody refers to stays behind in the list of library modules and gets no line in
    // the map.
    EXPECT_EQ(module_order(gv->libobjects), "unused.o");
    EXPECT_EQ(lm.map.text(), "liblate.a (b.o) needed due to B\n"
                             "liblate.a (a.o) needed due to A\n"
                             "libearly.a (e.o) needed due to E\n");
    // References are kept in the order they were made, so the first one is that to B. Resolution
    // has stored the symbol in the reference itself.
    Reloc* r = reinterpret_cast<Reloc*>(LinkModel::text(main)->xrefs.first());
    ASSERT_NE(r->relocsect.symbol, nullptr);
    EXPECT_STREQ(r->relocsect.symbol->name, "B");
    EXPECT_TRUE(r->relocsect.symbol->flags & SYMF_REFERENCED);
    EXPECT_TRUE(b->flags & OUF_LINKED);
    EXPECT_FALSE(unused->flags & OUF_LINKED);
}

TEST(Resolve, UndefinedAndWeakReferences)
{
    struct {
        const char* what;
        uint8_t flags;
        bool relocatable;
        // An empty text stands for a row without an error, and the check of errors_seen relies on
        // that too.
        const char* stderr_text;
        bool resolved;
    } rows[] = {
        {"an undefined reference is error 21 with the context line", 0, false,
         "main.o: In function \"main\":\nError 21: main.o (.text+0x6): Reference to undefined symbol missing.\n",
         false},
        {"a weak undefined reference resolves to 0 without error", RELF_WEAK, false, "", true},
        {"with -r an undefined reference stays unresolved", 0, true, "", false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        LinkModel lm;
        GlobalVars* gv = lm.gv;
        // Makes the output relocatable, as -r does; a missing symbol may then be left for a later
        // link.
        gv->dest_object = r.relocatable;
        ObjectUnit* main = lm.object("main.o");
        define(gv, LinkModel::text(main), "main");
        // The offset 6 reappears in the message as .text+0x6, and main, defined at 0, supplies the
        // context line.
        Reloc* x = xref(gv, LinkModel::text(main), "missing", 6, R_ABS, r.flags);
        CaptureStderr();
        linker_resolve(gv);
        EXPECT_EQ(GetCapturedStderr(), r.stderr_text);
        EXPECT_EQ(gv->errors_seen != 0, r.stderr_text[0] != 0);
        EXPECT_EQ(x->relocsect.symbol != nullptr, r.resolved);
        if (r.resolved) {
            Symbol* s = x->relocsect.symbol;
            // The weak reference is not left empty: it gets a symbol with the value 0 in the
            // linker's own dummy section, so later steps find a symbol there as with any other
            // reference.
            EXPECT_EQ(s->value, 0);
            EXPECT_EQ(s->relsect, gv->dummysec);
            EXPECT_STREQ(s->relsect->name, "*linker*");
        }
    }
}

// A reference local to the output (PowerPC's @local) takes the definition
// of any module of the output: glibc's objects call their hidden functions
// in other objects so.
TEST(Resolve, LocalPcReferenceResolvesInTheOutput)
{
    LinkModel lm;
    GlobalVars* gv = lm.gv;
    ObjectUnit* a = lm.object("a.o");
    ObjectUnit* b = lm.object("b.o");
    define(gv, LinkModel::text(a), "own");
    define(gv, LinkModel::text(b), "elsewhere");
    // One target is in the same module and one in another. Both references must end as plain R_PC
    // ones, so the special type does not outlive resolution.
    Reloc* own = xref(gv, LinkModel::text(a), "own", 0, R_LOCALPC);
    Reloc* other = xref(gv, LinkModel::text(a), "elsewhere", 4, R_LOCALPC);
    CaptureStderr();
    linker_resolve(gv);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(own->rtype, R_PC);
    ASSERT_NE(own->relocsect.symbol, nullptr);
    EXPECT_EQ(own->relocsect.symbol->relsect, LinkModel::text(a));
    EXPECT_EQ(other->rtype, R_PC);
    ASSERT_NE(other->relocsect.symbol, nullptr);
    EXPECT_EQ(other->relocsect.symbol->relsect, LinkModel::text(b));
}

TEST(Resolve, SymbolTraceShowsDefinitionAndReferences)
{
    LinkModel lm;
    GlobalVars* gv = lm.gv;
    // The table of traced names is filled by hand, before any symbol is entered, so that the
    // definition of foo can be reported as well as the reference.
    gv->trace_syms = reinterpret_cast<SymNames**>(alloc_hashtable(TRSYMHTABSIZE));
    SymNames* n = newrec<SymNames>();
    n->name = "foo";
    // The bucket is the low six bits of the name's ELF hash. A name put in any other bucket would
    // not be found by a lookup that hashes it.
    gv->trace_syms[elf_hash("foo") & 63] = n;
    ObjectUnit* a = lm.object("a.o");
    ObjectUnit* b = lm.object("b.o");
    CaptureStderr();
    define(gv, LinkModel::text(b), "foo");
    // bar is defined and referenced just like foo but is not in the trace table, so it must leave
    // no line in the output.
    define(gv, LinkModel::text(b), "bar");
    xref(gv, LinkModel::text(a), "foo");
    xref(gv, LinkModel::text(a), "bar");
    linker_resolve(gv);
    EXPECT_EQ(GetCapturedStderr(), "Symbol foo defined in section .text in b.o\nSymbol foo referenced from a.o\n");
}

} // namespace

namespace {

// ---------------------------------------------------------------- relative references

TEST(RelRefs, RecordsPcTargetsAndBaseRelativeSections)
{
    GlobalVars* gv = fresh_link();
    ObjectUnit* a = make_module(gv, "a.o");
    ObjectUnit* b = make_module(gv, "b.o");
    Section* text = code_section(a);
    Section* other_code = code_section(a, ".text2");
    Section* bdata = data_section(b);
    define(gv, bdata, "table");
    define(gv, text, "self");
    addsymbol(gv, common_section(gv, b), "small", nullptr, 4, SYM_COMMON, 0, SYMI_OBJECT, SYMB_GLOBAL, 4, true);
    add_objunit(gv, a, false);
    add_objunit(gv, b, false);
    // Entered without the referenced flag. The base-relative references below must cause it to be
    // set, which is checked further down.
    addlnksymbol(gv, "_SDA_BASE_", 0, SYM_RELOC, SYMF_LNKSYM, SYMI_OBJECT, SYMB_GLOBAL, 0);

    xref(gv, text, "table", 0, R_PC);
    // The second reference to the same section must not add a second entry; the list for text is
    // expected to hold the data section of b.o alone.
    xref(gv, text, "table", 4, R_PC);
    xref(gv, text, "self", 8, R_PC); // the section itself is no tie
    // A base-relative reference to a common symbol moves it from the ordinary common section to
    // the module's .scommon, which is marked as small data.
    xref(gv, text, "small", 12, R_SD);
    // Refers to a section directly, not through a symbol. The target is code, which draws the
    // warning; offset 14 appears there as 0xe. The section is marked as small data all the same.
    secreloc(gv, text, other_code, 14, R_SD);
    // The references must have their symbols before linker_relrefs runs, as it works on the
    // sections those symbols lie in.
    linker_resolve(gv);
    CaptureStderr();
    linker_relrefs(gv);
    std::string err = GetCapturedStderr();

    ASSERT_NE(text->relrefs, nullptr);
    EXPECT_EQ(text->relrefs->refsec, bdata);
    EXPECT_EQ(text->relrefs->next, nullptr);
    Symbol* small = findsymbol(gv, nullptr, "small");
    EXPECT_EQ(small->relsect, b->scommon);
    EXPECT_STREQ(small->relsect->name, ".scommon");
    EXPECT_TRUE(small->relsect->flags & SF_SMALLDATA);
    EXPECT_TRUE(other_code->flags & SF_SMALLDATA);
    EXPECT_TRUE(findlnksymbol(gv, "_SDA_BASE_")->flags & SYMF_REFERENCED);
    EXPECT_EQ(err, "Warning 121: a.o (.text+0xe): Base-relative reference to code section.\n");

    // With this set, base-relative references to code are accepted, and a second pass over the
    // same references gives no warning.
    gv->textbaserel = 1;
    CaptureStderr();
    linker_relrefs(gv);
    EXPECT_EQ(GetCapturedStderr(), "");
}

// ---------------------------------------------------------------- constructors

struct XtorCase {
    const char* what;
    uint8_t scheme;
    std::vector<const char*> functions; // one object each
    const char* list;
    const char* secname;
    // The pointer words are expected as 0, since their addresses are still to be filled in through
    // relocations. With two functions, {2, 0, 0, 0} is the count, two pointers and the terminator.
    std::vector<uint32_t> words;       // the table, count word included
    std::vector<const char*> pointers; // names referenced by the pointer words, in order
};

// Entries are sorted by ascending priority, not by order of definition: 5 comes before 10. Under
// the SASC scheme the number is subtracted from 30000, so 10 becomes 29990 and precedes 5 with
// 29995. Functions of the other kind, such as __EXIT_quit in the first row, are left out of the
// list.
const XtorCase xtor_cases[] = {
    {"tosk: count word, lowest priority first, terminating zero", CCDT_VBCC,
     {"__INIT_10_setup", "__INIT_5_init", "__EXIT_quit"}, "___CTOR_LIST__", ".ctors", {2, 0, 0, 0},
     {"__INIT_5_init", "__INIT_10_setup"}},
    {"sasc: priority 30000 - n, no count word, section __MERGED", CCDT_SASC, {"__STI_10_a", "__STI_5_b"},
     "___CTOR_LIST__", "__MERGED", {0, 0, 0}, {"__STI_10_a", "__STI_5_b"}},
    {"toskelf: single underscore prefixes, no priority means 0", CCDT_VBCC_ELF, {"_INIT_3_x", "_INITy"},
     "__CTOR_LIST__", ".ctors", {2, 0, 0, 0}, {"_INITy", "_INIT_3_x"}},
    {"tosk destructor list", CCDT_VBCC, {"__EXIT_2_b", "__EXIT_1_a"}, "___DTOR_LIST__", ".dtors", {2, 0, 0, 0},
     {"__EXIT_1_a", "__EXIT_2_b"}},
};

TEST(Constructors, TablesInTheInitexitModule)
{
    for (const XtorCase& c : xtor_cases) {
        SCOPED_TRACE(c.what);
        GlobalVars* gv = fresh_link(FMT_NORK_BE); // 32-bit big-endian words
        gv->collect_ctors_type = c.scheme;
        ObjectUnit* main = make_module(gv, "main.o");
        // The reference to the list symbol is what calls for a table; without it no INITEXIT
        // module is made.
        xref(gv, code_section(main), c.list);
        add_objunit(gv, main, false);
        for (const char* f : c.functions) {
            ObjectUnit* o = make_module(gv, f);
            define(gv, code_section(o), f);
            add_objunit(gv, o, false);
        }
        // This has to precede resolution: it adds the INITEXIT module, whose references to the
        // functions linker_resolve then binds like those of any other module.
        collect_constructors(gv);
        linker_resolve(gv);
        EXPECT_EQ(gv->errors_seen, 0);

        ObjectUnit* ie = reinterpret_cast<ObjectUnit*>(gv->selobjects.last());
        ASSERT_STREQ(ie->objname, "INITEXIT");
        Section* sec = find_sect_name(ie, c.secname);
        ASSERT_NE(sec, nullptr);
        // Every word takes four bytes, so the four words of the first row make 16.
        ASSERT_EQ(sec->size, 4 * c.words.size());
        for (size_t i = 0; i < c.words.size(); i++)
            EXPECT_EQ(read32be(sec->data + 4 * i), c.words[i]) << "word " << i;
        std::vector<std::string> refs;
        for (Reloc* r : each<Reloc>(sec->xrefs)) {
            EXPECT_EQ(r->rtype, R_ABS);
            // The number of references seen so far gives the position. With a count word in front
            // the pointers lie at 4 and 8; the SASC table has none, so they lie at 0 and 4.
            EXPECT_EQ(r->offset, 4 * (refs.size() + (c.scheme == CCDT_SASC ? 0 : 1)));
            ASSERT_NE(r->relocsect.symbol, nullptr) << r->xrefname; // resolved after the table was made
            refs.push_back(r->xrefname);
        }
        EXPECT_EQ(refs, std::vector<std::string>(c.pointers.begin(), c.pointers.end()));
        // The list symbol must now be defined, at the new table, and its size must cover the whole
        // section with count and terminator.
        Symbol* l = findsymbol(gv, nullptr, c.list);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->relsect, sec);
        EXPECT_EQ(l->type, SYM_RELOC);
        EXPECT_EQ(l->size, sec->size);
    }
}

TEST(Constructors, NoTableWithoutReferenceAndMembersOnlyWhenPulledIn)
{
    struct {
        const char* what;
        bool reference_list, pull_member;
        // Number of pointers, which is also the expected count word. The section has two words
        // more, count and terminator: 12 bytes for one entry, 8 for none.
        int entries; // -1: no INITEXIT module
    } rows[] = {
        {"no reference to a list symbol: no INITEXIT module", false, true, -1},
        {"a member's destructor is listed when the member is pulled in", true, true, 1},
        {"a member left out of the link contributes nothing", true, false, 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        GlobalVars* gv = fresh_link(FMT_NORK_BE);
        gv->collect_ctors_type = CCDT_VBCC;
        ObjectUnit* main = make_module(gv, "main.o");
        Section* t = code_section(main);
        if (r.reference_list)
            xref(gv, t, "___DTOR_LIST__");
        // The member is pulled in through this symbol only. The destructor it also defines must
        // not be a reason to pull it in, as the last row shows.
        if (r.pull_member)
            xref(gv, t, "needed");
        add_objunit(gv, main, false);
        ObjectUnit* m = make_module(gv, "lib.a", ID_LIBARCH, "m.o");
        define(gv, code_section(m), "needed");
        define(gv, reinterpret_cast<Section*>(m->sections.first()), "__EXIT_x");
        add_objunit(gv, m, false);
        collect_constructors(gv);
        // The table is examined after this call, since only resolution settles whether the member
        // belongs to the link.
        linker_resolve(gv);
        ObjectUnit* ie = nullptr;
        // Searches the whole list, because in the first row there must be no such module at all.
        for (ObjectUnit* o : each<ObjectUnit>(gv->selobjects))
            if (!strcmp(o->objname, "INITEXIT"))
                ie = o;
        if (r.entries < 0) {
            EXPECT_EQ(ie, nullptr);
            continue;
        }
        ASSERT_NE(ie, nullptr);
        Section* sec = find_sect_name(ie, ".dtors");
        ASSERT_NE(sec, nullptr);
        EXPECT_EQ(read32be(sec->data), static_cast<uint32_t>(r.entries));
        EXPECT_EQ(sec->size, 4u * (r.entries + 2));
    }
}

TEST(Constructors, SectionNamesAndPriorities)
{
    // The SASC scheme has one fixed section for both lists, whatever the default name is.
    EXPECT_STREQ(xtors_secname(CCDT_SASC, nullptr, ".ctors"), "__MERGED");
    EXPECT_STREQ(xtors_secname(CCDT_VBCC, nullptr, ".dtors"), ".dtors");
    // A configured .ctors does not apply when the destructor list is asked for; the default
    // stands. A name that is neither of the two, as in the next line, is used as given.
    EXPECT_STREQ(xtors_secname(CCDT_VBCC, ".ctors", ".dtors"), ".dtors");
    EXPECT_STREQ(xtors_secname(CCDT_VBCC, ".init_array", ".dtors"), ".init_array");
    // The number must follow an underscore: _10_a gives 30000 - 10 = 29990. Without digits, or
    // without the leading underscore, the result is 0.
    EXPECT_EQ(sasc_xtors_pri("_10_a"), 29990);
    EXPECT_EQ(sasc_xtors_pri("_a"), 0);
    EXPECT_EQ(sasc_xtors_pri("10"), 0);
}

TEST(Constructors, ASecondSchemeInAScriptIsError71)
{
    GlobalVars* gv = fresh_link();
    set_ctors_type(gv, CCDT_GNU, "my.ld", 3, nullptr);
    CaptureStderr();
    // Naming the same scheme again is no conflict, and the section name given the second time is
    // taken over.
    set_ctors_type(gv, CCDT_GNU, "my.ld", 4, ".ctors");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_STREQ(gv->collect_ctors_secname, ".ctors");
    CaptureStderr();
    set_ctors_type(gv, CCDT_VBCC, "my.ld", 9, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "Error 71: my.ld line 9: Multiple constructor types in output file.\n");
    // The error does not keep the old scheme: the new one is in force afterwards.
    EXPECT_EQ(gv->collect_ctors_type, CCDT_VBCC);
}

// ---------------------------------------------------------------- dynamic-link glue

TEST(DynLink, StaticLinkMakesNoDynamicModuleAndCallsBecomeDirect)
{
    GlobalVars* gv = fresh_link();
    ObjectUnit* a = make_module(gv, "a.o");
    ObjectUnit* b = make_module(gv, "b.o");
    Section* at = code_section(a);
    Section* bt = code_section(b);
    define(gv, bt, "func");
    // Three ways to go through a linkage table: a relative call, an absolute reference and a
    // relative call to a section. As func is part of the output, the first and third become R_PC
    // and the second R_ABS.
    Reloc* call = xref(gv, at, "func", 0, R_PLTPC);
    Reloc* abs = xref(gv, at, "func", 4, R_PLT);
    Reloc* local = secreloc(gv, at, bt, 8, R_PLTPC);
    add_objunit(gv, a, false);
    add_objunit(gv, b, false);
    CaptureStderr();
    linker_resolve(gv);
    linker_relrefs(gv);
    linker_dynprep(gv);
    EXPECT_EQ(GetCapturedStderr(), "");
    // No DYNAMIC module has been made, and the module order below confirms that nothing was added
    // to the link either.
    EXPECT_EQ(gv->dynobj, nullptr);
    EXPECT_EQ(gv->dynamic, 0);
    EXPECT_EQ(call->rtype, R_PC);
    EXPECT_EQ(abs->rtype, R_ABS);
    EXPECT_EQ(local->rtype, R_PC);
    EXPECT_EQ(module_order(gv->selobjects), "a.o b.o");
}

TEST(DynLink, FormatWithoutDynamicEntriesRefusesGotReferences)
{
    GlobalVars* gv = fresh_link();
    ObjectUnit* a = make_module(gv, "a.o");
    Section* at = code_section(a);
    define(gv, at, "var");
    // One reference by symbol and one by section, so the same message is expected twice, once for
    // each.
    Reloc* got = xref(gv, at, "var", 0, R_GOT);
    Reloc* local = secreloc(gv, at, at, 4, R_GOTPC);
    add_objunit(gv, a, false);
    CaptureStderr();
    linker_resolve(gv);
    linker_relrefs(gv);
    EXPECT_EQ(GetCapturedStderr(), "Error 126: Dynamic symbol reference not supported by target nork-le.\n"
                                   "Error 126: Dynamic symbol reference not supported by target nork-le.\n");
    ASSERT_NE(got->relocsect.symbol, nullptr);
    EXPECT_STREQ(got->relocsect.symbol->name, "var"); // the reference keeps its symbol
    EXPECT_EQ(local->relocsect.ptr, at);
    // The refused references count as an error for the exit code even though both keep their
    // targets.
    EXPECT_EQ(gv->return_code, 1);
}

// ---------------------------------------------------------------- linker_init

TEST(LinkerInit, RelocationTableFormatFallsBackToTheTargetsOwn)
{
    struct {
        uint8_t format;
        // RTAB_UNDEF means that nothing was asked for, so the target's standard is taken silently.
        // A format the target cannot write is also replaced by that standard, but with a warning.
        uint8_t requested;
        uint8_t result;
        const char* warning;
    } rows[] = {
        {FMT_AMIGAHUNK, RTAB_SHORTOFF, RTAB_SHORTOFF, ""},
        {FMT_AMIGAHUNK, RTAB_UNDEF, RTAB_STANDARD, ""},
        {FMT_AMIGAHUNK, RTAB_ADDEND, RTAB_STANDARD,
         "Warning 122: Relocation table format not supported by selected output format - reverting to "
         "amigahunk's standard.\n"},
        {FMT_ELF32PPCBE, RTAB_STANDARD, RTAB_ADDEND,
         "Warning 122: Relocation table format not supported by selected output format - reverting to "
         "elf32ppcbe's standard.\n"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(fff[r.format]->name);
        // linker_init is itself under test, so the global state is cleared by hand and only the
        // two formats are set. Clearing it for every row also removes what the row before left
        // behind.
        memset(&gvars, 0, sizeof gvars);
        gvars.dest_format = r.format;
        gvars.reloctab_format = r.requested;
        CaptureStderr();
        linker_init(&gvars);
        EXPECT_EQ(GetCapturedStderr(), r.warning);
        EXPECT_EQ(gvars.reloctab_format, r.result);
        EXPECT_STREQ(gvars.got_base_name, "__GLOBAL_OFFSET_TABLE_");
        EXPECT_STREQ(gvars.plt_base_name, "__PROCEDURE_LINKAGE_TABLE_");
        EXPECT_TRUE(gvars.selobjects.empty());
        ASSERT_NE(gvars.symbols, nullptr);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- dynamic-link glue with a dynamic format

// An output format that records what the engine asks for and answers
// dynamic-entry requests with slot symbols in the "DYNAMIC" module.
struct DynRecorder {
    // The requests in order: init, create, and each entry as its kind number and name, such as
    // 2:puts.
    std::vector<std::string> calls;
    // A full copy of the format taken before its functions are replaced, to be written back to
    // slot afterwards.
    TargetFormat saved;
    TargetFormat* slot;
};
// The replaced functions have fixed signatures without room for a test's own data, so they find
// the recorder through this pointer. It is set only while a DynFormat exists.
DynRecorder* rec;

void rec_initdynlink(GlobalVars* gv)
{
    rec->calls.push_back("init");
    EXPECT_NE(gv->dynobj, nullptr); // made before the format is asked
}

// What item points to depends on kind: a string for needed libraries and strings, a relocation for
// the section-based GOT and PLT entries, and a symbol otherwise. A cast that does not match the
// kind would read the wrong type.
Symbol* rec_dynentry(GlobalVars* gv, void* item, int kind)
{
    const char* what = "?";
    if (kind == NEEDED_ENTRY || kind == STR_ENTRY)
        what = static_cast<const char*>(item);
    else if (kind == GOT_LOCAL_ENTRY || kind == PLT_LOCAL_ENTRY)
        what = static_cast<Reloc*>(item)->relocsect.ptr->name;
    else
        what = static_cast<Symbol*>(item)->name;
    rec->calls.push_back(std::to_string(kind) + ":" + what);
    // Relies on the numeric order of the entry kinds: those above PLT_LOCAL_ENTRY are only
    // recorded and get no slot, the others receive a symbol.
    if (kind > PLT_LOCAL_ENTRY)
        return nullptr;
    Section* sec = add_section(gv->dynobj, ".slots", nullptr, 0, ST_DATA, SF_ALLOC, SP_READ, 2, true);
    // Each request gets a new symbol, always named slot. The tests can thus see by the name alone
    // that a reference was redirected from its original target.
    Symbol* s = newrec<Symbol>();
    s->name = "slot";
    s->relsect = sec;
    s->value = 0x40;
    s->type = SYM_RELOC;
    s->bind = SYMB_LOCAL;
    return s;
}

void rec_dyncreate(GlobalVars*) { rec->calls.push_back("create"); }

// Turns a static format into one that supports dynamic linking for as long as the object lives.
// Only one may exist at a time, since a second would take over rec and clear it on leaving.
struct DynFormat {
    DynRecorder r;
    explicit DynFormat(uint8_t index)
    {
        rec = &r;
        r.slot = fff[index];
        // The copy must be taken before the assignments below, or the replaced functions would be
        // saved instead of the real ones.
        r.saved = *fff[index];
        fff[index]->initdynlink = rec_initdynlink;
        fff[index]->dynentry = rec_dynentry;
        fff[index]->dyncreate = rec_dyncreate;
    }
    // The format table is shared by all tests, so the entry must be restored also when a failed
    // ASSERT leaves the test early, which a destructor ensures.
    ~DynFormat()
    {
        *r.slot = r.saved;
        rec = nullptr;
    }
};

// The code section is needed even though it stays empty: define_shared enters its symbols in the
// module's first section.
ObjectUnit* shared_object(GlobalVars* gv, const char* path)
{
    ObjectUnit* so = make_module(gv, path, ID_SHAREDOBJ);
    Section* t = code_section(so);
    add_objunit(gv, so, false);
    (void)t;
    return so;
}

void define_shared(GlobalVars* gv, ObjectUnit* so, const char* name, uint8_t info)
{
    Section* t = reinterpret_cast<Section*>(so->sections.first());
    // The flag marks the symbol as coming from a shared library, and info tells functions from
    // data, which later decides the kind of entry it gets.
    addsymbol(gv, t, name, nullptr, 0, SYM_RELOC, SYMF_SHLIB, info, SYMB_GLOBAL, 0, true);
}

// ... but never that of a shared object, which the output cannot reach
// without its linkage table.
TEST(Resolve, LocalPcReferenceNeverResolvesToASharedObject)
{
    DynFormat df(FMT_NORK_LE);
    GlobalVars* gv = fresh_link();
    ObjectUnit* main = make_module(gv, "main.o");
    Section* mt = code_section(main);
    add_objunit(gv, main, false);
    define_shared(gv, shared_object(gv, "libc.so"), "puts", SYMI_FUNC);
    // The one definition of puts is in the shared object, so for this kind of reference it counts
    // as undefined and the relocation keeps no symbol.
    Reloc* call = xref(gv, mt, "puts", 0, R_LOCALPC);
    CaptureStderr();
    linker_resolve(gv);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Error 21: main.o (.text+0x0): Reference to undefined symbol puts."), std::string::npos) << err;
    EXPECT_EQ(call->relocsect.symbol, nullptr);
}

TEST(DynLink, SharedObjectSymbolsGetEntriesAndTheLibraryIsNeeded)
{
    DynFormat df(FMT_NORK_LE);
    GlobalVars* gv = fresh_link();
    Capture map;
    gv->map_file = map.f;
    ObjectUnit* main = make_module(gv, "main.o");
    ObjectUnit* b = make_module(gv, "b.o");
    Section* mt = code_section(main);
    define(gv, code_section(b), "own");
    add_objunit(gv, main, false);
    add_objunit(gv, b, false);
    ObjectUnit* libc = shared_object(gv, "libc.so");
    define_shared(gv, libc, "puts", SYMI_FUNC);
    define_shared(gv, libc, "environ", SYMI_OBJECT);
    define_shared(gv, libc, "unused", SYMI_FUNC);
    ObjectUnit* libm = shared_object(gv, "libm.so");
    define_shared(gv, libm, "sin", SYMI_FUNC);

    // A relative call to a shared function asks for entry 2, an absolute reference to shared data
    // for entry 3, and a GOT reference to the program's own symbol for entry 1. The call to own
    // needs none.
    Reloc* call = xref(gv, mt, "puts", 0, R_PC);
    Reloc* data = xref(gv, mt, "environ", 4, R_ABS);
    Reloc* direct = xref(gv, mt, "own", 8, R_PLTPC);
    Reloc* got = xref(gv, mt, "own", 12, R_GOT);
    linker_resolve(gv);
    linker_relrefs(gv);
    linker_dynprep(gv);

    // libc.so is requested once although two of its symbols are used, and ahead of their entries.
    // init must come first and create last, when all entries are known.
    std::vector<std::string> expected = {"init", "8:libc.so", "2:puts", "3:environ", "1:own", "create"};
    EXPECT_EQ(rec->calls, expected);
    EXPECT_EQ(gv->dynamic, 1);
    // The DYNAMIC module heads the list, and libc.so follows main.o, whose reference brought it
    // in. libm.so is not needed and stays in the list of shared objects.
    EXPECT_EQ(module_order(gv->selobjects), "DYNAMIC main.o libc.so b.o");
    EXPECT_EQ(module_order(gv->sharedobjects), "libm.so");
    EXPECT_EQ(map.text(), "libc.so needed due to puts\n");
    for (Reloc* r : {call, data, got}) {
        ASSERT_NE(r->relocsect.symbol, nullptr);
        EXPECT_STREQ(r->relocsect.symbol->name, "slot") << r->offset;
    }
    EXPECT_EQ(direct->rtype, R_PC); // a call to the output itself needs no slot
    EXPECT_STREQ(direct->relocsect.symbol->name, "own");
    // Unreferenced shared-object symbols leave the global table.
    EXPECT_EQ(findsymbol(gv, nullptr, "unused"), nullptr);
    EXPECT_EQ(findsymbol(gv, nullptr, "sin"), nullptr);
    EXPECT_NE(findsymbol(gv, nullptr, "puts"), nullptr);
}

TEST(DynLink, ExportDynamicExportsEachProgramSymbolOnce)
{
    DynFormat df(FMT_NORK_LE);
    GlobalVars* gv = fresh_link();
    // Asks for the program's global and weak symbols to be exported even if no library refers to
    // them. The local symbol and the one in the unused archive member must not appear.
    gv->export_dynamic = 1;
    ObjectUnit* main = make_module(gv, "main.o");
    Section* mt = code_section(main);
    define(gv, mt, "alpha");
    define(gv, mt, "weakone", 4, SYMB_WEAK);
    define(gv, mt, "called_by_lib", 8);
    addlocsymbol(gv, mt, "hidden", nullptr, 12, SYM_RELOC, 0, 0, 0);
    add_objunit(gv, main, false);
    ObjectUnit* lib = shared_object(gv, "libx.so");
    define_shared(gv, lib, "libfunc", SYMI_FUNC);
    // Brings libx.so into the link; the library's own reference to the program can then be dealt
    // with.
    xref(gv, mt, "libfunc", 0, R_PC);
    // The shared object calls back into the program.
    xref(gv, reinterpret_cast<Section*>(lib->sections.first()), "called_by_lib", 0, R_PC);
    ObjectUnit* unused = make_module(gv, "lib.a", ID_LIBARCH, "m.o");
    define(gv, code_section(unused), "not_linked");
    add_objunit(gv, unused, false);

    linker_resolve(gv);
    linker_relrefs(gv);
    linker_dynprep(gv);

    // Entries made during resolution come first, then the exports in table order.
    std::vector<std::string> exports;
    // The order of the remaining exports depends on the hash buckets, so it is read from the
    // global table instead of being written down here.
    for (int b = 0; b < SYMHTABSIZE; b++)
        for (Symbol* s = gv->symbols[b]; s; s = s->glob_chain)
            if ((!strcmp(s->name, "alpha") || !strcmp(s->name, "weakone")))
                exports.push_back(std::string("7:") + s->name);
    std::vector<std::string> expected = {"init", "8:libx.so", "2:libfunc", "7:called_by_lib"};
    expected.insert(expected.end(), exports.begin(), exports.end());
    expected.push_back("create");
    EXPECT_EQ(rec->calls, expected);
    Symbol* cb = findsymbol(gv, nullptr, "called_by_lib");
    ASSERT_NE(cb, nullptr);
    // The flag records that the symbol has been exported.
    EXPECT_TRUE(cb->flags & SYMF_DYNEXPORT);
}

} // namespace
