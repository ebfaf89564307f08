// The second pass of the linker script (while joining): it reads the SECTIONS
// body again and places the input sections of the selected modules by its
// patterns into the output sections, and those into regions and segments.
#include "internal.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

bool secdef_started; // the second pass has entered the SECTIONS body
// The run and load counters in front of the output section being placed
// (before its address): where they return to behind a section that is not
// allocated, which takes no memory.
MemoryBlock *run_block, *load_block;
int64_t run_before, load_before;
// Where the contents of the output section being placed begin: the
// placement reading starts there again after the attribute reading.
const char* secdefbase;
int secdefline;

// The input sections /DISCARD/ matched, left out of the output on purpose.
std::unordered_set<Section*> discarded;
bool is_discarded(Section* sec) { return !discarded.empty() && discarded.count(sec); }

// Every input section description of the script as the first pass read it,
// with its output section (null inside /DISCARD/): what decides which input
// sections are orphans.
struct Description {
    LinkedSection* ls;
    InputDesc* d;
};
std::vector<Description> descriptions;

// Orphans: input sections that no description names. Those whose name is an
// output section's go to its end (`extras`); the others form output
// sections of their own, placed behind the output section they follow.
std::unordered_map<LinkedSection*, std::vector<Section*>> extras;
std::unordered_map<LinkedSection*, std::vector<LinkedSection*>> followers;
// The output section placed last whose orphans are still to be placed: as
// in GNU ld they follow it behind the symbol assignments that follow it, in
// front of the next output section or of an assignment to `.` that leads to
// it.
LinkedSection* pending_followers;
std::vector<LinkedSection*> noalloc_orphans; // behind everything, at address 0

// What the header of the output section being placed asked for.
SecHeader placing_header;
bool placing_at; // the output section being placed has an AT(...)
bool placing_address; // ... an address of its own
// The address and AT() of an output section that is left out (-1: none
// given): ADDR() and LOADADDR() still give them, as in GNU ld, though they
// move neither counter.
int64_t left_out_address = -1, left_out_lma = -1;
// The load counters made for AT(...): those a following section without AT
// continues on, which aligns its load address too.
std::unordered_set<MemoryBlock*> at_blocks;

// A data statement placed: its bytes are written when all addresses are
// known, from its expression read again (so it may name what follows it).
struct DataItem {
    Section* sec;
    int size;
    const char* expr;
    int line;
};
std::vector<DataItem> data_items;

void place_one(GlobalVars* gv, LinkedSection* ls, Section* sec);
void measure(LinkedSection* ls);
// The output sections that some input section with a size goes to.
std::unordered_set<LinkedSection*> receiving;

} // namespace

void reset_placement()
{
    secdef_started = false;
    secdefbase = nullptr;
    at_blocks.clear();
    script.discarding = false;
    discarded.clear();
    descriptions.clear();
    extras.clear();
    followers.clear();
    pending_followers = nullptr;
    noalloc_orphans.clear();
    data_items.clear();
    receiving.clear();
}

void record_description(LinkedSection* ls, InputDesc* d) { descriptions.push_back({ls, d}); }

// ---------------------------------------------------------------- second pass

void init_secdef_parse(GlobalVars* gv)
{
    script.preparse = 0;
    script.level = 1;
    script.current_ls = nullptr;
    // In front of the first output section `.` is the default region's
    // counter, as in GNU ld (`. = 0;` first thing in SECTIONS leaves the
    // regions the descriptions behind it name alone).
    script.vdefmem = script.ldefmem = script.defmem;
    secdef_started = script.sections_read;
    if (script.sections_read)
        init_parser(gv, script.name, script.secblkbase, script.secblkline);
}

static LinkedSection* first_lnksec(GlobalVars* gv, const char* name)
{
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if (!strcmp(ls->name, name))
            return ls;
    return nullptr;
}

static bool shared_module(ObjectUnit* obj) { return obj->lnkfile && obj->lnkfile->type == ID_SHAREDOBJ; }
static const char* module_filename(ObjectUnit* obj)
{
    return obj->lnkfile && obj->lnkfile->filename ? obj->lnkfile->filename : "";
}
// A file pattern names a module by the base name of its file or by the path
// as the command line gave it (`dir/a.o(.data)`).
static bool file_matches(const char* fp, ObjectUnit* obj)
{
    if (pattern_match(fp, module_filename(obj)))
        return true;
    const char* path = obj->lnkfile ? obj->lnkfile->pathname : nullptr;
    return fp && path && path != obj->lnkfile->filename && pattern_match(fp, path);
}

// The sections of the selected modules that an input section description
// takes, in module order: not yet placed, not from a shared object, file
// and section name matching, and of section type `type` unless it is -1.
// take(obj, sec, index of the section pattern that took it).
template <class F> static void each_matching(GlobalVars* gv, const InputDesc* d, int type, F take)
{
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (shared_module(obj) || (obj->flags & OUF_BEHIND) || !file_matches(d->file, obj))
            continue;
        for (Section* sec : each<Section>(obj->sections)) {
            if ((type >= 0 && sec->type != type) || sec->lnksec || is_discarded(sec))
                continue;
            int i = desc_match(d, module_filename(obj), sec);
            if (i >= 0)
                take(obj, sec, i);
        }
    }
}

void script_destinations(GlobalVars* gv, std::unordered_map<const Section*, const char*>& dest)
{
    // the first description that matches a section takes it
    std::unordered_map<const Section*, bool> decided;
    for (const Description& d : descriptions)
        each_matching(gv, d.d, -1, [&](ObjectUnit*, Section* sec, int) {
            auto it = dest.find(sec);
            if (it == dest.end() || !decided.emplace(sec, true).second)
                return;
            it->second = d.ls ? d.ls->name : "/DISCARD/";
        });
}

namespace {

// /DISCARD/ in the second pass: its contents are read once; commands and
// assignments are carried out as in any description (a relocatable value
// has no section here and becomes absolute), and every section an input
// section description matches is left out of the output.
struct DiscardReading final : ContentsAction {
    DiscardReading() : ContentsAction(RUN_COMMANDS) {}

    bool description(GlobalVars* gv, InputDesc* d) override
    {
        each_matching(gv, d, -1, [](ObjectUnit*, Section* sec, int) { discarded.insert(sec); });
        return false;
    }
};

// The attribute reading hands the input section descriptions to its caller
// one at a time; it passes over the commands and assignments, which the
// placement reading carries out.
struct AttributeReading final : ContentsAction {
    InputDesc** found;
    explicit AttributeReading(InputDesc** d) : ContentsAction(PASS_OVER_COMMANDS), found(d) {}

    void assignment(GlobalVars*, const char*, int) override { skip_expr(0); }
    bool description(GlobalVars*, InputDesc* d) override
    {
        *found = d;
        return true;
    }
};

// The placement reading reads the same text again: it carries out the
// commands and assignments, and hands the descriptions to its caller. Its
// messages about the descriptions were given by the attribute reading.
struct PlacementReading final : ContentsAction {
    InputDesc** found;
    explicit PlacementReading(InputDesc** d) : ContentsAction(RUN_COMMANDS, true), found(d) {}

    bool description(GlobalVars*, InputDesc* d) override
    {
        *found = d;
        return true;
    }

    // A data statement becomes a section of the script module at `.`.
    void data(GlobalVars* gv, int size) override
    {
        LinkedSection* ls = script.current_ls;
        const char* expr = nullptr;
        int line = 0;
        uint8_t* bytes;
        if (size) {
            if (!startofblock('('))
                return;
            skip();
            expr = gettxtptr();
            line = getlineno();
            int64_t v = 0;
            parse_expr_mode(EXPR_PARSEONLY, 0, &v);
            endofblock('(', ')');
            bytes = static_cast<uint8_t*>(alloczero(size));
        } else {
            const char* text = getquoted();
            if (!text)
                return;
            size = static_cast<int>(strlen(text)) + 1;
            bytes = static_cast<uint8_t*>(alloczero(size));
            memcpy(bytes, text, size);
        }
        if (!ls || script.discarding)
            return;
        Section* sec = add_section(script.obj, "", bytes, static_cast<unsigned long>(size), ST_DATA, SF_ALLOC,
                                   SP_READ | SP_WRITE, 0, true);
        if (ls->type == ST_UNDEFINED) {
            // Data alone make an allocated section with contents.
            ls->type = ST_DATA;
            ls->protection |= SP_READ | SP_WRITE;
        }
        ls->flags |= SF_ALLOC;
        place_one(gv, ls, sec);
        measure(ls);
        if (expr)
            data_items.push_back({sec, size, expr, line});
    }
};

// The constraint check of ONLY_IF_RO and ONLY_IF_RW: whether every input
// section the contents take is read-only (`ro`), or every one writable.
// Contents that take nothing count as read-only, as in GNU ld: of the pair
// `.eh_frame : ONLY_IF_RO {...}` ... `.eh_frame : ONLY_IF_RW {...}` whose
// first took the inputs, the second is left out.
struct ConstraintCheck final : ContentsAction {
    bool ro;
    bool holds = true;
    bool any = false;
    explicit ConstraintCheck(bool r) : ContentsAction(PASS_OVER_COMMANDS, true), ro(r) {}

    void assignment(GlobalVars*, const char*, int) override { skip_expr(0); }
    bool description(GlobalVars* gv, InputDesc* d) override
    {
        each_matching(gv, d, -1, [&](ObjectUnit*, Section* sec, int) {
            any = true;
            if (((sec->protection & SP_WRITE) != 0) == ro)
                holds = false;
        });
        return false;
    }
    bool satisfied() const { return holds && (any || ro); }
};

} // namespace

static void discard_description(GlobalVars* gv)
{
    int64_t address = 0, lma = 0;
    char typebuf[MAXWORD + 1];
    if (!startofsecdef(&address, typebuf, &lma))
        return;
    script.discarding = true;
    DiscardReading act;
    walk_contents(gv, act);
    script.discarding = false;
    endofsecdef(gv, nullptr);
}

namespace {

// The second pass stops at every output section description: its addresses
// are set and the caller places its contents.
struct NextSection final : SectionsAction {
    LinkedSection* found = nullptr;

    void discard(GlobalVars* gv) override
    {
        place_pending_followers(gv);
        discard_description(gv);
    }

    bool output_section(GlobalVars* gv, const char* name) override
    {
        place_pending_followers(gv);
        LinkedSection* ls = first_lnksec(gv, name);
        script.current_ls = ls;
        if (ls)
            ls->ld_flags |= LSF_REACHED;
        int64_t address = 0, lma = 0;
        char typebuf[MAXWORD + 1];
        int r = startofsecdef(&address, typebuf, &lma);
        if (!r) {
            script.current_ls = nullptr;
            return false;
        }
        if (!ls) {
            // Only a script that the first pass already found broken can
            // read differently the second time.
            if (gv->errors_seen)
                return true;
            ierror("next_secdef(): No Section for %s defined", name);
        }
        placing_header = last_header;
        placing_at = (r & SD_AT) != 0;
        placing_address = (r & SD_ADDRESS) != 0;
        if (placing_header.constraint) {
            // ONLY_IF_RO, ONLY_IF_RW: a description whose input sections
            // are not all of the kind is left out, as if it were not there.
            const char* contents = gettxtptr();
            int line = getlineno();
            ConstraintCheck check(placing_header.constraint == 'O');
            walk_contents(gv, check);
            if (!check.satisfied()) {
                lex_mute(1);
                endofsecdef(gv, nullptr);
                lex_mute(-1);
                script.current_ls = nullptr;
                return false;
            }
            lex_setpos(contents, line);
        }
        // An output section that receives nothing, sets no `.` (but to what
        // leaves it empty) and assigns no symbol is left out: its address is
        // not evaluated for `.`.
        if (!receiving.count(ls) && !(ls->ld_flags & (LSF_KEEP_EMPTY | LSF_ASSIGNS)))
            ls->ld_flags |= LSF_IGNORED;
        left_out_address = (ls->ld_flags & LSF_IGNORED) && (r & SD_ADDRESS) ? address : -1;
        left_out_lma = (ls->ld_flags & LSF_IGNORED) && (r & SD_AT) ? lma : -1;
        // (a second description of the section continues the first)
        if (ls->ld_flags & (LSF_IGNORED | LSF_PLACED))
            r &= ~(SD_ADDRESS | SD_AT);
        // (A script the first pass found broken may have left it without
        // regions.)
        if (!ls->destmem)
            ls->destmem = script.vdefmem;
        if (!ls->loadmem)
            ls->loadmem = script.ldefmem;
        run_block = ls->destmem;
        load_block = ls->loadmem;
        run_before = run_block->current;
        load_before = load_block->current;
        if (r & SD_ADDRESS)
            change_address(ls->destmem, address);
        if (r & SD_AT) {
            if (ls->loadmem == ls->destmem)
                at_blocks.insert(ls->loadmem = add_memblock("lma", 0, MAXADDR));
            change_address(ls->loadmem, lma);
        }
        secdefbase = nullptr;
        found = ls;
        return true;
    }
};

} // namespace

LinkedSection* next_secdef(GlobalVars* gv)
{
    if (!secdef_started)
        return nullptr;
    script.level = 1;
    script.current_ls = nullptr;
    NextSection act;
    if (walk_sections(gv, act) && act.found)
        return act.found;
    secdef_started = false;
    return nullptr;
}

int test_pattern(GlobalVars* gv, InputDesc** d)
{
    if (!secdefbase) {
        secdefbase = gettxtptr();
        secdefline = getlineno();
    }
    AttributeReading act(d);
    return walk_contents(gv, act) ? 1 : 0;
}

static void place_extras(GlobalVars* gv, LinkedSection* ls);

// The size of ls when it ends at `end`. Addresses are 32-bit: a section
// that runs past 2^32 would wrap to 0 (fatal 186, as GNU ld refuses it),
// and one that begins beyond it has lost its address already (188).
static uint32_t size_to(const LinkedSection* ls, int64_t end)
{
    int64_t n = end - static_cast<int64_t>(ls->base);
    // Begun at 2^32 itself (behind a section that ends there), with nothing
    // in it: empty, not 4 GB.
    if (n == ADDRESS_SPACE_END && ls->base == 0 && end == ADDRESS_SPACE_END) {
        bool holds = false;
        for (Section* s : each<Section>(ls->sections))
            holds |= s->size != 0;
        if (!holds)
            return 0;
    }
    if (n > static_cast<int64_t>(UINT32_MAX))
        fatal(188, ls->name, static_cast<unsigned long long>(end));
    if (static_cast<int64_t>(ls->base) + n > ADDRESS_SPACE_END && (ls->flags & SF_ALLOC))
        fatal(186, ls->name, "run", static_cast<unsigned long long>(ls->base), static_cast<unsigned long long>(end - 1));
    return static_cast<uint32_t>(n);
}

int next_pattern(GlobalVars* gv, InputDesc** d)
{
    if (secdefbase) {
        lex_setpos(secdefbase, secdefline);
        secdefbase = nullptr;
    }
    PlacementReading act(d);
    if (walk_contents(gv, act))
        return 1;
    LinkedSection* ls = script.current_ls;
    if (ls)
        place_extras(gv, ls);
    // Moving `.` behind the last contents (`. = ALIGN(4);`, the space of a
    // heap) makes the section larger, as in GNU ld; in a section with
    // contents the room is filled in the file.
    if (ls && !(ls->ld_flags & LSF_IGNORED) && ls->destmem->current > static_cast<int64_t>(ls->base) + ls->size) {
        ls->size = size_to(ls, ls->destmem->current);
        if (ls->type != ST_BSS && ls->type != ST_UNDEFINED && !(ls->flags & SF_UNINITIALIZED))
            ls->filesize = ls->size;
    }
    // An output section of contents that are not allocated (.comment, debug
    // information) has an address but moves neither counter, nor does one
    // that is left out (empty input sections may have aligned them).
    if (ls && ((ls->type != ST_UNDEFINED && !(ls->flags & SF_ALLOC)) || (ls->ld_flags & LSF_IGNORED))) {
        run_block->current = run_before;
        load_block->current = load_before;
        if (ls->ld_flags & LSF_IGNORED)
            ls->size = ls->filesize = 0;
    }
    // One that only sets `.` takes memory and holds nothing: uninitialized.
    if (ls && ls->type == ST_UNDEFINED && (ls->ld_flags & LSF_SETS_DOT) && !(ls->ld_flags & LSF_IGNORED)) {
        ls->type = ST_BSS;
        ls->flags |= SF_ALLOC | SF_UNINITIALIZED;
        ls->protection |= SP_READ | SP_WRITE;
        ls->filesize = 0;
    }
    // NOLOAD takes memory and no file space: whatever the contents, the
    // output section is uninitialized (SHT_NOBITS in ELF).
    if (ls && (ls->ld_flags & LSF_NOLOAD)) {
        ls->flags |= SF_UNINITIALIZED;
        ls->filesize = 0;
    }
    // Thread-local bss is only a size in the thread-local template: what
    // follows it takes its addresses, as in GNU ld.
    if (ls && (ls->flags & SF_TLS) && (ls->flags & SF_UNINITIALIZED) && ls->destmem)
        ls->destmem->current = ls->base;
    Phdr** trailer = endofsecdef(gv, nullptr);
    if (ls) {
        assign_segments(gv, ls, trailer);
        script.vdefmem = ls->destmem;
        script.ldefmem = ls->loadmem;
    }
    script.current_ls = nullptr;
    return 0;
}

// ---------------------------------------------------------------- placement

namespace {

bool is_common_name(GlobalVars* gv, const char* name)
{
    return (gv->common_sec_name && !strcmp(name, gv->common_sec_name)) ||
           (gv->scommon_sec_name && !strcmp(name, gv->scommon_sec_name));
}

// Attribute reading: every section the description takes merges its
// attributes into the output section and is marked for this section.
// SUBALIGN(n) as a power of two, or -1 when the header gave none.
int subalignment()
{
    int a = -1;
    if (placing_header.subalign > 0)
        for (a = 0; (int64_t{1} << a) < placing_header.subalign; a++) {
        }
    return a;
}

void merge_matching(GlobalVars* gv, LinkedSection* ls, const InputDesc* d, std::vector<Section*>& marked)
{
    int sub = subalignment();
    each_matching(gv, d, -1, [&](ObjectUnit*, Section* sec, int) {
        int f = cmpsecflags(gv, ls, sec->flags);
        if ((f & 0xff) == 0xff)
            f = ls->flags ? ls->flags : sec->flags;
        merge_sec_attrs(ls, sec, static_cast<uint8_t>(f & 0xe0));
        // SUBALIGN places the input at its own alignment; the output section
        // keeps the largest alignment its inputs asked for, as in GNU ld.
        if (sub >= 0)
            sec->alignment = static_cast<uint8_t>(sub);
        sec->lnksec = ls;
        marked.push_back(sec);
    });
}

// The number GCC puts behind the names of constructor and destructor
// tables of one priority (.init_array.NNNNN; .ctors.NNNNN counts down from
// 65535), as GNU ld reads it; 0 without one.
uint64_t init_priority(const char* name)
{
    const char* dot = strrchr(name, '.');
    if (!dot || dot[1] < '0' || dot[1] > '9')
        return 0;
    uint64_t v = 0;
    const char* p = dot + 1;
    for (; *p >= '0' && *p <= '9' && v < (uint64_t{1} << 40); p++)
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (*p)
        return 0;
    if (dot == name + 6 && (!strncmp(name, ".ctors", 6) || !strncmp(name, ".dtors", 6)))
        v = 65535 - v;
    return v <= 0x7fffffff ? v : 0;
}

// Compares two sections by one sorting key: <0, 0 or >0.
int compare_by(uint8_t kind, const Section* a, const Section* b)
{
    switch (kind) {
    case SORT_BY_NAME: return strcmp(a->name, b->name);
    case SORT_BY_ALIGNMENT: return static_cast<int>(b->alignment) - static_cast<int>(a->alignment); // largest first
    case SORT_BY_INIT_PRIORITY: {
        uint64_t pa = init_priority(a->name), pb = init_priority(b->name);
        if (pa != pb)
            return pa < pb ? -1 : 1;
        return strcmp(a->name, b->name);
    }
    default: return 0;
    }
}

struct Found {
    ObjectUnit* obj;
    Section* sec;
    int pattern;
};

// Sorts what a description found as its keywords ask, as GNU ld does: the
// sections go in the order found into a binary tree, read in order at the
// end. A section of an unsorted pattern goes behind the rightmost one; a
// section of a sorted pattern (or of any pattern when the files are sorted:
// by file name first) is put in by comparing it with what is there, going
// left when it comes first. So sections of unsorted patterns stay in their
// order, and equal keys keep the order of the modules.
void sort_found(const InputDesc* d, std::vector<Found>& found)
{
    struct Node {
        int left = -1, right = -1;
    };
    std::vector<Node> tree(found.size());
    int root = -1;
    int* rightmost = &root;
    bool files = d->file_sort != SORT_UNSORTED;
    for (int i = 0; i < static_cast<int>(found.size()); i++) {
        uint8_t kind = d->secs[found[i].pattern].sort;
        int* slot = rightmost;
        if (files || kind != SORT_UNSORTED) {
            slot = &root;
            while (*slot >= 0) {
                const Found& there = found[*slot];
                if (files) {
                    int r = strcmp(module_filename(found[i].obj), module_filename(there.obj));
                    if (r) {
                        slot = r < 0 ? &tree[*slot].left : &tree[*slot].right;
                        continue;
                    }
                }
                int r = compare_by(kind & 0x0f, found[i].sec, there.sec);
                if (!r)
                    r = compare_by(kind >> 4, found[i].sec, there.sec);
                slot = r < 0 ? &tree[*slot].left : &tree[*slot].right;
            }
        }
        *slot = i;
        if (slot == rightmost)
            rightmost = &tree[i].right;
    }
    std::vector<Found> sorted;
    sorted.reserve(found.size());
    std::vector<int> stack;
    for (int n = root; n >= 0 || !stack.empty();) {
        if (n >= 0) {
            stack.push_back(n);
            n = tree[n].left;
            continue;
        }
        n = stack.back();
        stack.pop_back();
        sorted.push_back(found[n]);
        n = tree[n].right;
    }
    found.swap(sorted);
}

// Placement reading: the sections a description takes, by type and in
// module order (or sorted as the description asks), go to the run and load
// counters of the output section.
// The load counter that placing in ls moves: none for an output section
// that takes no file space (uninitialized or NOLOAD), which has a load
// address but uses up nothing of its load region.
MemoryBlock* load_counter(LinkedSection* ls)
{
    return ls->type == ST_BSS || (ls->ld_flags & LSF_NOLOAD) ? nullptr : ls->loadmem;
}

void place_behind(GlobalVars* gv, LinkedSection* ls, const Section* sec);

static std::vector<std::pair<Section*, Section*>> linked_runs;

// The sections placed in ls behind `before` (its last member before them)
// came from one input description, or are orphans placed together: they
// are one run for the ordering by linked sections (order_linked_sections)
// when one of them has a link.
static void note_run(LinkedSection* ls, node* before)
{
    node* last = ls->sections.last();
    if (before == last || before->next == last)
        return;
    for (node* nd = before->next;; nd = nd->next) {
        if (reinterpret_cast<Section*>(nd)->link_order) {
            linked_runs.emplace_back(reinterpret_cast<Section*>(before->next), reinterpret_cast<Section*>(last));
            return;
        }
        if (nd == last)
            return;
    }
}

void place_matching(GlobalVars* gv, LinkedSection* ls, const InputDesc* d)
{
    MemoryBlock* vm = ls->destmem;
    MemoryBlock* lm = load_counter(ls);
    node* before = ls->sections.last();
    auto take = [&](ObjectUnit* obj, Section* sec) {
        align_address(vm, lm, sec->alignment);
        sec->lnksec = ls;
        sec->filldata = gv->filldata;
        sec->va = static_cast<uint32_t>(vm->current);
        sec->offset = sec->va - ls->base;
        update_address(vm, lm, sec->size);
        if (sec->type == ST_BSS && is_common_name(gv, sec->name) && (!gv->dest_object || gv->alloc_common)) {
            unsigned long n = allocate_common(gv, sec, sec->va + sec->size);
            update_address64(vm, lm, n);
        }
        remnode(&sec->n);
        addtail(&ls->sections, &sec->n);
        if (obj != script.obj && d->keep) {
            // kept, but not allocated unless it is (build attributes are not)
            ls->ld_flags |= LSF_PRESERVE;
            ls->flags |= sec->flags & SF_ALLOC;
        }
        place_behind(gv, ls, sec);
    };
    bool sorted = d->file_sort != SORT_UNSORTED;
    for (int i = 0; i < d->nsecs; i++)
        sorted |= d->secs[i].sort != SORT_UNSORTED;
    if (!sorted) {
        for (uint8_t type = ST_UNDEFINED; type <= ST_TMP; type++)
            each_matching(gv, d, type, [&](ObjectUnit* obj, Section* sec, int) { take(obj, sec); });
        note_run(ls, before);
        return;
    }
    // Sorted, the sections of every type go in one order, as in GNU ld
    // (SORT_BY_ALIGNMENT puts a code section of 16 behind data of 64).
    std::vector<Found> found;
    each_matching(gv, d, -1, [&](ObjectUnit* obj, Section* sec, int i) { found.push_back({obj, sec, i}); });
    sort_found(d, found);
    for (Found& f : found)
        take(f.obj, f.sec);
    note_run(ls, before);
}

// The upper flags an orphan brings into its output section.
uint8_t upper_flags(GlobalVars* gv, LinkedSection* ls, Section* sec)
{
    int f = cmpsecflags(gv, ls, sec->flags);
    if ((f & 0xff) == 0xff)
        f = ls->flags ? ls->flags : sec->flags;
    return static_cast<uint8_t>(f & 0xe0);
}

// Places one section at the counters of ls, as a description places it.
void place_one(GlobalVars* gv, LinkedSection* ls, Section* sec)
{
    MemoryBlock* vm = ls->destmem;
    MemoryBlock* lm = load_counter(ls);
    align_address(vm, lm, sec->alignment);
    sec->lnksec = ls;
    sec->filldata = gv->filldata;
    sec->va = static_cast<uint32_t>(vm->current);
    sec->offset = sec->va - ls->base;
    update_address(vm, lm, sec->size);
    if (sec->type == ST_BSS && is_common_name(gv, sec->name) && (!gv->dest_object || gv->alloc_common)) {
        unsigned long n = allocate_common(gv, sec, sec->va + sec->size);
        update_address64(vm, lm, n);
    }
    remnode(&sec->n);
    addtail(&ls->sections, &sec->n);
    place_behind(gv, ls, sec);
}

// The sections the format places right behind `sec` (TargetState::behind).
void place_behind(GlobalVars* gv, LinkedSection* ls, const Section* sec)
{
    const TargetState* ts = gv->target_state;
    if (!ts || ts->behind.empty())
        return;
    auto it = ts->behind.find(sec);
    if (it == ts->behind.end())
        return;
    for (Section* f : it->second)
        place_one(gv, ls, f);
}

// Size and initialized size of an output section after a description.
void measure(LinkedSection* ls)
{
    ls->size = size_to(ls, ls->destmem->current);
    ls->filesize = 0;
    for (node* n = ls->sections.last(); n != &ls->sections.head; n = n->pred) {
        Section* s = reinterpret_cast<Section*>(n);
        if (!(s->flags & SF_UNINITIALIZED)) {
            ls->filesize = s->va + s->size - ls->base;
            break;
        }
    }
}

// What an input or output section holds, for placing orphans beside their
// kind.
enum Kind { K_CODE, K_RODATA, K_DATA, K_BSS, K_NOALLOC, K_COUNT };

Kind kind_of(uint8_t type, uint8_t flags, uint8_t protection)
{
    if (!(flags & SF_ALLOC))
        return K_NOALLOC;
    if (type == ST_BSS || (flags & SF_UNINITIALIZED))
        return K_BSS;
    if (type == ST_CODE || (protection & SP_EXEC))
        return K_CODE;
    return (protection & SP_WRITE) ? K_DATA : K_RODATA;
}

// A zero-size .note.GNU-stack only says whether the stack must be
// executable (the PT_GNU_STACK entry says it); it is no contents.
bool consumed(const Section* sec) { return !sec->size && !strcmp(sec->name, ".note.GNU-stack"); }

// Finds the output sections that will have contents (`filled`, in script
// order) and the orphans of the selected modules, and decides where each goes
// (with TFF_ORPHANS; GNU ld's rules: into the output section of its name, else behind the
// last output section of its kind, notes behind .interp, sections that are
// not allocated behind everything).
void find_orphans(GlobalVars* gv, std::vector<FilledSection>& filled)
{
    bool orphans = dest_fmt(gv)->flags & TFF_ORPHANS;
    std::unordered_set<Section*> named;
    std::unordered_map<LinkedSection*, size_t> has_contents;
    auto fills = [&](LinkedSection* ls, const Section* sec) {
        if (ls && (sec->size || (sec->type == ST_BSS && is_common_name(gv, sec->name))))
            receiving.insert(ls); // common symbols have no size before they are allocated
        if (!ls || !sec->size || !(sec->flags & SF_ALLOC))
            return;
        auto [at, added] = has_contents.emplace(ls, filled.size());
        if (added) {
            filled.push_back({ls, sec->type, sec->protection, sec->alignment});
        } else {
            filled[at->second].protection |= sec->protection;
            filled[at->second].alignment = std::max(filled[at->second].alignment, sec->alignment);
        }
    };
    // The kind of an output section: of the first input section that a
    // description gives it.
    std::unordered_map<LinkedSection*, Kind> kinds;
    for (const Description& d : descriptions)
        each_matching(gv, d.d, -1, [&](ObjectUnit*, Section* sec, int) {
            if (!named.insert(sec).second)
                return;
            fills(d.ls, sec);
            if (d.ls && !kinds.count(d.ls))
                kinds[d.ls] = kind_of(sec->type, sec->flags, sec->protection);
        });
    LinkedSection* last_of[K_COUNT] = {};
    LinkedSection* interp = nullptr;
    LinkedSection* notes = nullptr; // the last note section right behind .interp
    LinkedSection* last_alloc = nullptr;
    LinkedSection* last = nullptr;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs)) {
        last = ls;
        if (!strcmp(ls->name, ".interp"))
            interp = notes = ls;
        else if (notes && ls->n.pred == &notes->n && !strncmp(ls->name, ".note", 5))
            notes = ls;
        auto k = kinds.find(ls);
        if (k == kinds.end())
            continue;
        last_of[k->second] = ls;
        if (k->second != K_NOALLOC)
            last_alloc = ls;
    }
    // Where a kind goes when the script has no output section of it.
    static constexpr Kind fallback[K_COUNT][4] = {
        /* code   */ {K_CODE, K_RODATA, K_DATA, K_BSS},
        /* rodata */ {K_RODATA, K_CODE, K_DATA, K_BSS},
        /* data   */ {K_DATA, K_RODATA, K_CODE, K_BSS},
        /* bss    */ {K_BSS, K_DATA, K_RODATA, K_CODE},
        /* noalloc*/ {K_NOALLOC, K_NOALLOC, K_NOALLOC, K_NOALLOC},
    };
    // The script's output sections by name (the first of a name), then the
    // orphans' own.
    std::unordered_map<std::string, LinkedSection*> script_ls;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        script_ls.emplace(ls->name, ls);
    std::unordered_map<std::string, LinkedSection*> orphan_ls;
    std::unordered_map<LinkedSection*, Kind> orphan_kind;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (shared_module(obj) || obj == script.obj || (obj->flags & OUF_BEHIND))
            continue;
        for (Section* sec : each<Section>(obj->sections)) {
            if (named.count(sec) || consumed(sec) || (!sec->size && !sec->name[0]))
                continue;
            if (auto same = script_ls.find(sec->name); same != script_ls.end()) {
                extras[same->second].push_back(sec);
                fills(same->second, sec);
                continue;
            }
            Kind k = kind_of(sec->type, sec->flags, sec->protection);
            if (!orphans) {
                // A format that cannot take output sections of their own
                // (a.out's three) puts allocated ones at the end of the
                // output section of their kind: .rodata into .text. What is
                // not allocated stays out of such a file; empty ones join
                // the largest output section below.
                LinkedSection* into = nullptr;
                bool holds = sec->size || (sec->type == ST_BSS && is_common_name(gv, sec->name));
                for (int i = 0; i < 4 && !into && k != K_NOALLOC && holds; i++)
                    into = last_of[fallback[k][i]];
                if (into) {
                    extras[into].push_back(sec);
                    fills(into, sec);
                }
                continue;
            }
            LinkedSection*& o = orphan_ls[sec->name];
            if (o) {
                extras[o].push_back(sec);
                fills(o, sec);
                continue;
            }
            o = create_lnksect(gv, sec->name, 0, 0, 0, 0);
            extras[o].push_back(sec);
            fills(o, sec);
            if (k == K_NOALLOC) {
                noalloc_orphans.push_back(o);
                continue;
            }
            // Notes go in front of the read-only data, behind .interp even
            // where the output has none (a static program), as in GNU ld;
            // those aligned to 8 (x86-64's property notes) in front of the
            // script's own notes, the others behind them, so that each
            // alignment has one PT_NOTE.
            LinkedSection* after = nullptr;
            if (k == K_RODATA && !strncmp(sec->name, ".note", 5) && interp)
                after = sec->alignment >= 3 ? interp : notes;
            for (int i = 0; i < 4 && !after; i++)
                after = last_of[fallback[k][i]];
            if (!after)
                after = last_alloc ? last_alloc : last;
            if (!after || after == o) {
                noalloc_orphans.push_back(o); // nothing to follow: behind everything
                continue;
            }
            followers[after].push_back(o);
            orphan_kind[o] = k;
        }
    }
    // The output sections of the orphans lie in the list where they lie in
    // memory.
    for (auto& [after, list] : followers) {
        // Behind one output section: code first, bss last.
        std::stable_sort(list.begin(), list.end(),
                         [&](LinkedSection* a, LinkedSection* b) { return orphan_kind[a] < orphan_kind[b]; });
        node* at = &after->n;
        for (LinkedSection* o : list) {
            remnode(&o->n);
            insertbehind(at, &o->n);
            at = &o->n;
        }
    }
}

// Sections no description took.
void leftovers(GlobalVars* gv, LinkedSection* largest)
{
    std::unordered_set<Section*> dropped;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (shared_module(obj) || (obj->flags & OUF_BEHIND))
            continue;
        dropped.clear();
        for (Section* sec : each<Section>(obj->sections)) {
            if (sec->lnksec)
                continue;
            if (is_discarded(sec) || consumed(sec)) {
                dropped.insert(sec); // left out on purpose: no warning
            } else if (sec->size) {
                error(64, getobjname(obj), sec->name);
                dropped.insert(sec);
            } else if (largest) {
                // Nothing in it: it goes to the end of the largest output section.
                sec->lnksec = largest;
                sec->va = static_cast<uint32_t>(largest->destmem->current);
                sec->offset = sec->va - largest->base;
                remnode(&sec->n);
                addtail(&largest->sections, &sec->n);
            }
        }
        // Common symbols defined in a section left out become absolute.
        if (!dropped.empty())
            for (Symbol* s : each_objsym(obj))
                if (s->type == SYM_COMMON && dropped.count(s->relsect))
                    s->type = SYM_ABS;
    }
}

// The output sections of the orphans that follow ls, each at the counters
// of ls's regions, in the segments quarn chooses for them.
void place_followers(GlobalVars* gv, LinkedSection* ls)
{
    auto f = followers.find(ls);
    if (f == followers.end())
        return;
    for (LinkedSection* o : f->second) {
        o->destmem = ls->destmem;
        o->loadmem = ls->loadmem;
        for (Section* sec : extras[o])
            merge_sec_attrs(o, sec, upper_flags(gv, o, sec));
        // Empty orphans make an output section that is left out.
        if (!receiving.count(o))
            o->ld_flags |= LSF_IGNORED;
        else
            align_address(o->destmem, o->loadmem, o->alignment);
        o->base = static_cast<uint32_t>(o->destmem->current);
        o->copybase = static_cast<uint32_t>(o->loadmem->current);
        node* before = o->sections.last();
        for (Section* sec : extras[o])
            place_one(gv, o, sec);
        note_run(o, before);
        measure(o);
        assign_segments(gv, o, nullptr);
        if (!(o->ld_flags & LSF_IGNORED) && (o->flags & SF_ALLOC))
            section_placed(o);
    }
}

} // namespace

void place_pending_followers(GlobalVars* gv)
{
    if (LinkedSection* ls = pending_followers) {
        pending_followers = nullptr;
        place_followers(gv, ls);
    }
}

namespace {

// Orphans that are not allocated: at address 0, each behind the other's
// contents only in the file.
void place_noalloc_orphans(GlobalVars* gv)
{
    for (LinkedSection* o : noalloc_orphans) {
        for (Section* sec : extras[o])
            merge_sec_attrs(o, sec, upper_flags(gv, o, sec));
        MemoryBlock* m = add_memblock("orphan", 0, MAXADDR);
        o->destmem = o->loadmem = m;
        o->base = o->copybase = 0;
        node* before = o->sections.last();
        for (Section* sec : extras[o])
            place_one(gv, o, sec);
        note_run(o, before);
        measure(o);
        assign_segments(gv, o, nullptr);
    }
}

} // namespace

// Orphans whose name is the output section's go to its end.
static void place_extras(GlobalVars* gv, LinkedSection* ls)
{
    auto e = extras.find(ls);
    if (e == extras.end())
        return;
    node* before = ls->sections.last();
    for (Section* sec : e->second) {
        merge_sec_attrs(ls, sec, upper_flags(gv, ls, sec));
        place_one(gv, ls, sec);
    }
    note_run(ls, before);
    measure(ls);
}

// The values of the data statements, now that every address is known, in
// the byte order of the output.
static void write_data_items(GlobalVars* gv)
{
    for (const DataItem& it : data_items) {
        lex_setpos(it.expr, it.line);
        int64_t v = 0;
        parse_expr_mode(EXPR_VALUE, it.sec->va, &v);
        uint64_t u = static_cast<uint64_t>(v);
        bool be = gv->endianness == 1;
        switch (it.size) {
        case 1: it.sec->data[0] = static_cast<uint8_t>(u); break;
        case 2: be ? write16be(it.sec->data, static_cast<uint16_t>(u)) : write16le(it.sec->data, static_cast<uint16_t>(u)); break;
        case 4: be ? write32be(it.sec->data, static_cast<uint32_t>(u)) : write32le(it.sec->data, static_cast<uint32_t>(u)); break;
        default: be ? write64be(it.sec->data, u) : write64le(it.sec->data, u); break;
        }
    }
    data_items.clear();
}

// Aligns the run address of ls, about to be placed, and sets its load
// address as GNU ld does. In one region for both the load address moves
// with the run address. An AT() address is taken as it is. A section that
// continues the load addresses of an AT() before it keeps the distance
// between run and load address of the section before (`previous`), or
// follows its load address where the run addresses overlap (an overlay),
// aligned. In a load region of its own (AT>) the load address is aligned
// only by an ALIGN(n) of the header, or moves with the run address under
// ALIGN_WITH_INPUT.
static void align_load_and_run(LinkedSection* ls, LinkedSection* previous)
{
    MemoryBlock* run = ls->destmem;
    MemoryBlock* load = ls->loadmem;
    // `.` set between the output sections may have left the region.
    change_address(run, run->current);
    if (load == run || (placing_header.align_with_input && !placing_at)) {
        align_address(run, load, ls->alignment);
        return;
    }
    align_address(run, nullptr, ls->alignment);
    if (placing_at)
        return;
    if (load == script.atdefmem || at_blocks.count(load)) {
        if (previous) {
            int64_t dot = run->current;
            int64_t pbase = previous->base;
            if (dot >= pbase && dot < pbase + static_cast<int64_t>(previous->size))
                load->current = int64_t{previous->copybase} + previous->size;
            else
                load->current = dot + (int64_t{previous->copybase} - pbase);
        }
        align_load_address(load, ls->alignment);
    } else if (placing_header.align > 1) {
        uint8_t a = 0;
        while ((int64_t{1} << a) < placing_header.align)
            a++;
        align_load_address(load, a);
    }
}

std::function<void()> keep_placement(GlobalVars*)
{
    return [started = secdef_started, rb = run_block, lb = load_block, rbe = run_before, lbe = load_before,
            base = secdefbase, line = secdefline, dis = discarded, ex = extras, fol = followers,
            noalloc = noalloc_orphans, header = placing_header, at = placing_at, atb = at_blocks,
            items = data_items, recv = receiving]() {
        secdef_started = started;
        run_block = rb;
        load_block = lb;
        run_before = rbe;
        load_before = lbe;
        secdefbase = base;
        secdefline = line;
        discarded = dis;
        extras = ex;
        followers = fol;
        noalloc_orphans = noalloc;
        placing_header = header;
        placing_at = at;
        at_blocks = atb;
        data_items = items;
        receiving = recv;
    };
}

// The region whose MEMORY attributes an output section has, as GNU ld
// chooses one for a section that names none: its flags as GNU ld sees them
// (loaded contents that are not code are data, and so is anything
// allocated and writable that is not code).
static MemoryBlock* region_by_attributes(const LinkedSection* ls)
{
    uint8_t f = 0;
    if (ls->flags & SF_ALLOC)
        f |= MEM_ALLOC;
    if (!(ls->protection & SP_WRITE))
        f |= MEM_READONLY;
    bool code = ls->type == ST_CODE || (ls->protection & SP_EXEC);
    if (code)
        f |= MEM_CODE;
    if (ls->type != ST_BSS && !(ls->flags & SF_UNINITIALIZED) && !(ls->ld_flags & LSF_NOLOAD))
        f |= MEM_LOAD | (code ? 0 : MEM_DATA);
    if ((f & (MEM_ALLOC | MEM_READONLY | MEM_CODE)) == MEM_ALLOC)
        f |= MEM_DATA;
    for (MemoryBlock* m = first_memblock(); m; m = m->next)
        if ((m->attributes & f) && !(m->negated & f))
            return m;
    return nullptr;
}

// An output section that names no run region and has no address of its own
// goes to the region of its attributes when there is one; otherwise it
// stays in the region the first pass gave it (that of the section before).
// Without AT or AT> its load region follows: the load region of the section
// before when that one ran in the same region, else the run region itself.
static void choose_region_by_attributes(LinkedSection* ls, LinkedSection* previous)
{
    if ((ls->ld_flags & (LSF_RUN_NAMED | LSF_IGNORED)) || placing_address || ls->type == ST_UNDEFINED)
        return;
    MemoryBlock* m = region_by_attributes(ls);
    if (!m || m == ls->destmem)
        return;
    ls->destmem = m;
    if (!(ls->ld_flags & LSF_LOAD_NAMED) && !placing_at)
        ls->loadmem = previous && previous->destmem == m ? previous->loadmem : m;
    run_block = ls->destmem;
    load_block = ls->loadmem;
    run_before = run_block->current;
    load_before = load_block->current;
}

const std::vector<std::pair<Section*, Section*>>& script_linked_runs() { return linked_runs; }

void linker_join_script(GlobalVars* gv)
{
    if (!script.base)
        return;
    linked_runs.clear();
    script_statements_in_front(gv);
    std::vector<FilledSection> filled;
    find_orphans(gv, filled);
    prepare_own_segments(gv, filled);
    init_secdef_parse(gv);
    LinkedSection* largest = nullptr;
    LinkedSection* previous = nullptr; // the allocated output section placed last
    uint32_t largest_size = 0;
    std::vector<Section*> marked;
    InputDesc* d;

    while (LinkedSection* ls = next_secdef(gv)) {
        marked.clear();
        bool again = ls->ld_flags & LSF_PLACED;
        ls->ld_flags |= LSF_PLACED;
        if (again) {
            // The contents of a second description go into the first, behind
            // what it placed. With other sections placed in between they
            // would lie over them: error 179 if it takes anything (GNU ld's
            // default scripts describe .plt twice, the second time for
            // nothing that is left).
            if (ls->destmem->current != int64_t(ls->base) + ls->size) {
                const uint32_t size = ls->size, filesize = ls->filesize;
                bool takes = false;
                while (test_pattern(gv, &d))
                    each_matching(gv, d, -1, [&](ObjectUnit*, Section* sec, int) { takes |= sec->size != 0; });
                if (takes)
                    serror(179, ls->name);
                lex_mute(1);
                while (next_pattern(gv, &d))
                    ;
                lex_mute(-1);
                ls->size = size; // (the end of the description measured it anew)
                ls->filesize = filesize;
                continue;
            }
        }
        while (test_pattern(gv, &d))
            merge_matching(gv, ls, d, marked);
        if (!again)
            choose_region_by_attributes(ls, previous);
        for (int64_t a = placing_header.align; a > 1 && (int64_t{1} << ls->alignment) < a;)
            ls->alignment++;
        if (placing_header.readonly)
            ls->protection &= ~SP_WRITE;
        if (!again) {
            if (!(ls->ld_flags & LSF_IGNORED))
                align_load_and_run(ls, previous);
            ls->base = static_cast<uint32_t>(ls->destmem->current);
            ls->copybase = static_cast<uint32_t>(ls->loadmem->current);
            if (ls->ld_flags & LSF_IGNORED) {
                if (left_out_address >= 0) {
                    ls->base = static_cast<uint32_t>(left_out_address);
                    if (ls->loadmem == ls->destmem)
                        ls->copybase = ls->base;
                }
                if (left_out_lma >= 0)
                    ls->copybase = static_cast<uint32_t>(left_out_lma);
                // Its empty input sections (and the symbols in them) lie at
                // that address; the counters are set back behind it.
                ls->destmem->current = ls->base;
                ls->loadmem->current = ls->copybase;
            }
        }
        for (Section* s : marked)
            s->lnksec = nullptr;
        if (!ls->sections.empty()) {
            Section* anchor = reinterpret_cast<Section*>(ls->sections.first());
            anchor->lnksec = ls;
            anchor->va = ls->base;
            anchor->filldata = gv->filldata;
        }
        while (next_pattern(gv, &d)) {
            place_matching(gv, ls, d);
            measure(ls);
            if (ls->size > largest_size || largest_size == 0) {
                largest = ls;
                largest_size = ls->size;
            }
        }
        if (!(ls->ld_flags & LSF_IGNORED) && (ls->flags & SF_ALLOC)) {
            previous = ls;
            section_placed(ls);
        }
        pending_followers = ls;
    }
    place_pending_followers(gv);
    sections_placed();
    place_noalloc_orphans(gv);
    leftovers(gv, largest);
    script_statements_behind(gv);
    write_data_items(gv);
    check_crossrefs(gv);
}
