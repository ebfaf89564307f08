// Linker script reader and section placement. The first pass (while
// loading) reads the whole text: MEMORY, PHDRS, commands, symbols, and the
// output sections of SECTIONS; the second pass (while joining) reads the
// SECTIONS body again and places the input sections by its patterns into
// memory regions and segments.
#include "ldscript.h"

#include "../engine/linker.h"
#include "expr.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

namespace {

constexpr int64_t MAXADDR = 0x7fffffffffffffffLL;
constexpr int MAXPHDRS = 63;    // segment names in one trailer
constexpr int MAXPATTERNS = 63; // section patterns in one input section description

// Command flag bits.
constexpr uint32_t CMD_ARGS = 0x2000;    // followed by a parenthesised argument list
constexpr uint32_t CMD_STATEMENT = 0x4000; // ... and by the rest of a statement up to `;`

// Reading contexts (modes) passed to check_command.
constexpr uint32_t MODE_TOP = 0x0002;       // top level, and between output sections in the second pass
constexpr uint32_t MODE_SECTIONS = 0x8002;  // anywhere in SECTIONS during the first pass
constexpr uint32_t MODE_PLACING = 0x0003;   // contents, placement reading of the second pass
constexpr uint32_t MODE_ATTRIBUTES = 0x8000; // contents, attribute reading of the second pass
constexpr uint32_t MODE_INSIDE = 0x8000;

// ---------------------------------------------------------------- script state

const char* scriptbase;
const char* scriptname;
ObjectUnit* script_obj;
int preparse;
int level;
const char* new_ls_name;
LinkedSection* current_ls;

MemoryBlock* memory_blocks;
MemoryBlock* memory_tail;
MemoryBlock* defmem;   // "default"
MemoryBlock* atdefmem; // "lmadefault"
MemoryBlock* vdefmem;  // current default run region
MemoryBlock* ldefmem;  // current default load region

bool sections_read;
const char* secblkbase;
int secblkline;
bool secdef_started; // the second pass has entered the SECTIONS body
const char* secdefbase;
int secdefline;
Phdr** defplist;        // second pass: the list inherited by descriptions without `:`
Phdr** firstpass_plist; // first pass: the same
int trailer_line;       // line of the closing brace of the description read last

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

// /DISCARD/: the input sections it matches are left out of the output on
// purpose (no output section, no segment, no warning for them).
constexpr char DISCARD[] = "/DISCARD/";
constexpr int DISCARD_LEN = sizeof(DISCARD) - 1;
bool discarding; // the second pass reads the contents of /DISCARD/
std::unordered_set<Section*> discarded;
bool is_discarded(Section* sec) { return !discarded.empty() && discarded.count(sec); }

char* copy(const char* s) { return allocstring(s ? s : ""); }

MemoryBlock* dot_region()
{
    if (current_ls && current_ls->destmem)
        return current_ls->destmem;
    return vdefmem;
}

int64_t region_end(MemoryBlock* m) { return m->origin + m->length; }

const char* placing_name() { return current_ls ? current_ls->name : "default"; }

[[noreturn]] void region_exceeded(MemoryBlock* m, int64_t address)
{
    error(63, m->name, placing_name(), static_cast<unsigned long long>(address));
    ierror("change_address(): fatal error 63 returned");
}

} // namespace

// ---------------------------------------------------------------- memory regions

MemoryBlock* script_default_region() { return defmem; }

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
    return nullptr;
}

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

static void update_address64(MemoryBlock* vblock, MemoryBlock* lblock, uint64_t n)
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

// ---------------------------------------------------------------- segments

Phdr* add_phdr(GlobalVars* gv, const char* name, uint32_t type, uint16_t flags, int64_t lma, MemoryBlock* destmem,
               MemoryBlock* loadmem)
{
    if (type != PT_PHDR && !(flags & PHDR_PHDRS) != !(flags & PHDR_FILEHDR)) {
        serror(77, name);
        return nullptr;
    }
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

uint32_t guess_special_segment(const char* sectionname, const char** segmentname)
{
    static const struct {
        const char* prefix;
        const char* segment;
        uint32_t type;
    } specials[] = {
        {".interp", " interp", PT_INTERP},
        {".dynamic", " dynamic", PT_DYNAMIC},
        {".note", " note", PT_NOTE},
    };
    for (const auto& s : specials)
        if (!strncmp(sectionname, s.prefix, strlen(s.prefix))) {
            *segmentname = s.segment;
            return s.type;
        }
    *segmentname = nullptr;
    return PT_NULL;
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

// ---------------------------------------------------------------- symbols

static Symbol* find_script_symbol(const char* name)
{
    if (!script_obj)
        return nullptr;
    for (Symbol* s = script_obj->objsyms[elf_hash(name) & (OBJSYMHTABSIZE - 1)]; s; s = s->obj_chain)
        if (!strcmp(s->name, name))
            return s;
    return nullptr;
}

static void scriptsymbol(GlobalVars* gv, const char* name, int64_t value, uint8_t flags)
{
    Symbol** chain = &script_obj->objsyms[elf_hash(name) & (OBJSYMHTABSIZE - 1)];
    for (Symbol* s = *chain; s; s = s->obj_chain)
        if (!strcmp(s->name, name)) {
            serror(109, name);
            return;
        }
    Symbol* sym = newrec<Symbol>();
    sym->name = copy(name);
    sym->value = value;
    sym->type = SYM_ABS;
    sym->bind = SYMB_GLOBAL;
    sym->flags = flags | (check_protection(gv, name) ? SYMF_PROTECTED : 0);
    if (!addglobsym(gv, sym))
        return;
    while (*chain)
        chain = &(*chain)->obj_chain;
    *chain = sym;
    addtail(&gv->scriptsymbols, &sym->n);
}

// Carries out `name = expression;` after the `=`; flag is 8 for PROVIDE.
static void symbol_assignment(GlobalVars* gv, const char* name, uint8_t flag)
{
    if (!strcmp(name, ".")) {
        if (level == 0) {
            serror(101);
        } else if (!preparse) {
            if (flag) {
                serror(108);
            } else {
                MemoryBlock* m = dot_region();
                int64_t v = m->current;
                parse_expr_mode(EXPR_VALUE, m->current, &v);
                change_address(m, v);
            }
        }
        skip_expr(flag);
        return;
    }

    if (level == 0) {
        int64_t v = 0;
        if (parse_expr_mode(EXPR_ABSOLUTE, 0, &v))
            scriptsymbol(gv, name, v, flag);
        else
            serror(110);
    } else if (preparse) {
        scriptsymbol(gv, name, 0, flag);
    } else {
        Symbol* sym = find_script_symbol(name);
        if (!sym) {
            // Only a script already found broken reads differently the
            // second time; the statement is passed over.
            if (!gv->errors_seen)
                ierror("%s%s disappeared", "symbol_assignment(): ", name);
            skip_expr(flag);
            return;
        }
        MemoryBlock* m = dot_region();
        int64_t v = 0;
        int isabs = parse_expr_mode(EXPR_VALUE, m->current, &v);
        Section* anchor = nullptr;
        if (!isabs && level != 1 && !discarding) {
            if (!current_ls)
                ierror("%sNo current LinkedSection set, while defining %s", "symbol_assignment(): ", name);
            if (!current_ls->sections.empty()) {
                Section* first = reinterpret_cast<Section*>(current_ls->sections.first());
                if (first->obj == script_obj)
                    anchor = first;
            }
        }
        if (anchor) {
            // Relative to the output section; placed with its anchor.
            if (sym->type != SYM_RELOC)
                remnode(&sym->n);
            sym->type = SYM_RELOC;
            sym->relsect = anchor;
            sym->value = v - static_cast<int64_t>(current_ls->base);
            current_ls->flags |= SF_ALLOC;
        } else {
            // Absolute; also a relocatable value in a description that has
            // no input section description and so nothing to be relative to.
            if (sym->type == SYM_RELOC) {
                addtail(&gv->scriptsymbols, &sym->n);
                sym->relsect = nullptr;
            }
            sym->type = SYM_ABS;
            sym->value = v;
        }
    }
    skip_expr(flag);
}

// ---------------------------------------------------------------- commands

static void sc_assert(GlobalVars*)
{
    if (!startofblock('('))
        return;
    int64_t v = 1;
    if (preparse) {
        parse_expr_mode(EXPR_PARSEONLY, 0, &v);
    } else {
        MemoryBlock* m = dot_region();
        parse_expr_mode(EXPR_VALUE, m->current, &v);
    }
    char msg[MAXWORD + 1] = "";
    if (getchr() == ',') {
        if (const char* q = getquoted())
            strcpy(msg, q);
    } else {
        back(1);
    }
    endofblock('(', ')');
    if (v == 0)
        serror(73, msg);
}

// The tables are made before the second pass; reading the keyword again
// there changes nothing.
static void ctors(GlobalVars* gv, uint8_t type)
{
    if (preparse)
        set_ctors_type(gv, type, scriptname, getlineno(), new_ls_name);
}
static void sc_ctors_gnu(GlobalVars* gv) { ctors(gv, CCDT_GNU); }
static void sc_ctors_tosk(GlobalVars* gv) { ctors(gv, CCDT_VBCC); }
static void sc_ctors_tosk_elf(GlobalVars* gv) { ctors(gv, CCDT_VBCC_ELF); }

static void sc_entry(GlobalVars* gv)
{
    if (!startofblock('('))
        return;
    if (const char* w = getarg(WM_ENTRY)) {
        if (!gv->entry_name)
            gv->entry_name = copy(w);
    } else {
        serror(78);
    }
    endofblock('(', ')');
}

static void sc_extern(GlobalVars* gv)
{
    if (!startofblock('('))
        return;
    for (;;) {
        const char* w = getarg(WM_NAME);
        if (!w) {
            // Nothing here can start a name: give up on the rest of the list.
            serror(78);
            skipblock(1, '(', ')');
            return;
        }
        add_symnames(&gv->undef_syms, copy(w));
        int c = getchr();
        if (!c)
            break;
        back(1);
        if (c == ')')
            break;
    }
    endofblock('(', ')');
}

static void sc_fill(GlobalVars* gv)
{
    if (!startofblock('('))
        return;
    int64_t v = 0;
    int isabs = preparse ? parse_expr_mode(EXPR_ABSOLUTE, 0, &v) : parse_expr_mode(EXPR_VALUE, 0, &v);
    if (isabs)
        gv->filldata = static_cast<uint16_t>(v);
    else
        serror(67);
    endofblock('(', ')');
}

static void sc_input(GlobalVars* gv)
{
    if (!startofblock('('))
        return;
    for (;;) {
        const char* name = getfilename();
        if (!name)
            break;
        InputEntry* e = newrec<InputEntry>();
        if (strlen(name) >= 3 && name[0] == '-' && name[1] == 'l') {
            e->is_lib = 1;
            e->name = copy(skipblanks(name + 2));
            e->dynamic = gv->dynamic;
        } else {
            e->name = copy(name);
        }
        addtail(&gv->inputlist, &e->n);
        int c = getchr();
        if (c == ',')
            continue;
        back(1);
        if (c == ')' || c == 0)
            break;
    }
    endofblock('(', ')');
}

static void sc_provide(GlobalVars* gv)
{
    if (!startofblock('('))
        return;
    const char* w = getarg(WM_NAME);
    if (!w) {
        serror(78);
        return;
    }
    char* name = copy(w);
    if (getchr() != '=') {
        serror(66, '=');
        back(1);
        return;
    }
    symbol_assignment(gv, name, SYMF_PROVIDED);
}

static void sc_searchdir(GlobalVars* gv)
{
    if (!startofblock('('))
        return;
    if (const char* path = getfilename()) {
        LibPath* lp = newrec<LibPath>();
        lp->path = copy(path);
        addtail(&gv->libpath, &lp->n);
    } else {
        serror(78);
    }
    endofblock('(', ')');
}

namespace {
struct Command {
    const char* name;
    uint32_t flags;
    void (*handler)(GlobalVars*);
};
constexpr Command ldCommands[] = {
    {"ASSERT", 0x2002, sc_assert},
    {"CONSTRUCTORS", 0x0002, sc_ctors_gnu},
    {"ENTRY", 0x2002, sc_entry},
    {"EXTERN", 0x2002, sc_extern},
    {"FILL", 0x2002, sc_fill},
    {"INPUT", 0x2002, sc_input},
    {"GROUP", 0x2002, sc_input},
    {"OUTPUT_ARCH", 0x2002, nullptr},
    {"OUTPUT_FORMAT", 0x2002, nullptr},
    {"PROVIDE", 0x6002, sc_provide},
    {"SEARCH_DIR", 0x2002, sc_searchdir},
    {"TOSK_CONSTRUCTORS", 0x0002, sc_ctors_tosk},
    {"TOSK_CONSTRUCTORS_ELF", 0x0002, sc_ctors_tosk_elf},
};
} // namespace

// Runs the command `word` in the reading context `mode`; 0 when it is none.
static int check_command(GlobalVars* gv, const char* word, uint32_t mode)
{
    for (const Command& c : ldCommands) {
        if (strcmp(c.name, word))
            continue;
        if (c.flags & mode) {
            if (c.handler) {
                c.handler(gv);
            } else {
                serror(69, c.name);
                if (c.flags & CMD_ARGS)
                    skipblock(0, '(', ')');
            }
        } else {
            if (!(mode & MODE_INSIDE))
                serror(107, c.name);
            if (c.flags & CMD_ARGS)
                skipblock(0, '(', ')');
            if (c.flags & CMD_STATEMENT)
                skip_expr(0);
        }
        return 1;
    }
    return 0;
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

static void memory_block(GlobalVars* gv)
{
    if (!startofblock('{'))
        return;
    for (;;) {
        const char* w = getarg(WM_NAME);
        if (!w) {
            endofblock('{', '}');
            return;
        }
        char* name = copy(w);
        int c = getchr();
        if (c == '(') {
            skipblock(1, '(', ')'); // attributes have no effect
            c = getchr();
        }
        if (c != ':') {
            serror(66, ':');
            back(1);
            continue;
        }
        int64_t origin = readmemparam(gv, "ORIGIN");
        if (getchr() != ',') {
            serror(66, ',');
            back(1);
            continue;
        }
        int64_t length = readmemparam(gv, "LENGTH");
        add_memblock(name, origin, length);
    }
}

static void phdrs_block(GlobalVars* gv)
{
    if (!startofblock('{'))
        return;
    for (;;) {
        const char* w = getarg(WM_NAME);
        if (!w) {
            endofblock('{', '}');
            break;
        }
        char* name = copy(w);
        const char* tw = getarg(WM_NAME);
        if (!tw) {
            serror(78);
            skipblock(1, 0, ';');
            continue;
        }
        if (strncmp(tw, "PT_", 3)) {
            serror(99, tw);
            skipblock(1, 0, ';');
            continue;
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
                flags |= 0x0080;
            } else if (!strcmp(opt, "FLAGS")) {
                flags |= static_cast<uint16_t>(term_absexp() & 7);
                flags |= 0x0040;
            } else {
                serror(65, opt);
            }
        }
        int c = getchr();
        if (c != ';') {
            serror(66, ';');
            if (c == '}')
                return; // the block ends here, without this entry
        }
        add_phdr(gv, name, type, flags, lma, nullptr, nullptr);
    }
    // A segment that holds the program headers needs a PT_PHDR entry.
    if (!gv->phdrlist)
        return;
    bool have_phdr = false, want_phdr = false;
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        have_phdr |= p->type == PT_PHDR;
        want_phdr |= (p->flags & PHDR_PHDRS) != 0;
    }
    if (!have_phdr && want_phdr)
        add_phdr(gv, " headers", PT_PHDR, PHDR_PHDRS, -1, defmem, defmem);
}

// ---------------------------------------------------------------- output section descriptions

namespace {
constexpr int SD_VALID = 1;
constexpr int SD_ADDRESS = 2;
constexpr int SD_AT = 4;

// True when the read position holds the output section name /DISCARD/ (a
// word no mask reads); it is then consumed.
bool take_discard()
{
    skip();
    const char* p = gettxtptr();
    if (strncmp(p, DISCARD, DISCARD_LEN) ||
        (validchars[static_cast<unsigned char>(p[DISCARD_LEN])] & (VC_ALPHA | VC_DIGIT | VC_DASH)))
        return false;
    lex_setpos(p + DISCARD_LEN, getlineno());
    return true;
}

// True when c can begin an address expression (a `(` begins the type).
bool starts_expression(int c)
{
    return (c >= '0' && c <= '9') || (validchars[c] & VC_ALPHA) || c == '-' || c == '~' || c == '!' || c == '+';
}
} // namespace

// Reads an output section header from behind its name up to and including
// the `{`. Returns 0 when it is invalid, else SD_VALID plus SD_ADDRESS and
// SD_AT for what was given.
static int startofsecdef(int64_t* address, char* typebuf, int64_t* lma)
{
    ExprMode mode = current_ls ? EXPR_VALUE : EXPR_PARSEONLY;
    int64_t dot = current_ls && current_ls->destmem ? current_ls->destmem->current : 0;
    int result = SD_VALID;
    typebuf[0] = 0;

    skip();
    int c = static_cast<unsigned char>(*gettxtptr());
    if (c != '(' && c != ':' && starts_expression(c)) {
        parse_expr_mode(mode, dot, address);
        result |= SD_ADDRESS;
    }
    c = getchr();
    if (c == '(') {
        const char* w = getarg(WM_NAME);
        if (!w) {
            serror(66, ':');
            return 0;
        }
        snprintf(typebuf, MAXWORD + 1, "%s", w);
        if (getchr() != ')') {
            serror(66, ')');
            back(1);
            return 0;
        }
        c = getchr();
    }
    if (c != ':') {
        serror(66, ':');
        back(1);
        return 0;
    }
    while (const char* w = getarg(WM_NAME)) {
        if (strcmp(w, "AT")) {
            serror(65, w);
            continue;
        }
        if (getchr() != '(') {
            serror(66, '(');
            back(1);
            return 0;
        }
        parse_expr_mode(mode, dot, lma);
        result |= SD_AT;
        if (getchr() != ')') {
            serror(66, ')');
            back(1);
            return 0;
        }
    }
    if (!startofblock('{'))
        return 0;
    return result;
}

// Reads the `}` and the trailer of an output section description. With ls
// the regions are assigned to it. Returns the null-terminated list of
// segments named with `:`, or null after an error in the trailer.
static Phdr** endofsecdef(GlobalVars* gv, LinkedSection* ls)
{
    skip();
    trailer_line = getlineno();
    endofblock('{', '}');
    Phdr** list = static_cast<Phdr**>(alloczero(sizeof(Phdr*) * (MAXPHDRS + 1)));
    int n = 0;
    bool bad = false;
    for (;;) {
        skip();
        const char* here = gettxtptr();
        int hereline = getlineno();
        int c = getchr();
        bool load_region = false;
        if (c == '=') {
            int64_t v = 0;
            parse_expr_mode(EXPR_ABSOLUTE, 0, &v);
            gv->filldata = static_cast<uint16_t>(v);
            continue;
        }
        if (c == ':') {
            const char* w = getarg(WM_NAME);
            if (!w) {
                serror(78);
            } else if (Phdr* p = find_phdr(gv->phdrlist, w, nullptr, nullptr)) {
                if (n == MAXPHDRS)
                    ierror("%sphdrcnt overrun", "endofsecdef(): ");
                list[n++] = p;
            } else {
                serror(111, w);
                bad = true;
            }
            continue;
        }
        if (c == 'A') {
            if (*gettxtptr() != 'T') {
                lex_setpos(here, hereline);
                break;
            }
            getchr();
            if (getchr() != '>') {
                serror(66, '>');
                back(1);
            }
            load_region = true;
        } else if (c == '@') {
            load_region = true;
        } else if (c != '>') {
            back(1);
            break;
        }
        const char* w = getarg(WM_NAME);
        if (!w) {
            serror(78);
            bad = true;
            continue;
        }
        MemoryBlock* m = find_memblock(w);
        if (!m) {
            serror(70, w);
            bad = true;
            continue;
        }
        if (!ls)
            continue;
        if (load_region) {
            ls->loadmem = m;
            ldefmem = m;
        } else {
            ls->destmem = m;
            vdefmem = m;
            if (!ls->loadmem) {
                ls->loadmem = m;
                ldefmem = m;
            }
        }
    }
    return bad ? nullptr : list;
}

// ---------------------------------------------------------------- input section descriptions

namespace {
bool is_word(const char* w, const char* keyword) { return w && !strcmp(w, keyword); }

// True when the next non-blank character is c; it is then consumed.
bool take_char(int c)
{
    if (getchr() == c)
        return true;
    back(1);
    return false;
}
} // namespace

// Reads an input section description after `word` and its `(`: a file
// pattern and its section patterns, perhaps inside KEEP and SORT. Accepted:
//   file(sections)   KEEP(file(sections))
//   SORT(file)(sections)   SORT(file(sections))   and both inside KEEP,
// and SORT(patterns) among the section patterns. SORT only sets flags; the
// patterns inside it match as they do without it. On failure the rest of
// the description is passed over and nothing is allocated.
static int parse_pattern(uint8_t* flags, const char* word, char** filepattern, char*** sectionpatterns)
{
    *flags &= ~0x07;
    *filepattern = nullptr;
    *sectionpatterns = nullptr;
    int depth = 1;   // parentheses of this description opened so far
    int closers = 0; // of those, the ones still to be closed behind the section list
    char file[MAXWORD + 1];
    snprintf(file, sizeof(file), "%s", word);

    auto fail = [&](int open) {
        if (open > 0)
            skipblock(open, '(', ')');
        return 0;
    };

    if (!strcmp(file, "KEEP")) {
        *flags |= 0x01;
        const char* w = getarg(WM_CONTENTS);
        if (!w) {
            serror(78);
            return fail(depth);
        }
        snprintf(file, sizeof(file), "%s", w);
        if (!take_char('(')) {
            serror(66, '(');
            return fail(depth);
        }
        depth++;
        closers++;
    }
    if (!strcmp(file, "SORT")) {
        *flags |= 0x02;
        const char* w = getarg(WM_CONTENTS);
        if (!w) {
            serror(78);
            return fail(depth);
        }
        snprintf(file, sizeof(file), "%s", w);
        int c = getchr();
        if (c == '(') {
            depth++; // SORT(file(sections))
            closers++;
        } else if (c == ')') {
            if (!take_char('(')) { // SORT(file)(sections)
                serror(66, '(');
                return fail(depth - 1);
            }
        } else {
            serror(66, '(');
            back(1);
            return fail(depth);
        }
    }

    char* pats[MAXPATTERNS + 1];
    int n = 0;
    auto add = [&](const char* w) {
        if (n == MAXPATTERNS)
            ierror("parse_pattern(): pattern buffer overrun");
        pats[n++] = copy(w);
    };
    while (const char* w = getarg(WM_CONTENTS)) {
        if (is_word(w, "SORT") && *skipblanks(gettxtptr()) == '(') {
            take_char('(');
            *flags |= 0x04;
            while (const char* s = getarg(WM_CONTENTS))
                add(s);
            if (!endofblock('(', ')')) // closes SORT's parenthesis when it fails
                return fail(depth);
            continue;
        }
        add(w);
    }
    if (!endofblock('(', ')'))
        return fail(depth - 1);
    for (int i = 0; i < closers; i++)
        if (!endofblock('(', ')'))
            return fail(depth - 2 - i);

    char** list = static_cast<char**>(alloc(sizeof(char*) * (n + 1)));
    for (int i = 0; i < n; i++)
        list[i] = pats[i];
    list[n] = nullptr;
    *filepattern = copy(file);
    *sectionpatterns = list;
    return 1;
}

void free_patterns(char*, char**)
{
    // Patterns live in the arena like every other record of the link.
}

// The name of an anchor section: the first section pattern without its
// wildcards (`?` becomes `_`, `*` goes).
static const char* anchor_name(char** patterns)
{
    const char* p = patterns && patterns[0] ? patterns[0] : "";
    char buf[MAXWORD + 1];
    int n = 0;
    for (; *p && n < MAXWORD; p++)
        if (*p == '?')
            buf[n++] = '_';
        else if (*p != '*')
            buf[n++] = *p;
    buf[n] = 0;
    return copy(buf);
}

// ---------------------------------------------------------------- SECTIONS, first pass

// Marks the segments an output section described in the first pass uses.
static void predefine_segments(GlobalVars* gv, LinkedSection* ls, Phdr** trailer)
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
    if (ls->destmem == defmem && ls->loadmem == defmem) {
        use_segment(gv, " text", PT_LOAD, defmem, defmem);
        use_segment(gv, " data", PT_LOAD, defmem, defmem);
    } else {
        use_segment(gv, " load", PT_LOAD, ls->destmem, ls->loadmem);
    }
    const char* special;
    if (uint32_t type = guess_special_segment(ls->name, &special))
        use_segment(gv, special, type, ls->destmem, ls->loadmem);
}

// The next word of an output section's contents, past empty statements;
// null at the `}` or whatever else ends the contents (not consumed).
static char* next_content_word()
{
    for (;;) {
        if (const char* w = getarg(WM_CONTENTS))
            return copy(w);
        if (getchr() != ';') {
            back(1);
            return nullptr;
        }
    }
}

// The contents of an output section description in the first pass, from
// behind its `{` to the `}` (not consumed). The first input section
// description names the anchor section of ls; /DISCARD/ (ls null) has none.
static void predefine_contents(GlobalVars* gv, LinkedSection* ls)
{
    level = 2;
    new_ls_name = ls ? ls->name : nullptr;
    while (char* word = next_content_word()) {
        if (check_command(gv, word, MODE_SECTIONS))
            continue;
        int c = getchr();
        if (c == '=') {
            symbol_assignment(gv, word, 0);
            continue;
        }
        if (c == '(') {
            // The second pass reads the description; here it is only
            // read to name the anchor section.
            char* fp;
            char** sp;
            lex_mute(1);
            int ok = parse_pattern(&gv->pattern_flags, word, &fp, &sp);
            lex_mute(-1);
            if (ok && ls && ls->sections.empty()) {
                Section* anchor = create_section(script_obj, anchor_name(sp), nullptr, 0);
                anchor->lnksec = ls;
                addtail(&ls->sections, &anchor->n);
            }
            continue;
        }
        back(1);
        serror(65, word);
    }
    level = 1;
    new_ls_name = nullptr;
}

// /DISCARD/ in the first pass: read like any description, but it makes no
// output section, and the regions and segments of its trailer are only
// checked (they neither change the defaults nor are inherited).
static void predefine_discard(GlobalVars* gv)
{
    int64_t address = 0, lma = 0;
    char typebuf[MAXWORD + 1];
    if (!startofsecdef(&address, typebuf, &lma)) {
        serror(65, DISCARD);
        return;
    }
    predefine_contents(gv, nullptr);
    endofsecdef(gv, nullptr);
}

static void predefine_sections(GlobalVars* gv)
{
    if (!startofblock('{'))
        return;
    skip();
    secblkbase = gettxtptr();
    secblkline = getlineno();
    sections_read = true;

    for (;;) {
        const char* w = getarg(WM_NAME);
        if (!w) {
            if (take_discard()) {
                predefine_discard(gv);
                continue;
            }
            if (getchr() == ';')
                continue;
            back(1);
            endofblock('{', '}');
            return;
        }
        char* name = copy(w);
        if (check_command(gv, name, MODE_SECTIONS))
            continue;
        if (getchr() == '=') {
            symbol_assignment(gv, name, 0);
            continue;
        }
        back(1);

        int64_t address = 0, lma = 0;
        char typebuf[MAXWORD + 1];
        int r = startofsecdef(&address, typebuf, &lma);
        if (!r) {
            serror(65, name);
            continue;
        }
        LinkedSection* ls = create_lnksect(gv, name, 0, 0, 0, 0);
        if (!strcmp(typebuf, "NOLOAD"))
            ls->ld_flags |= LSF_NOLOAD;
        if (r & SD_AT)
            ls->loadmem = atdefmem;

        predefine_contents(gv, ls);
        Phdr** trailer = endofsecdef(gv, ls);
        if (!ls->destmem)
            ls->destmem = vdefmem;
        if (!ls->loadmem)
            ls->loadmem = ldefmem;
        if (trailer)
            predefine_segments(gv, ls, trailer);
    }
}

// ---------------------------------------------------------------- first pass

void init_ld_script(GlobalVars* gv)
{
    const char* text = nullptr;
    if (!gv->dest_object)
        text = gv->ldscript_text ? gv->ldscript_text : dest_fmt(gv)->exeldscript;
    else if (gv->dest_sharedobj)
        text = gv->ldscript_text ? gv->ldscript_text : dest_fmt(gv)->soldscript;
    if (!text)
        return;

    scriptbase = text;
    preparse = 1;
    current_ls = nullptr;
    level = 0;
    new_ls_name = nullptr;
    memory_blocks = memory_tail = nullptr;
    sections_read = false;
    secblkbase = nullptr;
    secdef_started = false;
    secdefbase = nullptr;
    defplist = firstpass_plist = nullptr;
    discarding = false;
    discarded.clear();
    own_kinds.clear();
    last_load = nullptr;

    scriptname = gv->ldscript_name ? gv->ldscript_name : "built-in script";
    defmem = vdefmem = ldefmem = add_memblock("default", 0, MAXADDR);
    atdefmem = add_memblock("lmadefault", 0, MAXADDR);
    init_parser(gv, scriptname, text, 1);
    change_address(defmem, gv->text_base);

    char objname[256];
    snprintf(objname, sizeof(objname), "Linker Script <%s>", scriptname);
    script_obj = art_objunit(gv, copy(objname), nullptr, 0);
    script_obj->flags |= OUF_LINKED | OUF_SCRIPT;
    addhead(&gv->selobjects, &script_obj->n);

    for (;;) {
        const char* w = getarg(WM_NAME);
        if (!w) {
            int c = getchr();
            if (c == ';')
                continue;
            if (c == 0)
                break;
            back(1);
            serror(78);
            break;
        }
        char* word = copy(w);
        if (!strcmp(word, "MEMORY") || !strcmp(word, "PHDRS")) {
            gv->use_ldscript = 1;
            if (sections_read) {
                serror(100, word);
                skipblock(0, '{', '}');
            } else if (word[0] == 'M') {
                memory_block(gv);
            } else {
                phdrs_block(gv);
            }
        } else if (!strcmp(word, "SECTIONS")) {
            gv->use_ldscript = 1;
            if (sections_read)
                serror(74);
            if (!gv->phdrlist) {
                add_phdr(gv, " text", PT_LOAD, 0x45, -1, defmem, defmem);
                add_phdr(gv, " data", PT_LOAD, 0x46, -1, defmem, defmem);
            }
            level = 1;
            predefine_sections(gv);
            level = 0;
        } else if (check_command(gv, word, MODE_TOP)) {
            // carried out
        } else if (getchr() == '=') {
            symbol_assignment(gv, word, 0);
        } else {
            serror(65, word);
            back(1);
        }
    }
    preparse = 0;
}

int is_ld_script(ObjectUnit* obj) { return obj && obj->objname && !strncmp(obj->objname, "Linker Script ", 14); }

// ---------------------------------------------------------------- second pass

void init_secdef_parse(GlobalVars* gv)
{
    preparse = 0;
    level = 1;
    current_ls = nullptr;
    secdef_started = sections_read;
    if (sections_read)
        init_parser(gv, scriptname, secblkbase, secblkline);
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

// The sections of the selected modules that an input section description
// takes, in module order: not yet placed, not from a shared object, file
// and section name matching, and of section type `type` unless it is -1.
template <class F> static void each_matching(GlobalVars* gv, const char* fp, char** sp, int type, F take)
{
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (shared_module(obj) || !pattern_match(fp, module_filename(obj)))
            continue;
        for (Section* sec : each<Section>(obj->sections))
            if ((type < 0 || sec->type == type) && !sec->lnksec && !is_discarded(sec) &&
                patternlist_match(sp, sec->name))
                take(obj, sec);
    }
}

// /DISCARD/ in the second pass: its contents are read once; commands and
// assignments are carried out as in any description (a relocatable value
// has no section here and becomes absolute), and every section an input
// section description matches is left out of the output.
static void discard_description(GlobalVars* gv)
{
    int64_t address = 0, lma = 0;
    char typebuf[MAXWORD + 1];
    if (!startofsecdef(&address, typebuf, &lma))
        return;
    level = 2;
    discarding = true;
    while (char* word = next_content_word()) {
        if (check_command(gv, word, MODE_PLACING))
            continue;
        int c = getchr();
        if (c == '=') {
            symbol_assignment(gv, word, 0);
            continue;
        }
        if (c == '(') {
            char* fp;
            char** sp;
            if (parse_pattern(&gv->pattern_flags, word, &fp, &sp)) {
                each_matching(gv, fp, sp, -1, [](ObjectUnit*, Section* sec) { discarded.insert(sec); });
                free_patterns(fp, sp);
            }
            continue;
        }
        back(1);
        serror(65, word);
    }
    discarding = false;
    level = 1;
    endofsecdef(gv, nullptr);
}

LinkedSection* next_secdef(GlobalVars* gv)
{
    if (!secdef_started)
        return nullptr;
    level = 1;
    current_ls = nullptr;
    for (;;) {
        const char* w = getarg(WM_NAME);
        if (!w) {
            if (take_discard()) {
                discard_description(gv);
                continue;
            }
            if (getchr() == ';')
                continue;
            back(1);
            secdef_started = false;
            return nullptr;
        }
        char* name = copy(w);
        if (check_command(gv, name, MODE_TOP))
            continue;
        if (getchr() == '=') {
            symbol_assignment(gv, name, 0);
            continue;
        }
        back(1);
        LinkedSection* ls = first_lnksec(gv, name);
        current_ls = ls;
        int64_t address = 0, lma = 0;
        char typebuf[MAXWORD + 1];
        int r = startofsecdef(&address, typebuf, &lma);
        if (!r) {
            current_ls = nullptr;
            continue;
        }
        if (!ls) {
            // Only a script that the first pass already found broken can
            // read differently the second time.
            if (gv->errors_seen) {
                secdef_started = false;
                return nullptr;
            }
            ierror("next_secdef(): No Section for %s defined", name);
        }
        if (r & SD_ADDRESS)
            change_address(ls->destmem, address);
        if (r & SD_AT) {
            if (ls->loadmem == ls->destmem)
                ls->loadmem = add_memblock("lma", 0, MAXADDR);
            change_address(ls->loadmem, lma);
        }
        secdefbase = nullptr;
        return ls;
    }
}

int test_pattern(GlobalVars* gv, char** filepattern, char*** sectionpatterns)
{
    if (!secdefbase) {
        secdefbase = gettxtptr();
        secdefline = getlineno();
    }
    level = 2;
    while (char* word = next_content_word()) {
        if (check_command(gv, word, MODE_ATTRIBUTES))
            continue;
        int c = getchr();
        if (c == '=') {
            skip_expr(0);
            continue;
        }
        if (c == '(') {
            if (parse_pattern(&gv->pattern_flags, word, filepattern, sectionpatterns))
                return 1;
            continue;
        }
        back(1);
        serror(65, word);
    }
    level = 1;
    return 0;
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
// would leave a whole page empty inside the segment goes into another one.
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
    return page_of(p->mem_end + static_cast<int64_t>(page) - 1) >= page_of(from + static_cast<int64_t>(page) - 1);
}

static Phdr* own_start_another(GlobalVars* gv, OwnKind* k)
{
    char name[MAXWORD + 16];
    snprintf(name, sizeof name, "%s%d", k->name, ++k->count);
    const Phdr* old = k->current;
    Phdr* p = add_phdr(gv, name, old->type, old->flags & 0x0047, -1, k->destmem, k->loadmem);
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
// load addresses (so the segment stays one piece in both).
static Phdr* own_open_on_page(GlobalVars* gv, const LinkedSection* ls)
{
    Phdr* q = last_load;
    const TargetFormat* tf = dest_fmt(gv);
    uint32_t page = tf->page_size;
    if (!q || q->name[0] != ' ' || (q->flags & PHDR_CLOSED) || !(tf->flags & TFF_SEGMENTS) || page < 2)
        return nullptr;
    if (q->lma == -1 || q->start == -1 || q->mem_end <= q->lma || q->mem_end > ls->copybase)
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
    if (own_takes(gv, k, ls))
        return k->current;
    return own_start_another(gv, k);
}

// Assigns the output section just placed to its segments.
static void assign_segments(GlobalVars* gv, LinkedSection* ls, Phdr** trailer)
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
        } else if (ls->destmem == defmem && ls->loadmem == defmem) {
            bool code = ls->type == ST_CODE || (ls->protection & 6) != SP_WRITE;
            OwnKind* k = own_kind(gv, code ? " text" : " data", PT_LOAD, defmem, defmem);
            Phdr* p = k->current;
            if (code && (p->flags & PHDR_CLOSED)) {
                // Code goes on in the data segment while that one is open.
                OwnKind* dk = own_kind(gv, " data", PT_LOAD, defmem, defmem);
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
        if (uint32_t type = guess_special_segment(ls->name, &special))
            deflist[n++] = own_segment(gv, special, type, ls);
        list = deflist;
    }
    if (!list || !(ls->flags & SF_ALLOC) || ls->type == ST_UNDEFINED)
        return;

    bool had_load = false;
    for (Phdr** pp = list; *pp; pp++) {
        Phdr* p = *pp;
        if (p->flags & PHDR_CLOSED) {
            serror_at(trailer_line, 75, p->name);
            move_phdr_to_end(gv, p);
            continue;
        }
        if (p->type == PT_LOAD && had_load) {
            serror_at(trailer_line, 80, ls->name);
            p->flags &= ~PHDR_USED;
            continue;
        }
        if (p->type == PT_LOAD) {
            had_load = true;
            last_load = p;
        }
        if (p->lma == -1)
            p->lma = p->file_end = ls->copybase;
        if (p->start == -1)
            p->start = ls->base;
        int64_t from = ls->copybase, to = from + ls->size;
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

int next_pattern(GlobalVars* gv, char** filepattern, char*** sectionpatterns)
{
    level = 2;
    if (secdefbase) {
        lex_setpos(secdefbase, secdefline);
        secdefbase = nullptr;
    }
    while (char* word = next_content_word()) {
        if (check_command(gv, word, MODE_PLACING))
            continue;
        int c = getchr();
        if (c == '=') {
            symbol_assignment(gv, word, 0);
            continue;
        }
        if (c == '(') {
            // Its messages were given by the attribute reading.
            lex_mute(1);
            int ok = parse_pattern(&gv->pattern_flags, word, filepattern, sectionpatterns);
            lex_mute(-1);
            if (ok)
                return 1;
            continue;
        }
        back(1);
    }
    level = 1;
    LinkedSection* ls = current_ls;
    Phdr** trailer = endofsecdef(gv, nullptr);
    if (ls) {
        assign_segments(gv, ls, trailer);
        vdefmem = ls->destmem;
        ldefmem = ls->loadmem;
    }
    current_ls = nullptr;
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
void merge_matching(GlobalVars* gv, LinkedSection* ls, const char* fp, char** sp, std::vector<Section*>& marked)
{
    each_matching(gv, fp, sp, -1, [&](ObjectUnit*, Section* sec) {
        int f = cmpsecflags(gv, ls, sec->flags);
        if ((f & 0xff) == 0xff)
            f = ls->flags ? ls->flags : sec->flags;
        merge_sec_attrs(ls, sec, static_cast<uint8_t>(f & 0xe0));
        sec->lnksec = ls;
        marked.push_back(sec);
    });
}

// Placement reading: the sections a description takes, by type and in
// module order, go to the run and load counters of the output section.
void place_matching(GlobalVars* gv, LinkedSection* ls, const char* fp, char** sp)
{
    MemoryBlock* vm = ls->destmem;
    MemoryBlock* lm = ls->loadmem;
    for (uint8_t type = ST_UNDEFINED; type <= ST_TMP; type++) {
        each_matching(gv, fp, sp, type, [&](ObjectUnit* obj, Section* sec) {
            align_address(vm, lm, sec->alignment);
            sec->lnksec = ls;
            sec->filldata = gv->filldata;
            sec->va = static_cast<uint32_t>(vm->current);
            sec->offset = sec->va - ls->base;
            update_address(vm, lm, sec->size);
            if (type == ST_BSS && is_common_name(gv, sec->name) && (!gv->dest_object || gv->alloc_common)) {
                unsigned long n = allocate_common(gv, sec, sec->va + sec->size);
                update_address64(vm, lm, n);
            }
            remnode(&sec->n);
            addtail(&ls->sections, &sec->n);
            if (obj != script_obj && (gv->pattern_flags & 0x01)) {
                ls->ld_flags |= LSF_PRESERVE;
                ls->flags |= SF_ALLOC;
            }
        });
    }
}

// Size and initialized size of an output section after a description.
void measure(LinkedSection* ls)
{
    ls->size = static_cast<uint32_t>(ls->destmem->current - ls->base);
    ls->filesize = 0;
    for (node* n = ls->sections.last(); n != &ls->sections.head; n = n->pred) {
        Section* s = reinterpret_cast<Section*>(n);
        if (!(s->flags & SF_UNINITIALIZED)) {
            ls->filesize = s->va + s->size - ls->base;
            break;
        }
    }
}

// Sections no description took.
void leftovers(GlobalVars* gv, LinkedSection* largest)
{
    std::unordered_set<Section*> dropped;
    for (ObjectUnit* obj : each<ObjectUnit>(gv->selobjects)) {
        if (shared_module(obj))
            continue;
        dropped.clear();
        for (Section* sec : each<Section>(obj->sections)) {
            if (sec->lnksec)
                continue;
            if (is_discarded(sec)) {
                dropped.insert(sec); // left out on purpose: no warning
            } else if (sec->size || (sec->name[0] && obj != script_obj)) {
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
            for (int b = 0; b < OBJSYMHTABSIZE; b++)
                for (Symbol* s = obj->objsyms[b]; s; s = s->obj_chain)
                    if (s->type == SYM_COMMON && dropped.count(s->relsect))
                        s->type = SYM_ABS;
    }
}

} // namespace

void linker_join_script(GlobalVars* gv)
{
    if (!scriptbase)
        return;
    init_secdef_parse(gv);
    LinkedSection* largest = nullptr;
    uint32_t largest_size = 0;
    std::vector<Section*> marked;
    char* fp;
    char** sp;

    while (LinkedSection* ls = next_secdef(gv)) {
        marked.clear();
        while (test_pattern(gv, &fp, &sp)) {
            merge_matching(gv, ls, fp, sp, marked);
            free_patterns(fp, sp);
        }
        align_address(ls->destmem, ls->loadmem, ls->alignment);
        ls->base = static_cast<uint32_t>(ls->destmem->current);
        ls->copybase = static_cast<uint32_t>(ls->loadmem->current);
        for (Section* s : marked)
            s->lnksec = nullptr;
        if (!ls->sections.empty()) {
            Section* anchor = reinterpret_cast<Section*>(ls->sections.first());
            anchor->lnksec = ls;
            anchor->va = ls->base;
            anchor->filldata = gv->filldata;
        }
        while (next_pattern(gv, &fp, &sp)) {
            place_matching(gv, ls, fp, sp);
            free_patterns(fp, sp);
            measure(ls);
            if (ls->size > largest_size || largest_size == 0) {
                largest = ls;
                largest_size = ls->size;
            }
        }
    }
    leftovers(gv, largest);
}
