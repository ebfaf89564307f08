// Memory regions and segments: the MEMORY and PHDRS blocks, the run and load
// counters of the regions, and the segments the output sections go into
// (named in a description's trailer, inherited, or made by quarn itself).
#include "internal.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace {

MemoryBlock* memory_blocks;
MemoryBlock* memory_tail;
// REGION_ALIAS names, in the order they were made.
std::vector<std::pair<const char*, MemoryBlock*>> region_aliases;

Phdr** defplist;        // second pass: the list inherited by descriptions without `:`
Phdr** firstpass_plist; // first pass: the same

// A kind of segment quarn makes itself, and the one of it in use.
struct OwnKind {
    const char* name;
    MemoryBlock* destmem;
    MemoryBlock* loadmem;
    Phdr* current;
    int count; // segments of this kind so far
};
std::deque<OwnKind> own_kinds;
Phdr* last_load; // the PT_LOAD segment the output section placed last went into

int64_t region_end(MemoryBlock* m) { return m->origin + m->length; }

const char* placing_name() { return script.current_ls ? script.current_ls->name : "default"; }

[[noreturn]] void region_exceeded(MemoryBlock* m, int64_t address)
{
    fatal(63, m->name, placing_name(), static_cast<unsigned long long>(address));
    ierror("change_address(): fatal error 63 returned");
}

} // namespace

void reset_regions()
{
    memory_blocks = memory_tail = nullptr;
    region_aliases.clear();
    defplist = firstpass_plist = nullptr;
    own_kinds.clear();
    last_load = nullptr;
    script.defmem = script.vdefmem = script.ldefmem = add_memblock("default", 0, MAXADDR);
    script.atdefmem = add_memblock("lmadefault", 0, MAXADDR);
}

// ---------------------------------------------------------------- memory regions

MemoryBlock* script_default_region() { return script.defmem; }

MemoryBlock* add_memblock(const char* name, int64_t origin, int64_t length)
{
    MemoryBlock* m = newrec<MemoryBlock>();
    m->name = copy(name);
    m->origin = origin;
    // A region that would reach beyond the largest address ends there.
    int64_t end;
    if (__builtin_add_overflow(origin, length, &end))
        length = length > 0 ? MAXADDR - origin : INT64_MIN - origin;
    m->length = length;
    m->current = origin;
    if (memory_tail)
        memory_tail->next = m;
    else
        memory_blocks = m;
    memory_tail = m;
    return m;
}

MemoryBlock* find_memblock(const char* name)
{
    for (MemoryBlock* m = memory_blocks; m; m = m->next)
        if (!strcmp(m->name, name))
            return m;
    for (auto& [alias, m] : region_aliases)
        if (!strcmp(alias, name))
            return m;
    return nullptr;
}

MemoryBlock* first_memblock() { return memory_blocks; }

void add_region_alias(const char* alias, MemoryBlock* m) { region_aliases.emplace_back(copy(alias), m); }

void change_address(MemoryBlock* block, int64_t address)
{
    block->current = address;
    if (address < block->origin || address > region_end(block))
        region_exceeded(block, address);
}

static void move_counter(MemoryBlock* m, uint64_t n)
{
    int64_t next;
    if (n > static_cast<uint64_t>(MAXADDR) || __builtin_add_overflow(m->current, static_cast<int64_t>(n), &next))
        region_exceeded(m, static_cast<int64_t>(static_cast<uint64_t>(m->current) + n));
    m->current = next;
    if (next > region_end(m))
        region_exceeded(m, next);
}

void update_address64(MemoryBlock* vblock, MemoryBlock* lblock, uint64_t n)
{
    move_counter(vblock, n);
    if (lblock && lblock != vblock)
        move_counter(lblock, n);
}

void update_address(MemoryBlock* vblock, MemoryBlock* lblock, uint32_t n) { update_address64(vblock, lblock, n); }

void align_address(MemoryBlock* vblock, MemoryBlock* lblock, uint8_t alignment)
{
    // The run address decides; the load address moves by the same amount.
    uint64_t cur = static_cast<uint32_t>(vblock->current);
    uint64_t unit = alignment >= 63 ? (1ULL << 63) : (1ULL << alignment);
    uint64_t n = (unit - (cur & (unit - 1))) & (unit - 1);
    update_address64(vblock, lblock, n);
}

void align_load_address(MemoryBlock* lblock, uint8_t alignment)
{
    uint64_t cur = static_cast<uint64_t>(lblock->current);
    uint64_t unit = alignment >= 63 ? (1ULL << 63) : (1ULL << alignment);
    move_counter(lblock, (unit - (cur & (unit - 1))) & (unit - 1));
}

// ---------------------------------------------------------------- segments

Phdr* add_phdr(GlobalVars* gv, const char* name, uint32_t type, uint16_t flags, int64_t lma, MemoryBlock* destmem,
               MemoryBlock* loadmem)
{
    // A segment that holds the program headers holds the file header in
    // front of them too, and the other way round.
    if (type != PT_PHDR && (flags & (PHDR_PHDRS | PHDR_FILEHDR)))
        flags |= PHDR_PHDRS | PHDR_FILEHDR;
    Phdr** tail = &gv->phdrlist;
    for (; *tail; tail = &(*tail)->next)
        if (type == PT_PHDR && (*tail)->type == PT_PHDR)
            return nullptr; // there is only one program header table
    Phdr* p = newrec<Phdr>();
    p->name = copy(name);
    p->type = type;
    p->flags = flags;
    p->lma = lma;
    p->start = -1;
    p->destmem = destmem;
    p->loadmem = loadmem;
    if (type == PT_PHDR) {
        p->alignment = 2;
        p->flags |= PHDR_USED;
    } else if (type == PT_LOAD && !gv->no_page_align) {
        uint32_t ps = dest_fmt(gv)->page_size;
        uint8_t a = 0;
        while (ps > 1) {
            ps >>= 1;
            a++;
        }
        p->alignment = a;
    }
    *tail = p;
    return p;
}

Phdr* find_phdr(Phdr* list, const char* name, MemoryBlock* destmem, MemoryBlock* loadmem)
{
    for (Phdr* p = list; p; p = p->next)
        if (!strcmp(p->name, name) && p->destmem == destmem && p->loadmem == loadmem)
            return p;
    return nullptr;
}

void use_segment(GlobalVars* gv, const char* name, uint32_t type, MemoryBlock* destmem, MemoryBlock* loadmem)
{
    if (Phdr* p = find_phdr(gv->phdrlist, name, destmem, loadmem)) {
        if (p->type != PT_NULL)
            p->flags |= PHDR_USED;
    } else if ((p = add_phdr(gv, name, type, 0, -1, destmem, loadmem))) {
        p->flags |= PHDR_USED;
    }
}

// Notes aligned to 8 get a PT_NOTE of their own: a reader steps from note
// to note by the segment's alignment.
uint32_t guess_special_segment(const char* sectionname, const char** segmentname, uint8_t alignment)
{
    if (!strncmp(sectionname, ".note", 5) && alignment >= 3) {
        *segmentname = " note8";
        return PT_NOTE;
    }
    static const struct {
        const char* prefix;
        const char* segment;
        uint32_t type;
    } specials[] = {
        {".interp", " interp", PT_INTERP},
        {".dynamic", " dynamic", PT_DYNAMIC},
        {".note", " note", PT_NOTE},
        {".eh_frame_hdr", " eh_frame_hdr", PT_GNU_EH_FRAME},
        {".ARM.exidx", " exidx", PT_ARM_EXIDX}, // only ARM objects have this section
        {".tdata", " tls", PT_TLS},             // the thread-local template
        {".tbss", " tls", PT_TLS},
    };
    for (const auto& s : specials)
        if (!strncmp(sectionname, s.prefix, strlen(s.prefix))) {
            *segmentname = s.segment;
            return s.type;
        }
    *segmentname = nullptr;
    return PT_NULL;
}

static void add_stack_segment(GlobalVars* gv, MemoryBlock* def);

// The segments quarn makes itself, decided before the second pass places
// anything, so that SIZEOF_HEADERS counts exactly the program headers that
// will be written: the text and data segments of the default region are
// used when an output section of their kind will have contents there, the
// special segment of a kind when an output section of its name will, and
// with TFF_GNUSTACK a program with an interpreter gets a PT_PHDR entry.
// Where an input has a .note.GNU-stack, a PT_GNU_STACK entry gives the
// stack read and write permission, and execute permission only when one of
// them asks for it (without the note GNU ld writes no such entry). A script
// with PHDRS lists its segments itself.
void prepare_own_segments(GlobalVars* gv, const std::vector<FilledSection>& filled)
{
    const TargetFormat* tf = dest_fmt(gv);
    if (!(tf->flags & TFF_SEGMENTS) || !gv->phdrlist)
        return;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        if (p->name[0] != ' ')
            return;
    MemoryBlock* def = script.defmem;
    bool text = false, data = false;
    for (const FilledSection& f : filled) {
        MemoryBlock* d = f.ls->destmem ? f.ls->destmem : def;
        MemoryBlock* l = f.ls->loadmem ? f.ls->loadmem : def;
        if (d != def || l != def)
            continue;
        if (f.type == ST_CODE || (f.protection & (SP_WRITE | SP_EXEC)) != SP_WRITE)
            text = true;
        else
            data = true;
    }
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (p->destmem != def || p->loadmem != def)
            continue;
        if ((p->type != PT_LOAD && p->type != PT_PHDR) || (!text && !strcmp(p->name, " text")) ||
            (!data && !strcmp(p->name, " data")))
            p->flags &= ~PHDR_USED;
    }
    for (const FilledSection& f : filled) {
        LinkedSection* ls = f.ls;
        if ((tf->flags & TFF_GNUSTACK) && !strcmp(ls->name, ".interp") && !find_phdr(gv->phdrlist, " headers", def, def))
            add_phdr(gv, " headers", PT_PHDR, PHDR_PHDRS, -1, def, def);
        const char* seg;
        if (uint32_t type = guess_special_segment(ls->name, &seg, f.alignment))
            use_segment(gv, seg, type, ls->destmem ? ls->destmem : def, ls->loadmem ? ls->loadmem : def);
    }
    if (!(tf->flags & TFF_GNUSTACK))
        return;
    add_stack_segment(gv, def);
    // -z relro: the format measured the part (GlobalVars.relro_size) and
    // gives the entry its addresses when it writes the file
    if (gv->relro_size) {
        Phdr* r = add_phdr(gv, " relro", PT_GNU_RELRO, PF_R, -1, def, def);
        r->flags |= PHDR_USED;
    }
    // the program's properties (.note.gnu.property) have an entry of their
    // own beside their PT_NOTE, also given its addresses by the format
    for (const FilledSection& f : filled)
        if (!strcmp(f.ls->name, ".note.gnu.property")) {
            Phdr* r = add_phdr(gv, " property", PT_GNU_PROPERTY, PF_R, -1, def, def);
            r->flags |= PHDR_USED;
            break;
        }
}

// PT_GNU_STACK for TFF_GNUSTACK formats.
static void add_stack_segment(GlobalVars* gv, MemoryBlock* def)
{
    bool noted = false, exec_stack = false;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects))
        for (Section* sec : each<Section>(obj->sections))
            if (!strcmp(sec->name, ".note.GNU-stack")) {
                noted = true;
                exec_stack |= (sec->protection & SP_EXEC) != 0;
            }
    // -z execstack / -z noexecstack decide over what the objects ask for
    if (gv->zflags & (Z_EXECSTACK | Z_NOEXECSTACK))
        exec_stack = gv->zflags & Z_EXECSTACK;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        if (p->type == PT_GNU_STACK)
            return;
    if (!noted && !(gv->zflags & (Z_EXECSTACK | Z_NOEXECSTACK)))
        return;
    Phdr* st = add_phdr(gv, " stack", PT_GNU_STACK, PF_R | PF_W | (exec_stack ? PF_X : 0), 0, def, def);
    st->flags |= PHDR_USED;
    st->start = 0;
    st->file_end = st->mem_end = 0;
    st->alignment = 4;
}

static void move_phdr_to_end(GlobalVars* gv, Phdr* p)
{
    Phdr** pp = &gv->phdrlist;
    while (*pp && *pp != p)
        pp = &(*pp)->next;
    if (!*pp)
        return;
    *pp = p->next;
    p->next = nullptr;
    while (*pp)
        pp = &(*pp)->next;
    *pp = p;
}

// ---------------------------------------------------------------- MEMORY and PHDRS

static int64_t readmemparam(GlobalVars* gv, const char* keyword)
{
    const char* w = getarg(WM_NAME);
    int first = w ? w[0] : 0;
    if (first >= 'a' && first <= 'z')
        first -= 'a' - 'A';
    if (!w || first != keyword[0]) {
        serror(68, keyword);
        return 0;
    }
    if (getchr() != '=') {
        serror(66, '=');
        back(1);
        return 0;
    }
    int64_t v = 0;
    parse_expr_mode(EXPR_VALUE, gv->text_base, &v);
    return v;
}

// Reads a `{ ... }` block of entries that each begin with a name; entry(name)
// reads the rest of one and returns false when the block ended inside it.
// False when the block did not begin or ended inside an entry.
template <class F> static bool each_entry(F entry)
{
    if (!startofblock('{'))
        return false;
    while (const char* w = getarg(WM_NAME))
        if (!entry(copy(w)))
            return false;
    endofblock('{', '}');
    return true;
}

void memory_block(GlobalVars* gv)
{
    each_entry([gv](char* name) {
        int c = getchr();
        uint8_t attributes = 0, negated = 0;
        if (c == '(') {
            // R read-only, W writable (data), X code, A allocated, I and L
            // loaded; `!` negates the letters behind it.
            bool negate = false;
            while ((c = getchr()) && c != ')') {
                uint8_t bit = 0;
                switch (c) {
                case '!': negate = !negate; continue;
                case 'A': case 'a': bit = MEM_ALLOC; break;
                case 'R': case 'r': bit = MEM_READONLY; break;
                case 'W': case 'w': bit = MEM_DATA; break;
                case 'X': case 'x': bit = MEM_CODE; break;
                case 'I': case 'i': case 'L': case 'l': bit = MEM_LOAD; break;
                default: serror(199, c, name); continue;
                }
                (negate ? negated : attributes) |= bit;
            }
            if (c != ')') {
                serror(66, ')');
                return false;
            }
            c = getchr();
        }
        if (c != ':') {
            serror(66, ':');
            back(1);
            return true;
        }
        int64_t origin = readmemparam(gv, "ORIGIN");
        if (getchr() != ',') {
            serror(66, ',');
            back(1);
            return true;
        }
        int64_t length = readmemparam(gv, "LENGTH");
        MemoryBlock* m = add_memblock(name, origin, length);
        m->attributes = attributes;
        m->negated = negated;
        if (getchr() != ',') // GNU ld's scripts may separate the entries by commas
            back(1);
        return true;
    });
}

void phdrs_block(GlobalVars* gv)
{
    bool complete = each_entry([gv](char* name) {
        const char* tw = getarg(WM_NAME);
        if (!tw) {
            serror(78);
            skipblock(1, 0, ';');
            return true;
        }
        if (strncmp(tw, "PT_", 3)) {
            serror(99, tw);
            skipblock(1, 0, ';');
            return true;
        }
        uint32_t type;
        switch (tw[3]) {
        case 'L': type = PT_LOAD; break;
        case 'D': type = PT_DYNAMIC; break;
        case 'I': type = PT_INTERP; break;
        case 'N': type = PT_NOTE; break;
        case 'S': type = PT_SHLIB; break;
        case 'P': type = PT_PHDR; break;
        default:
            serror(99, tw);
            type = PT_NULL;
        }
        uint16_t flags = 0;
        int64_t lma = -1;
        while (const char* opt = getarg(WM_NAME)) {
            if (!strcmp(opt, "FILEHDR")) {
                flags |= PHDR_FILEHDR;
            } else if (!strcmp(opt, "PHDRS")) {
                flags |= PHDR_PHDRS;
            } else if (!strcmp(opt, "AT")) {
                lma = term_absexp();
                flags |= PHDR_AT_GIVEN;
            } else if (!strcmp(opt, "FLAGS")) {
                flags |= static_cast<uint16_t>(term_absexp() & (PF_R | PF_W | PF_X));
                flags |= PHDR_FLAGS_GIVEN;
            } else {
                serror(65, opt);
            }
        }
        int c = getchr();
        if (c != ';') {
            serror(66, ';');
            if (c == '}')
                return false; // the block ends here, without this entry
        }
        // The headers lie in front of everything a PT_LOAD holds: a loadable
        // segment behind one without them cannot hold them.
        if (type == PT_LOAD && (flags & (PHDR_FILEHDR | PHDR_PHDRS)))
            for (Phdr* p = gv->phdrlist; p; p = p->next)
                if (p->type == PT_LOAD && !(p->flags & (PHDR_FILEHDR | PHDR_PHDRS))) {
                    serror(170);
                    flags &= ~(PHDR_FILEHDR | PHDR_PHDRS);
                    break;
                }
        add_phdr(gv, name, type, flags, lma, nullptr, nullptr);
        return true;
    });
    // The block lists every segment: a PT_PHDR entry is there only when it
    // names one, as GNU ld writes them.
    (void)complete;
}

// ---------------------------------------------------------------- segments of the output sections

// Marks the segments an output section described in the first pass uses.
void predefine_segments(GlobalVars* gv, LinkedSection* ls, Phdr** trailer)
{
    Phdr** list = nullptr;
    if (trailer[0]) {
        list = trailer;
        firstpass_plist = trailer;
    } else {
        list = firstpass_plist;
    }
    if (list) {
        for (Phdr** p = list; *p; p++)
            if ((*p)->type != PT_NULL)
                (*p)->flags |= PHDR_USED;
        return;
    }
    if (ls->destmem == script.defmem && ls->loadmem == script.defmem) {
        use_segment(gv, " text", PT_LOAD, script.defmem, script.defmem);
        use_segment(gv, " data", PT_LOAD, script.defmem, script.defmem);
    } else {
        use_segment(gv, " load", PT_LOAD, ls->destmem, ls->loadmem);
    }
    const char* special;
    if (uint32_t type = guess_special_segment(ls->name, &special))
        use_segment(gv, special, type, ls->destmem, ls->loadmem);
}

// The segments quarn makes itself for output sections without `:` entries
// come in kinds: a name (" text", " data", " load", " interp", ...) and two
// regions. Such a segment never makes a link fail: when the current one of
// a kind cannot take an output section, another one of the kind is
// started, named with a number behind the kind (" data2", " data3", ...),
// as GNU ld starts another PT_LOAD.
static OwnKind* own_kind(GlobalVars* gv, const char* name, uint32_t type, MemoryBlock* d, MemoryBlock* l)
{
    for (OwnKind& k : own_kinds)
        if (!strcmp(k.name, name) && k.destmem == d && k.loadmem == l)
            return &k;
    // The first pass made it for the regions it knew; a section that got a
    // fresh "lma" region since (AT() with one region for both addresses),
    // or whose trailer was broken, needs it made now.
    Phdr* p = find_phdr(gv->phdrlist, name, d, l);
    if (!p) {
        use_segment(gv, name, type, d, l);
        p = find_phdr(gv->phdrlist, name, d, l);
    }
    if (!p)
        ierror("%sPHDR %s missing", "next_pattern(): ", name);
    own_kinds.push_back({p->name, d, l, p, 1});
    return &own_kinds.back();
}

// True when the current segment of kind k can take ls. Not when it is
// closed. In a format that writes no segments, not when ls begins inside
// what it already holds (such a format places sections by their own
// addresses). A format that writes the segments needs them in ascending
// order and keeps reporting that conflict; but as in GNU ld a section that
// would leave a whole page empty inside the segment goes into another one:
// one that begins a page or more behind the page on which the segment ends.
static bool own_takes(GlobalVars* gv, const OwnKind* k, const LinkedSection* ls)
{
    const Phdr* p = k->current;
    if (p->flags & PHDR_CLOSED)
        return false;
    int64_t from = ls->copybase;
    if (!(dest_fmt(gv)->flags & TFF_SEGMENTS))
        return p->mem_end <= from;
    uint64_t page = dest_fmt(gv)->page_size;
    if (p->lma == -1 || page < 2 || gv->no_page_align)
        return true;
    auto page_of = [page](int64_t a) { return static_cast<uint64_t>(a) / page; };
    return page_of(from) <= page_of(p->mem_end + static_cast<int64_t>(page) - 1);
}

static Phdr* own_start_another(GlobalVars* gv, OwnKind* k)
{
    char name[MAXWORD + 16];
    snprintf(name, sizeof name, "%s%d", k->name, ++k->count);
    const Phdr* old = k->current;
    Phdr* p = add_phdr(gv, name, old->type, old->flags & (PHDR_FLAGS_GIVEN | PF_R | PF_W | PF_X), -1, k->destmem, k->loadmem);
    if (!p)
        ierror("%sPHDR %s not made", "next_pattern(): ", name);
    p->flags |= PHDR_USED;
    k->current = p;
    return p;
}

// The segment quarn made itself that ls must join because ls begins on
// the memory page where that segment ends; null when there is none. A
// loader maps whole pages, so a second segment on that page would be
// mapped over the end of the first and take its permissions away (data
// behind code on one page would leave the code without execute). As in
// GNU ld the section goes on in the segment still open on the page, which
// then has the permissions of both (read, write and execute). Only a
// format that writes its segments and has pages is concerned, and only a
// section that follows the segment with the same distance between run and
// load addresses (so the segment stays one piece in both), and in the same
// memory region: as in GNU ld, a section in another MEMORY region begins
// another segment.
static Phdr* own_open_on_page(GlobalVars* gv, const LinkedSection* ls)
{
    Phdr* q = last_load;
    const TargetFormat* tf = dest_fmt(gv);
    uint32_t page = tf->page_size;
    if (!q || q->name[0] != ' ' || (q->flags & PHDR_CLOSED) || !(tf->flags & TFF_SEGMENTS) || page < 2)
        return nullptr;
    if (q->lma == -1 || q->start == -1 || q->mem_end <= q->lma || q->mem_end > ls->copybase)
        return nullptr;
    if (q->destmem != ls->destmem)
        return nullptr;
    int64_t delta = q->start - q->lma;
    if (static_cast<int64_t>(ls->base) - static_cast<int64_t>(ls->copybase) != delta)
        return nullptr;
    uint32_t last = static_cast<uint32_t>(q->mem_end - 1 + delta); // run address of its last byte
    return last / page == ls->base / page ? q : nullptr;
}

// The segment of kind `name` for ls; when the current one of the kind
// cannot take ls, another is started.
static Phdr* own_segment(GlobalVars* gv, const char* name, uint32_t type, LinkedSection* ls)
{
    OwnKind* k = own_kind(gv, name, type, ls->destmem, ls->loadmem);
    // A segment has one distance between run and load addresses: a section
    // at another (a .bss behind .data AT> flash, whose load addresses are
    // not used up) starts another one, as in GNU ld.
    const Phdr* p = k->current;
    bool same_distance = p->lma == -1 || p->start == -1 ||
                         static_cast<int64_t>(ls->base) - ls->copybase == p->start - p->lma;
    if (same_distance && own_takes(gv, k, ls))
        return k->current;
    return own_start_another(gv, k);
}

// Assigns the output section just placed to its segments.
void assign_segments(GlobalVars* gv, LinkedSection* ls, Phdr** trailer)
{
    Phdr* deflist[3] = {};
    Phdr** list = nullptr;
    if (trailer && trailer[0]) {
        list = trailer;
        defplist = trailer;
    } else if (defplist) {
        list = defplist;
    } else if ((ls->flags & SF_ALLOC) && ls->type != ST_UNDEFINED && ls->size) {
        // The segments quarn makes itself. An empty output section is left
        // out of them: it holds nothing, and is not written.
        int n = 0;
        if (Phdr* q = own_open_on_page(gv, ls)) {
            deflist[n++] = q;
        } else if (ls->destmem == script.defmem && ls->loadmem == script.defmem) {
            bool code = ls->type == ST_CODE || (ls->protection & (SP_WRITE | SP_EXEC)) != SP_WRITE;
            OwnKind* k = own_kind(gv, code ? " text" : " data", PT_LOAD, script.defmem, script.defmem);
            Phdr* p = k->current;
            if (code && (p->flags & PHDR_CLOSED)) {
                // Code goes on in the data segment while that one is open.
                OwnKind* dk = own_kind(gv, " data", PT_LOAD, script.defmem, script.defmem);
                if (own_takes(gv, dk, ls))
                    p = dk->current;
            }
            if (p == k->current && !own_takes(gv, k, ls))
                p = own_start_another(gv, k);
            deflist[n++] = p;
        } else {
            deflist[n++] = own_segment(gv, " load", PT_LOAD, ls);
        }
        const char* special;
        if (uint32_t type = guess_special_segment(ls->name, &special, ls->alignment))
            deflist[n++] = own_segment(gv, special, type, ls);
        list = deflist;
    }
    // A section left out for receiving nothing has no place in a segment.
    // One that is not allocated goes only into the PT_NOTE entries its own
    // trailer names (a note the loader does not map, but a reader finds).
    bool unmapped = !(ls->flags & SF_ALLOC);
    if (!list || ls->type == ST_UNDEFINED || (ls->ld_flags & LSF_IGNORED) || (unmapped && list != trailer))
        return;

    bool had_load = false;
    for (Phdr** pp = list; *pp; pp++) {
        Phdr* p = *pp;
        if (unmapped) {
            if (p->type != PT_NOTE || p->file_end > static_cast<int64_t>(ls->copybase))
                continue;
            if (p->lma == -1)
                p->lma = p->mem_end = ls->copybase; // it takes no memory
            if (p->start == -1)
                p->start = ls->base;
            p->file_end = ls->copybase + ls->size;
            continue;
        }
        if (p->flags & PHDR_CLOSED) {
            serror_at(script.trailer_line, 75, p->name);
            move_phdr_to_end(gv, p);
            continue;
        }
        if (p->type == PT_LOAD && had_load) {
            serror_at(script.trailer_line, 80, ls->name);
            p->flags &= ~PHDR_USED;
            continue;
        }
        if (p->type == PT_LOAD) {
            had_load = true;
            last_load = p;
        }
        if (p->name[0] == ' ')
            p->flags |= PHDR_USED; // one of quarn's own that was not foreseen
        // thread-local bss belongs to the thread-local template only
        if (p->type != PT_TLS && (ls->flags & SF_TLS) && (ls->flags & SF_UNINITIALIZED))
            continue;
        if (p->lma == -1)
            p->lma = p->file_end = ls->copybase;
        if (p->start == -1)
            p->start = ls->base;
        int64_t from = ls->copybase;
        // Uninitialized sections use up nothing of their load region, so
        // their load addresses may repeat; in the segment they lie where
        // their run address puts them.
        bool nobits = ls->type == ST_BSS || (ls->flags & SF_UNINITIALIZED) || (ls->ld_flags & LSF_NOLOAD);
        if (nobits && p->start != -1 && p->lma != -1 && ls->base >= p->start)
            from = std::max<int64_t>(from, p->lma + (static_cast<int64_t>(ls->base) - p->start));
        int64_t to = from + ls->size;
        if (p->mem_end > from) {
            error(83, ls->name, static_cast<unsigned long long>(from), static_cast<unsigned long long>(to), p->name,
                  static_cast<unsigned long long>(p->lma), static_cast<unsigned long long>(p->mem_end));
        } else {
            p->mem_end = to;
            if (ls->filesize)
                p->file_end = from + ls->filesize;
            if (ls->alignment > p->alignment)
                p->alignment = ls->alignment;
        }
        // quarn's own segments are listed in the order they are used; the
        // segments of PHDRS in the order it gives them.
        if (p->name[0] == ' ')
            move_phdr_to_end(gv, p);
    }
    // A started segment that this section did not go into is complete. (A
    // segment with an AT() address has its lma from the start, but it is
    // not started before a section went into it.)
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        bool listed = false;
        for (Phdr** pp = list; *pp; pp++)
            listed |= *pp == p;
        if (!listed && p->lma != -1 && p->start != -1)
            p->flags |= PHDR_CLOSED;
    }
}

// ---------------------------------------------------------------- a layout made again

std::function<void()> keep_regions(GlobalVars* gv)
{
    std::vector<std::pair<MemoryBlock*, MemoryBlock>> blocks;
    for (MemoryBlock* m = memory_blocks; m; m = m->next)
        blocks.push_back({m, *m});
    std::vector<std::pair<Phdr*, Phdr>> phdrs;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        phdrs.push_back({p, *p});
    // (the copies hold the links of the chains as they were: what the
    // layout added behind their ends is dropped with them)
    return [gv, blocks = std::move(blocks), phdrs = std::move(phdrs), head = memory_blocks, tail = memory_tail,
            aliases = region_aliases, dp = defplist, fp = firstpass_plist, kinds = own_kinds, ll = last_load]() {
        for (const auto& [m, copy] : blocks)
            *m = copy;
        memory_blocks = head;
        memory_tail = tail;
        for (const auto& [p, copy] : phdrs)
            *p = copy;
        gv->phdrlist = phdrs.empty() ? nullptr : phdrs.front().first;
        region_aliases = aliases;
        defplist = dp;
        firstpass_plist = fp;
        own_kinds = kinds;
        last_load = ll;
    };
}
