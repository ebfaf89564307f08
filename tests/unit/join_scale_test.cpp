// Joining without a script through the class index gives the answers of
// trying every output section in turn: randomly generated links are joined
// by linker_join and by a plain implementation of the joining rules (scan
// all output sections in list order, restart the merging from the first
// output section after every merge), and must come out alike.
#include "driver/fff.h"
#include "engine_fixture.h"

#include <random>
#include <string>
#include <vector>

using namespace enginetest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The hunk rule twice as often as each of the others. elf32powerup joins
// .sdata with .sbss, and declares no classes.
constexpr uint8_t formats[] = {FMT_AMIGAHUNK, FMT_ELF32M68K, FMT_AMIGAHUNK, FMT_NORK_LE, FMT_ELF32POWERUP};

// One generated input section.
struct GenSec {
    int module;
    std::string name;
    uint8_t type, flags, protection, alignment;
    uint32_t size;
    std::vector<int> refs; // indices of the sections it references PC-relatively
};

struct GenLink {
    uint8_t format;
    bool small_code, small_data, multibase, dest_object;
    int modules;
    std::vector<GenSec> secs;
};

// The link depends on nothing but the generator's state and the format. Adding, removing or
// reordering a draw changes every link generated after it, so a failure seen before may no longer
// come up.
GenLink generate(std::mt19937& rng, uint8_t format)
{
    // The empty name stands twice among 14 entries, so about one section in seven is unnamed,
    // which the rules for unnamed sections need to be reached often.
    static const char* const names[] = {"",      "",       ".text", ".data",    ".bss",     "CODE",
                                        "DATA",  "BSS",    "COMMON", "_NOMERGE", "__MERGED", "x",
                                        ".sdata", ".sbss"};
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    GenLink g;
    g.format = format;
    g.small_code = pick(4) == 0;
    g.small_data = pick(4) == 0;
    g.multibase = pick(3) == 0;
    g.dest_object = pick(4) == 0;
    g.modules = 1 + pick(5);
    int n = 1 + pick(14);
    for (int i = 0; i < n; i++) {
        GenSec s;
        s.module = pick(g.modules);
        s.name = names[pick(sizeof names / sizeof names[0])];
        s.type = static_cast<uint8_t>(pick(8) == 0 ? ST_UNDEFINED : 1 + pick(3));
        s.flags = pick(10) ? SF_ALLOC : 0;
        // Keeps type and flag in step: build() allocates no contents for a section with this flag,
        // and plain_join() places members by it.
        if (s.type == ST_BSS)
            s.flags |= SF_UNINITIALIZED;
        if (pick(4) == 0)
            s.flags |= SF_SMALLDATA;
        static const uint8_t upper[] = {0, 0, 0, 0x40, 0x80, 0x20};
        // Half of the draws add no upper bits; the others add one of three, so that flag
        // comparison and merging meet differing values.
        s.flags |= upper[pick(6)];
        // One section in five gets arbitrary protection bits from 0 to 15, the others the usual
        // ones for their type.
        s.protection = static_cast<uint8_t>(pick(5) == 0 ? pick(16)
                                            : s.type == ST_CODE ? SP_READ | SP_EXEC
                                                                : SP_READ | SP_WRITE);
        s.alignment = static_cast<uint8_t>(pick(4));
        // A quarter of the sections are empty, because an unnamed empty section may be taken in by
        // an output section of another type. The other sizes are 4, 8, 12 or 16.
        s.size = pick(4) == 0 ? 0 : 4 * (1 + pick(4));
        g.secs.push_back(s);
    }
    // Up to two tries per section, each kept one time in three. A reference may point to a later
    // section, to the section itself or twice to the same one.
    for (int i = 0; i < n; i++)
        for (int k = pick(3); k > 0; k--)
            if (pick(3) == 0)
                g.secs[i].refs.push_back(pick(n));
    return g;
}

// A fresh link state like fresh_link's, but sharing one empty global
// symbol table between all the links of these tests (no symbols are
// defined), so that thousands of links do not take thousands of tables.
GlobalVars* light_link(uint8_t format)
{
    static Symbol** table = reinterpret_cast<Symbol**>(alloc_hashtable(SYMHTABSIZE));
    // The one global state is wiped, so a link built earlier can no longer be used. The list heads
    // are cleared with it and have to be initialised again.
    memset(&gvars, 0, sizeof gvars);
    GlobalVars* gv = &gvars;
    for (list* l : {&gv->libpath, &gv->inputlist, &gv->rpaths, &gv->linkfiles, &gv->selobjects, &gv->libobjects,
                    &gv->sharedobjects, &gv->scriptsymbols, &gv->pripointers, &gv->lnksecs})
        initlist(l);
    gv->symbols = table;
    gv->dest_format = format;
    gv->max_errors = 999999;
    gv->endianness = 1;
    gv->common_sec_name = "COMMON";
    gv->scommon_sec_name = ".scommon";
    return gv;
}

// Draws no random numbers, so building the same description twice gives two equal links, one for
// each way of joining.
GlobalVars* build(const GenLink& g)
{
    GlobalVars* gv = light_link(g.format);
    gv->small_code = g.small_code;
    gv->small_data = g.small_data;
    gv->multibase = g.multibase;
    gv->dest_object = g.dest_object;
    std::vector<ObjectUnit*> mods;
    for (int m = 0; m < g.modules; m++) {
        char* name = static_cast<char*>(alloc(16));
        snprintf(name, 16, "m%d.o", m);
        ObjectUnit* obj = make_module(gv, name);
        add_objunit(gv, obj, false);
        mods.push_back(obj);
    }
    std::vector<Section*> secs;
    for (const GenSec& s : g.secs) {
        // The extra byte keeps the request above zero for an empty section.
        uint8_t* data = s.flags & SF_UNINITIALIZED ? nullptr : static_cast<uint8_t*>(alloczero(s.size + 1));
        Section* sec = add_section(mods[s.module], s.name.c_str(), data, s.size, s.type, s.flags, s.protection,
                                   s.alignment, false);
        // The position in the description, which the layout prints.
        sec->link = static_cast<uint32_t>(secs.size());
        secs.push_back(sec);
    }
    // Done in a second pass because a reference can name a section that comes later in the
    // description.
    for (size_t i = 0; i < g.secs.size(); i++)
        for (int r : g.secs[i].refs)
            addrelref(&secs[i]->relrefs, secs[r]);
    return gv;
}

// Output sections with their attributes and members (by position in the
// description), in list order.
std::string layout(GlobalVars* gv, bool addresses)
{
    std::string s;
    char buf[96];
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        snprintf(buf, sizeof buf, "'%s' t%u f%02x p%x a%u", ls->name, ls->type, ls->flags, ls->protection,
                 ls->alignment);
        s += buf;
        // Left out when comparing with plain_join(), which assigns no addresses or sizes itself.
        if (addresses) {
            snprintf(buf, sizeof buf, " @%x+%x/%x", ls->base, ls->size, ls->filesize);
            s += buf;
        }
        s += " [";
        for (Section* m : each<Section>(ls->sections)) {
            snprintf(buf, sizeof buf, " %u", m->link);
            s += buf;
            // The back pointer must agree with the list the section is in; tied() relies on it. A
            // stale one shows up as a difference in the text.
            if (m->lnksec != ls)
                s += "(wrong lnksec)";
        }
        s += " ]\n";
    }
    return s;
}

// ---------------------------------------------------------------- plain joining

enum Verdict { NO, MATCH, TAKE };

bool member_of(Section* s, LinkedSection* ls) { return s->lnksec == ls; }

// A tie counts in both directions: a member that refers to the section, or the section referring
// to a member.
bool tied(Section* sec, LinkedSection* ls)
{
    for (Section* m : each<Section>(ls->sections))
        for (RelRef* r = m->relrefs; r; r = r->next)
            if (r->refsec == sec)
                return true;
    for (RelRef* r = sec->relrefs; r; r = r->next)
        if (r->refsec && member_of(r->refsec, ls))
            return true;
    return false;
}

// The rules for one candidate, straight as they are stated.
Verdict rules(GlobalVars* gv, LinkedSection* L, Section* sec, bool excluding, int* flags)
{
    TargetFormat* tf = fff[gv->dest_format];
    // A low byte of 0xff means that the flags cannot go together. Otherwise the caller passes the
    // target bits of the result on to merge_sec_attrs().
    int f = cmpsecflags(gv, L, sec->flags);
    *flags = f;
    if ((f & 0xff) == 0xff)
        return NO;
    auto dob = [](uint8_t t) { return t == ST_DATA || t == ST_BSS; };
    if (!gv->dest_object) {
        // The target has the first word: positive joins, negative refuses, and zero leaves the
        // decision to the rules below.
        int t = tf->targetlink(gv, L, sec);
        if (t > 0)
            return MATCH;
        if (t < 0)
            return NO;
        bool sd = true;
        if (gv->small_code && L->type == ST_CODE) {
            if (sec->type == ST_CODE)
                return MATCH;
            sd = false;
        }
        if (sd && gv->small_data && dob(L->type) && dob(sec->type))
            return MATCH;
        // A PC-relative reference forces the join even between code and other types. That case
        // reports error 58 but is still a match, so a code section referring to a data section
        // ends up in one output section with it.
        if (tied(sec, L)) {
            if ((L->type == ST_CODE) != (sec->type == ST_CODE))
                error(58, sec_names[L->type & 3], L->name, sec_names[sec->type & 3], sec->name,
                      getobjname(sec->obj));
            return MATCH;
        }
        if (!gv->multibase && (L->flags & SF_SMALLDATA) && (sec->flags & SF_SMALLDATA))
            return MATCH;
    }
    // When whole output sections are merged, names and equal types no longer count; only the
    // target, the small models, ties and small data can bring two together.
    if (excluding)
        return NO;
    bool unnamed = !*sec->name;
    if (!strcmp(sec->name, L->name)) {
        if (sec->type == L->type)
            return MATCH;
        // TAKE puts the section in without merging its attributes. An unnamed section of size 0
        // and type 2 can so enter an unnamed output section of type 1 and leave its type, flags
        // and alignment alone.
        if (unnamed && sec->size == 0)
            return TAKE;
    } else if (unnamed) {
        if (sec->type == L->type)
            return MATCH;
        if (sec->size == 0)
            return TAKE;
    }
    bool common = !strcmp(sec->name, gv->common_sec_name) || !strcmp(sec->name, gv->scommon_sec_name);
    if (!gv->dest_object && common && L->type == ST_BSS && (L->flags & SF_UNINITIALIZED))
        return MATCH;
    return NO;
}

// The first output section in list order that does not refuse wins, even if a later one would fit
// better. A match changes that section's attributes at once, so calling this is not a mere query.
// A non-null exclude also turns off the name rules.
LinkedSection* plain_match(GlobalVars* gv, Section* sec, LinkedSection* exclude)
{
    for (LinkedSection* L : each<LinkedSection>(gv->lnksecs)) {
        if (L == exclude)
            continue;
        int f;
        Verdict v = rules(gv, L, sec, exclude != nullptr, &f);
        if (v == MATCH)
            merge_sec_attrs(L, sec, static_cast<uint8_t>(f & SF_TGT_MASK));
        if (v != NO)
            return L;
    }
    return nullptr;
}

void plain_join(GlobalVars* gv)
{
    // Types 0 to 3 get a pass each, and the last pass takes all remaining ones. The order matters,
    // since sections placed early create the candidates for later ones.
    for (uint8_t type = 0; type <= 4; type++) {
        // Collected first, because placing a section unlinks it from the object's list that is
        // being walked.
        std::vector<Section*> work;
        for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
            for (Section* s : each<Section>(obj->sections))
                if (s->type == type || (type == 4 && s->type > 4))
                    work.push_back(s);
        for (Section* s : work) {
            remnode(&s->n);
            LinkedSection* L = plain_match(gv, s, nullptr);
            if (!L)
                L = create_lnksect(gv, s->name, s->type, s->flags, s->protection, s->alignment);
            addtail(&L->sections, &s->n);
            s->lnksec = L;
        }
    }
    if (gv->dest_object)
        return;
restart:
    // A merge removes an output section and can make new merges possible, so the search begins
    // again from the front. It ends because each merge leaves one output section fewer.
    for (LinkedSection* C : each<LinkedSection>(gv->lnksecs)) {
        for (Section* m : each<Section>(C->sections)) {
            LinkedSection* D = plain_match(gv, m, C);
            if (!D)
                continue;
            // The lower index survives, whichever of the two was being examined: if C has index 3
            // and D index 1, the members of C move into D.
            LinkedSection* into = C->index < D->index ? C : D;
            LinkedSection* from = into == C ? D : C;
            uint8_t upper = from->flags & SF_TGT_MASK;
            while (node* nd = remhead(&from->sections)) {
                Section* s = reinterpret_cast<Section*>(nd);
                merge_sec_attrs(into, s, upper);
                // Looked up anew for each member, as the previous one may have changed the answer.
                // Initialised sections go before the first BSS section: [0, bss 1] receiving [2,
                // bss 3] becomes [0, 2, bss 1, bss 3].
                Section* bss = find_first_bss_sec(into);
                if (!(s->flags & SF_UNINITIALIZED) && bss)
                    insertbefore(&s->n, &bss->n);
                else
                    addtail(&into->sections, &s->n);
                s->lnksec = into;
            }
            remnode(&from->n);
            goto restart;
        }
    }
}

// ---------------------------------------------------------------- the comparisons

std::string describe(const GenLink& g)
{
    std::string s = "format " + std::to_string(g.format) + (g.small_code ? " -sc" : "") +
                    (g.small_data ? " -sd" : "") + (g.multibase ? " -multibase" : "") +
                    (g.dest_object ? " -r" : "") + "\n";
    for (size_t i = 0; i < g.secs.size(); i++) {
        const GenSec& x = g.secs[i];
        char buf[128];
        snprintf(buf, sizeof buf, "%zu: m%d '%s' t%u f%02x p%x a%u s%u refs", i, x.module, x.name.c_str(), x.type,
                 x.flags, x.protection, x.alignment, x.size);
        s += buf;
        for (int r : x.refs)
            s += " " + std::to_string(r);
        s += "\n";
    }
    return s;
}

struct Result {
    std::string layout;
    std::string messages;
};

// Returns text instead of the link, because the next build() overwrites the global state.
Result run_join(const GenLink& g, bool addresses)
{
    GlobalVars* gv = build(g);
    CaptureStderr();
    linker_join(gv);
    Result r{layout(gv, addresses), ""};
    r.messages = GetCapturedStderr();
    return r;
}

// The same format without its class promise, so that every output section
// is tried in turn.
struct WithoutClasses {
    uint8_t format;
    TargetFormat* saved;
    TargetFormat copy;
    // The table entry points into this object while it lives, so the destructor has to put the
    // saved pointer back. The original format is not modified; only the copy loses its class
    // function.
    explicit WithoutClasses(uint8_t f) : format(f), saved(fff[f]), copy(*fff[f])
    {
        copy.flags &= ~TFF_LINKCLASS;
        copy.linkclass = nullptr;
        fff[f] = &copy;
    }
    ~WithoutClasses() { fff[format] = saved; }
};

TEST(JoinIndex, HunkRuleClassesTellApartTheNamesItLooksAt)
{
    EXPECT_TRUE(fff[FMT_AMIGAHUNK]->flags & TFF_LINKCLASS);
    EXPECT_TRUE(fff[FMT_AMIGAEHF]->flags & TFF_LINKCLASS);
    ASSERT_NE(fff[FMT_AMIGAHUNK]->linkclass, nullptr);
    GlobalVars* gv = fresh_link(FMT_AMIGAHUNK);
    struct Case {
        const char* name;
        int cls;
    } cases[] = {{"", 0}, {"_NOMERGE", 1}, {"__MERGED", 2}, {".text", 3}, {"CODE", 3}};
    // .text and CODE share class 3, since the hunk rule treats ordinary names alike; the three
    // special names need classes of their own.
    for (const Case& c : cases) {
        LinkedSection* ls = create_lnksect(gv, c.name, ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 2);
        EXPECT_EQ(fff[FMT_AMIGAHUNK]->linkclass(gv, ls), c.cls) << "'" << c.name << "'";
    }
}

TEST(JoinIndex, RandomLinksJoinAsWhenEveryOutputSectionIsTried)
{
    // A fixed seed gives the same 3000 links in every run, so a failure can be repeated.
    std::mt19937 rng(20261222);
    for (int i = 0; i < 3000; i++) {
        uint8_t format = formats[i % 5];
        GenLink g = generate(rng, format);
        Result indexed = run_join(g, true);
        Result scanned;
        {
            // The inner block ends the replacement before the next round, which must find the
            // format with its classes again.
            WithoutClasses slow(format);
            scanned = run_join(g, true);
        }
        ASSERT_EQ(indexed.layout, scanned.layout) << describe(g);
        ASSERT_EQ(indexed.messages, scanned.messages) << describe(g);
    }
}

TEST(JoinIndex, RandomLinksFollowThePlainRules)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; i++) {
        uint8_t format = formats[i % 5];
        GenLink g = generate(rng, format);
        Result joined = run_join(g, false);
        GlobalVars* gv = build(g);
        // The messages are captured to keep them out of the test output and then dropped; only the
        // layouts are compared here.
        CaptureStderr();
        plain_join(gv);
        GetCapturedStderr();
        ASSERT_EQ(joined.layout, layout(gv, false)) << describe(g);
    }
}

} // namespace
