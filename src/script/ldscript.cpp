// The linker script reader and its first pass (while loading): the whole
// text with MEMORY, PHDRS, the commands, symbols and the output sections of
// SECTIONS, and the readers of output section descriptions both passes use.
#include "internal.h"

#include "../engine/linker.h"

#include <cstdio>
#include <cstring>

ScriptState script;

namespace {

constexpr int MAXPHDRS = 63;    // segment names in one trailer
constexpr int MAXPATTERNS = 63; // section patterns in one input section description

const char* new_ls_name; // the output section whose contents the first pass reads

// /DISCARD/: the input sections it matches are left out of the output on
// purpose (no output section, no segment, no warning for them).
constexpr char DISCARD[] = "/DISCARD/";
constexpr int DISCARD_LEN = sizeof(DISCARD) - 1;

// The region whose counter `.` is.
MemoryBlock* dot_region()
{
    if (script.current_ls && script.current_ls->destmem)
        return script.current_ls->destmem;
    return script.vdefmem;
}

} // namespace

// ---------------------------------------------------------------- symbols

static Symbol* find_script_symbol(const char* name)
{
    return script.obj ? findlocsymbol(nullptr, script.obj, name) : nullptr;
}

static void scriptsymbol(GlobalVars* gv, const char* name, int64_t value, uint8_t flags)
{
    if (findlocsymbol(gv, script.obj, name)) {
        serror(109, name);
        return;
    }
    Symbol* sym = newrec<Symbol>();
    sym->name = copy(name);
    sym->value = value;
    sym->type = SYM_ABS;
    sym->bind = SYMB_GLOBAL;
    sym->flags = flags | (check_protection(gv, name) ? SYMF_PROTECTED : 0);
    // A PROVIDE of a name defined already stays the script's own record,
    // evaluated but never part of the output.
    if (!addglobsym(gv, sym) && !(flags & SYMF_PROVIDED))
        return;
    add_objsymbol(script.obj, sym);
    addtail(&gv->scriptsymbols, &sym->n);
}

// Carries out `name = expression;` after the `=`; flag is SYMF_PROVIDED for PROVIDE.
void symbol_assignment(GlobalVars* gv, const char* name, uint8_t flag)
{
    if (!strcmp(name, ".")) {
        if (script.level == 0) {
            serror(101);
        } else if (!script.preparse) {
            if (flag) {
                serror(108);
            } else {
                MemoryBlock* m = dot_region();
                int64_t v = m->current;
                parse_expr_mode(EXPR_VALUE, m->current, &v);
                // Inside an output section `.` only grows: going back would
                // lay the next contents over what is placed already.
                if (script.level == 2 && script.current_ls && v < m->current)
                    serror(169, script.current_ls->name, static_cast<unsigned long long>(m->current),
                           static_cast<unsigned long long>(v));
                else
                    change_address(m, v);
            }
        }
        skip_expr(flag);
        return;
    }

    if (script.level == 0) {
        int64_t v = 0;
        if (parse_expr_mode(EXPR_ABSOLUTE, 0, &v))
            scriptsymbol(gv, name, v, flag);
        else
            serror(110);
    } else if (script.preparse) {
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
        if (!isabs && script.level != 1 && !script.discarding) {
            if (!script.current_ls)
                ierror("%sNo current LinkedSection set, while defining %s", "symbol_assignment(): ", name);
            if (!script.current_ls->sections.empty()) {
                Section* first = reinterpret_cast<Section*>(script.current_ls->sections.first());
                if (first->obj == script.obj)
                    anchor = first;
            }
        }
        if (anchor) {
            // Relative to the output section; placed with its anchor.
            if (sym->type != SYM_RELOC)
                remnode(&sym->n);
            sym->type = SYM_RELOC;
            sym->relsect = anchor;
            sym->value = v - static_cast<int64_t>(script.current_ls->base);
            script.current_ls->flags |= SF_ALLOC;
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
    if (script.preparse) {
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
    if (script.preparse)
        set_ctors_type(gv, type, script.name, getlineno(), new_ls_name);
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
    int isabs = script.preparse ? parse_expr_mode(EXPR_ABSOLUTE, 0, &v) : parse_expr_mode(EXPR_VALUE, 0, &v);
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

// What follows a command's keyword: what is passed over with a command that
// is not carried out.
enum CommandFlag : uint8_t {
    CMD_KEYWORD = 0,      // nothing: the keyword alone
    CMD_ARGS = 0x01,      // a parenthesised argument list
    CMD_STATEMENT = 0x02, // behind the list, the rest of a statement up to `;`
};

struct Command {
    const char* name;
    uint8_t flags;                // CommandFlag bits
    void (*handler)(GlobalVars*); // null: known, but not supported (message 69)
};

constexpr Command ldCommands[] = {
    // keyword                what follows              carried out by
    {"ASSERT",                CMD_ARGS,                 sc_assert},
    {"CONSTRUCTORS",          CMD_KEYWORD,              sc_ctors_gnu},
    {"ENTRY",                 CMD_ARGS,                 sc_entry},
    {"EXTERN",                CMD_ARGS,                 sc_extern},
    {"FILL",                  CMD_ARGS,                 sc_fill},
    {"INPUT",                 CMD_ARGS,                 sc_input},
    {"GROUP",                 CMD_ARGS,                 sc_input},
    {"OUTPUT_ARCH",           CMD_ARGS,                 nullptr},
    {"OUTPUT_FORMAT",         CMD_ARGS,                 nullptr},
    {"PROVIDE",               CMD_ARGS | CMD_STATEMENT, sc_provide},
    {"SEARCH_DIR",            CMD_ARGS,                 sc_searchdir},
    {"TOSK_CONSTRUCTORS",     CMD_KEYWORD,              sc_ctors_tosk},
    {"TOSK_CONSTRUCTORS_ELF", CMD_KEYWORD,              sc_ctors_tosk_elf},
};

} // namespace

int check_command(GlobalVars* gv, const char* word, CommandUse use)
{
    for (const Command& c : ldCommands) {
        if (strcmp(c.name, word))
            continue;
        if (use == PASS_OVER_COMMANDS) {
            if (c.flags & CMD_ARGS)
                skipblock(0, '(', ')');
            if (c.flags & CMD_STATEMENT)
                skip_expr(0);
        } else if (c.handler) {
            c.handler(gv);
        } else {
            serror(69, c.name);
            if (c.flags & CMD_ARGS)
                skipblock(0, '(', ')');
        }
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- output section descriptions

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
static bool starts_expression(int c)
{
    return (c >= '0' && c <= '9') || (validchars[c] & VC_ALPHA) || c == '-' || c == '~' || c == '!' || c == '+';
}

// Reads an output section header from behind its name up to and including
// the `{`. Returns 0 when it is invalid, else SD_VALID plus SD_ADDRESS and
// SD_AT for what was given.
int startofsecdef(int64_t* address, char* typebuf, int64_t* lma)
{
    ExprMode mode = script.current_ls ? EXPR_VALUE : EXPR_PARSEONLY;
    int64_t dot = script.current_ls && script.current_ls->destmem ? script.current_ls->destmem->current : 0;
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
        script.load_address = mode == EXPR_VALUE;
        parse_expr_mode(mode, dot, lma);
        script.load_address = false;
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
Phdr** endofsecdef(GlobalVars* gv, LinkedSection* ls)
{
    skip();
    script.trailer_line = getlineno();
    endofblock('{', '}');
    Phdr** list = static_cast<Phdr**>(alloczero(sizeof(Phdr*) * (MAXPHDRS + 1)));
    int n = 0;
    bool bad = false;
    // The regions the description before this one went to.
    MemoryBlock* prev_run = script.vdefmem;
    MemoryBlock* prev_load = script.ldefmem;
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
            script.ldefmem = m;
        } else {
            ls->destmem = m;
            script.vdefmem = m;
            if (!ls->loadmem) {
                // Without AT or AT>, a section that stays in the run region of
                // the one before goes on in that one's load region.
                ls->loadmem = m == prev_run ? prev_load : m;
                script.ldefmem = ls->loadmem;
            } else if (ls->loadmem == script.atdefmem) {
                script.ldefmem = ls->loadmem;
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
int parse_pattern(uint8_t* flags, const char* word, char** filepattern, char*** sectionpatterns)
{
    *flags &= ~(PAT_KEEP | PAT_SORT_FILES | PAT_SORT_SECTIONS);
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
        *flags |= PAT_KEEP;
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
        *flags |= PAT_SORT_FILES;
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
            *flags |= PAT_SORT_SECTIONS;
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

// ---------------------------------------------------------------- the SECTIONS body

bool walk_sections(GlobalVars* gv, SectionsAction& act)
{
    for (;;) {
        const char* w = getarg(WM_NAME);
        if (!w) {
            if (take_discard()) {
                act.discard(gv);
                continue;
            }
            if (getchr() == ';')
                continue;
            back(1);
            return false;
        }
        char* name = copy(w);
        if (check_command(gv, name, RUN_COMMANDS))
            continue;
        if (getchr() == '=') {
            symbol_assignment(gv, name, 0);
            continue;
        }
        back(1);
        if (act.output_section(gv, name))
            return true;
    }
}

// ---------------------------------------------------------------- output section contents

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

bool walk_contents(GlobalVars* gv, ContentsAction& act)
{
    script.level = 2;
    while (char* word = next_content_word()) {
        if (check_command(gv, word, act.commands)) {
            act.command(word);
            continue;
        }
        int c = getchr();
        if (c == '=') {
            act.assignment(gv, word);
        } else if (c == '(') {
            if (act.description(gv, word))
                return true;
        } else {
            back(1);
            act.unknown(word);
        }
    }
    script.level = 1;
    return false;
}

// ---------------------------------------------------------------- SECTIONS, first pass

namespace {

// The first pass carries out the symbols and commands of the contents. The
// input section descriptions are the second pass's to read and report; here
// they are read silently, and the first names the anchor section of ls
// (/DISCARD/, ls null, has none).
struct PredefineContents final : ContentsAction {
    LinkedSection* ls;
    explicit PredefineContents(LinkedSection* l) : ContentsAction(RUN_COMMANDS), ls(l) {}

    void assignment(GlobalVars* gv, const char* name) override
    {
        if (ls)
            ls->ld_flags |= strcmp(name, ".") ? LSF_ASSIGNS : LSF_SETS_DOT;
        symbol_assignment(gv, name, 0);
    }
    // PROVIDE defines a symbol only for those who want it, ASSERT and FILL
    // put nothing there; HIDDEN assigns a symbol, and the other commands
    // (data) keep the section as an assignment to `.` does.
    void command(const char* word) override
    {
        if (!ls || !strncmp(word, "PROVIDE", 7) || !strcmp(word, "ASSERT") || !strcmp(word, "FILL"))
            return;
        ls->ld_flags |= !strcmp(word, "HIDDEN") ? LSF_ASSIGNS : LSF_SETS_DOT;
    }

    bool description(GlobalVars* gv, const char* word) override
    {
        char* fp;
        char** sp;
        lex_mute(1);
        int ok = parse_pattern(&gv->pattern_flags, word, &fp, &sp);
        lex_mute(-1);
        if (ok)
            record_description(ls, fp, sp);
        if (ok && ls && ls->sections.empty()) {
            Section* anchor = create_section(script.obj, anchor_name(sp), nullptr, 0);
            anchor->lnksec = ls;
            addtail(&ls->sections, &anchor->n);
        }
        return false;
    }
};

} // namespace

// The contents of an output section description in the first pass, from
// behind its `{` to the `}` (not consumed).
static void predefine_contents(GlobalVars* gv, LinkedSection* ls)
{
    new_ls_name = ls ? ls->name : nullptr;
    PredefineContents act(ls);
    walk_contents(gv, act);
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

namespace {

// The first pass makes an output section of every description in SECTIONS,
// with its regions and segments.
struct PredefineSections final : SectionsAction {
    void discard(GlobalVars* gv) override { predefine_discard(gv); }

    bool output_section(GlobalVars* gv, const char* name) override
    {
        int64_t address = 0, lma = 0;
        char typebuf[MAXWORD + 1];
        int r = startofsecdef(&address, typebuf, &lma);
        if (!r) {
            serror(65, name);
            return false;
        }
        LinkedSection* ls = create_lnksect(gv, name, 0, 0, 0, 0);
        if (!strcmp(typebuf, "NOLOAD"))
            ls->ld_flags |= LSF_NOLOAD;
        if (r & SD_AT)
            ls->loadmem = script.atdefmem;

        predefine_contents(gv, ls);
        Phdr** trailer = endofsecdef(gv, ls);
        // An address of its own takes a section out of the regions: it is
        // checked against none, and its load address is its address
        // unless AT gives another.
        if (!ls->destmem && (r & SD_ADDRESS)) {
            ls->destmem = script.defmem;
            if (!ls->loadmem)
                ls->loadmem = script.defmem;
        }
        if (!ls->destmem)
            ls->destmem = script.vdefmem;
        if (!ls->loadmem)
            ls->loadmem = script.ldefmem;
        else if (ls->loadmem == script.atdefmem && ls->destmem == script.vdefmem)
            script.ldefmem = ls->loadmem; // the sections behind go on at AT's load addresses
        if (trailer)
            predefine_segments(gv, ls, trailer);
        return false;
    }
};

} // namespace

static void predefine_sections(GlobalVars* gv)
{
    if (!startofblock('{'))
        return;
    skip();
    script.secblkbase = gettxtptr();
    script.secblkline = getlineno();
    script.sections_read = true;
    PredefineSections act;
    walk_sections(gv, act);
    endofblock('{', '}');
}

// ---------------------------------------------------------------- first pass

void init_ld_script(GlobalVars* gv)
{
    const char* text = nullptr;
    const TargetFormat* tf = dest_fmt(gv);
    if (!gv->dest_object)
        text = gv->ldscript_text       ? gv->ldscript_text
               : gv->dest_sharedobj && tf->soldscript ? tf->soldscript
                                                       : tf->exeldscript;
    else if (gv->dest_sharedobj)
        text = gv->ldscript_text ? gv->ldscript_text : tf->soldscript;
    if (!text)
        return;

    script.base = text;
    script.preparse = 1;
    script.current_ls = nullptr;
    script.level = 0;
    new_ls_name = nullptr;
    script.sections_read = false;
    script.secblkbase = nullptr;
    reset_placement();

    script.name = gv->ldscript_name ? gv->ldscript_name : "built-in script";
    reset_regions();
    init_parser(gv, script.name, text, 1);
    change_address(script.defmem, gv->text_base);

    char objname[256];
    snprintf(objname, sizeof(objname), "Linker Script <%s>", script.name);
    script.obj = art_objunit(gv, copy(objname), nullptr, 0);
    script.obj->flags |= OUF_LINKED | OUF_SCRIPT;
    addhead(&gv->selobjects, &script.obj->n);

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
            if (script.sections_read) {
                serror(100, word);
                skipblock(0, '{', '}');
            } else if (word[0] == 'M') {
                memory_block(gv);
            } else {
                phdrs_block(gv);
            }
        } else if (!strcmp(word, "SECTIONS")) {
            gv->use_ldscript = 1;
            if (script.sections_read)
                serror(74);
            if (!gv->phdrlist) {
                add_phdr(gv, " text", PT_LOAD, PHDR_FLAGS_GIVEN | PF_R | PF_X, -1, script.defmem, script.defmem);
                add_phdr(gv, " data", PT_LOAD, PHDR_FLAGS_GIVEN | PF_R | PF_W, -1, script.defmem, script.defmem);
            }
            script.level = 1;
            predefine_sections(gv);
            script.level = 0;
        } else if (check_command(gv, word, RUN_COMMANDS)) {
            // carried out
        } else if (getchr() == '=') {
            symbol_assignment(gv, word, 0);
        } else {
            serror(65, word);
            back(1);
        }
    }
    script.preparse = 0;
}

int is_ld_script(ObjectUnit* obj) { return obj && obj->objname && !strncmp(obj->objname, "Linker Script ", 14); }
