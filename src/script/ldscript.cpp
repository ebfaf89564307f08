// The linker script reader and its first pass (while loading): the whole
// text with MEMORY, PHDRS, the commands, symbols and the output sections of
// SECTIONS, and the readers of output section descriptions both passes use.
#include "internal.h"

#include "../engine/linker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

ScriptState script;

namespace {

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
    Symbol* sym = newrec<Symbol>();
    sym->name = copy(name);
    sym->value = value;
    sym->type = SYM_ABS;
    sym->bind = SYMB_GLOBAL;
    sym->flags = flags | (check_protection(gv, name) ? SYMF_PROTECTED : 0);
    if (!(flags & SYMF_PROVIDED))
        sym->flags |= SYMF_ASSIGNED;
    // A PROVIDE of a name defined already stays the script's own record,
    // evaluated but never part of the output.
    if (!addglobsym(gv, sym) && !(flags & SYMF_PROVIDED))
        return;
    add_objsymbol(script.obj, sym);
    addtail(&gv->scriptsymbols, &sym->n);
}

// The value a symbol has now, for a compound assignment; false when it has
// none yet.
static bool current_value(Symbol* sym, int64_t* v, int* isabs)
{
    if (!sym)
        return false;
    if (sym->type == SYM_ABS) {
        *v = sym->value;
        *isabs = 1;
        return true;
    }
    if (sym->type == SYM_RELOC && sym->relsect && sym->relsect->lnksec) {
        *v = sym->value + sym->relsect->va;
        *isabs = 0;
        return true;
    }
    return false;
}

namespace {

// A statement the script reads again once every address is known: an
// assignment, whose value may name what follows it (`_sidata =
// LOADADDR(.data);` in front of .data), or an ASSERT, checked only then.
struct Statement {
    const char* src;   // the name of the text in messages
    const char* pos;   // behind the operator, or in front of ASSERT's `(`
    int line;
    Symbol* sym;       // null for an ASSERT and for `. = ...` outside SECTIONS
    int op;            // as assignment_op returns it
    bool is_assert;
    bool toplevel;     // outside SECTIONS: no `.`
    bool report;       // its messages belong to the final reading
    int64_t dot;       // `.` when the second pass read it
    LinkedSection* rel; // the value is relative to this output section, or null
    // The output section a value relative to `.` belongs to: the one it is
    // assigned in, or between output sections the one placed last (the next
    // one when none was placed before). Null outside SECTIONS and in /DISCARD/.
    LinkedSection* dotsec = nullptr;
    bool in_section = false; // inside an output section's braces
};

// The first pass's statements outside SECTIONS (those of -defsym first) and
// how many of them stand in front of SECTIONS.
std::vector<Statement> toplevel;
size_t toplevel_in_front;
// What the second pass evaluated, in its order.
std::vector<Statement> evaluated;
// The PROVIDEs of names an earlier assignment defines: they define nothing
// (positions behind their `=`, the same in both passes).
std::unordered_set<const char*> inert_provides;
// The allocated output section placed last, and the assignments between
// output sections that wait for the next one because none was placed before
// them (indices into `evaluated`).
LinkedSection* placed_last;
std::vector<size_t> waiting_for_next;

} // namespace

// The script's symbols the reading under way has assigned so far: DEFINED
// sees an assignment only behind it, as in GNU ld.
static std::unordered_set<const Symbol*> assigned_so_far;

bool assigned_before(const Symbol* sym) { return assigned_so_far.count(sym) != 0; }

// The final reading of the assignments (script_statements_behind) is under way.
static bool final_reading;

bool sees_overridden(const Symbol* sym) { return !final_reading && !assigned_before(sym); }

// After an assignment's expression: the `)` of PROVIDE and the `;` (the
// text may also end there, or the contents' `}` follow). Anything else is
// an error, and the rest of the statement is passed over.
static void end_statement(uint8_t flag)
{
    if (flag && !endofblock('(', ')')) {
        skip_expr(0);
        return;
    }
    skip();
    int c = *gettxtptr();
    if (c == ';') {
        getchr();
    } else if (c && c != '}') {
        serror(66, ';');
        skip_expr(0);
    }
}

// The first pass defines the symbol of an assignment. A PROVIDE of a name
// assigned before defines nothing; a plain assignment behind a PROVIDE of
// the same name makes it a definition. Returns the script's symbol, or
// null for an inert PROVIDE.
static Symbol* define_assigned(GlobalVars* gv, const char* name, uint8_t flag, int op, const char* pos)
{
    Symbol* mine = find_script_symbol(name);
    if (!mine) {
        scriptsymbol(gv, name, 0, flag);
        return find_script_symbol(name);
    }
    if (flag & SYMF_PROVIDED) {
        inert_provides.insert(pos);
        return nullptr;
    }
    if (op == '=' && (mine->flags & SYMF_PROVIDED))
        mine->flags = static_cast<uint16_t>((mine->flags & ~SYMF_PROVIDED) | SYMF_ASSIGNED);
    return mine;
}

// An assignment outside SECTIONS in the first pass: its symbol is defined,
// and when its value is absolute already (numbers, symbols assigned before)
// it is taken now, for MEMORY; the second pass evaluates it again.
static void toplevel_assignment(GlobalVars* gv, const char* name, uint8_t flag, int op)
{
    Statement st{getlexname(), gettxtptr(), getlineno(), nullptr, op, false, true, false, 0, nullptr};
    bool dot = !strcmp(name, ".");
    if (dot && flag)
        serror(108);
    if (!dot && op != '=' && !findsymbol(gv, nullptr, name))
        serror(104, name);
    Symbol* sym = dot ? nullptr : define_assigned(gv, name, flag, op, st.pos);
    int64_t v = 0, old = 0;
    int oldabs = 1;
    bool known = op == '=' || current_value(sym, &old, &oldabs);
    int before = lex_suppressed();
    lex_mute(1);
    const Symbol* outer = expr_providing(sym);
    int isabs = parse_assigned(EXPR_TOPLEVEL, 0, op, old, oldabs, &v);
    expr_providing(outer);
    lex_mute(-1);
    if (sym && known && isabs && lex_suppressed() == before) {
        sym->type = SYM_ABS;
        sym->value = v;
    }
    if (sym)
        assigned_so_far.insert(sym);
    end_statement(flag);
    if (dot || sym) {
        st.sym = sym;
        toplevel.push_back(st);
    }
}

// Evaluates a statement outside SECTIONS in the second pass; muted, its
// messages wait for the final reading.
static void evaluate_toplevel(GlobalVars* gv, Statement st, bool muted)
{
    st.report = muted;
    evaluated.push_back(st);
    if (st.is_assert)
        return;
    init_parser(gv, st.src, st.pos, st.line);
    int64_t v = 0, old = 0;
    int oldabs = 1;
    if (muted)
        lex_mute(1);
    if (st.op != '=' && !current_value(st.sym, &old, &oldabs))
        serror(106, st.sym ? st.sym->name : ".");
    const Symbol* outer = expr_providing(st.sym);
    parse_assigned(EXPR_TOPLEVEL, 0, st.op, old, oldabs, &v);
    expr_providing(outer);
    if (muted)
        lex_mute(-1);
    if (st.sym) {
        if (st.sym->type == SYM_RELOC) {
            addtail(&gv->scriptsymbols, &st.sym->n);
            st.sym->relsect = nullptr;
        }
        st.sym->type = SYM_ABS;
        st.sym->value = v;
        assigned_so_far.insert(st.sym);
    }
}

// The section in `ls` that script symbols relative to it are defined in:
// its anchor, made when the description had none (no input section
// description), at the section's start.
static std::unordered_set<const Section*> made_anchors; // those anchor_of made

static Section* anchor_of(LinkedSection* ls)
{
    if (!ls->sections.empty()) {
        Section* first = reinterpret_cast<Section*>(ls->sections.first());
        if (first->obj == script.obj)
            return first;
    }
    Section* anchor = create_section(script.obj, ls->name, nullptr, 0);
    anchor->lnksec = ls;
    anchor->va = ls->base;
    addhead(&ls->sections, &anchor->n);
    made_anchors.insert(anchor);
    return anchor;
}

// Gives a script symbol its final value v: an address in the output section
// `to`, or absolute when to is null. As in GNU ld, a symbol that names an
// address belongs to a section (its st_shndx, its place in a relocatable
// output), also between output sections and outside SECTIONS.
static void bind_symbol(GlobalVars* gv, Symbol* sym, int64_t v, LinkedSection* to)
{
    if (to) {
        Section* anchor = anchor_of(to);
        if (sym->type != SYM_RELOC)
            remnode(&sym->n);
        sym->type = SYM_RELOC;
        sym->relsect = anchor;
        sym->value = v - static_cast<int64_t>(anchor->va);
        return;
    }
    if (sym->type == SYM_RELOC) {
        addtail(&gv->scriptsymbols, &sym->n);
        sym->relsect = nullptr;
    }
    sym->type = SYM_ABS;
    sym->value = v;
}

void section_placed(LinkedSection* ls)
{
    placed_last = ls;
    for (size_t i : waiting_for_next)
        if (i < evaluated.size())
            evaluated[i].dotsec = ls;
    waiting_for_next.clear();
}

void sections_placed()
{
    for (size_t i : waiting_for_next)
        if (i < evaluated.size())
            evaluated[i].dotsec = placed_last;
    waiting_for_next.clear();
}

void script_statements_in_front(GlobalVars* gv)
{
    // The entry point (ENTRY, -e) refers to its symbol: a PROVIDE of it is
    // needed, as in GNU ld.
    if (gv->entry_name)
        if (Symbol* s = findsymbol(gv, nullptr, gv->entry_name))
            if (s->flags & SYMF_PROVIDED)
                s->flags |= SYMF_REFERENCED;
    evaluated.clear();
    placed_last = nullptr;
    waiting_for_next.clear();
    assigned_so_far.clear();
    for (size_t i = 0; i < toplevel_in_front && i < toplevel.size(); i++)
        evaluate_toplevel(gv, toplevel[i], true);
}

void script_statements_behind(GlobalVars* gv)
{
    sizeofheaders_final(true);
    for (size_t i = toplevel_in_front; i < toplevel.size(); i++)
        evaluate_toplevel(gv, toplevel[i], false);

    // Every assignment once more, in the order the second pass took them,
    // with `.` as it was then: values that named what came later are right
    // now. Compound assignments combine with the value the same reading
    // gave before.
    std::unordered_map<Symbol*, std::pair<int64_t, int>> now;
    assigned_so_far.clear();
    final_reading = true;
    for (const Statement& st : evaluated) {
        if (st.is_assert)
            continue;
        init_parser(gv, st.src, st.pos, st.line);
        int64_t v = 0, old = 0;
        int oldabs = 1;
        if (st.op != '=') {
            auto it = now.find(st.sym);
            if (it != now.end()) {
                old = it->second.first;
                oldabs = it->second.second;
            } else {
                current_value(st.sym, &old, &oldabs);
            }
        }
        if (!st.report)
            lex_mute(1);
        bool outside = expr_outside_sections(st.sym && !st.in_section);
        const Symbol* outer = expr_providing(st.sym);
        int isabs = parse_assigned(st.toplevel ? EXPR_TOPLEVEL : EXPR_VALUE, st.dot, st.op, old, oldabs, &v);
        expr_providing(outer);
        // `a = b;` gives a the kind of b (function, object), as in GNU ld.
        if (const Symbol* src = st.op == '=' && st.sym ? expr_source() : nullptr)
            if (src != st.sym && (src->info == SYMI_FUNC || src->info == SYMI_OBJECT))
                st.sym->info = src->info;
        expr_outside_sections(outside);
        if (!st.report)
            lex_mute(-1);
        if (!st.sym)
            continue;
        now[st.sym] = {v, isabs};
        LinkedSection* to = nullptr;
        if (!isabs) {
            to = expr_section();
            if (!to)
                to = st.dotsec;
        }
        bind_symbol(gv, st.sym, v, to);
        assigned_so_far.insert(st.sym);
    }
    final_reading = false;
    // The checks, now that the values are final.
    for (const Statement& st : evaluated) {
        if (!st.is_assert)
            continue;
        init_parser(gv, st.src, st.pos, st.line);
        if (!startofblock('('))
            continue;
        int64_t v = 1;
        parse_expr_mode(st.toplevel ? EXPR_TOPLEVEL : EXPR_VALUE, st.dot, &v);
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
    evaluated.clear();
    sizeofheaders_final(false);
}

// Carries out `name = expression;` (or `name += expression;` ..., op being
// what assignment_op returned) after the operator; flag is SYMF_PROVIDED
// for PROVIDE, SYMF_HIDDEN for HIDDEN, both for PROVIDE_HIDDEN.
void symbol_assignment(GlobalVars* gv, const char* name, uint8_t flag, int op)
{
    if (script.level == 0) {
        if (script.preparse)
            toplevel_assignment(gv, name, flag, op);
        else
            skip_expr(flag);
        return;
    }
    const char* pos = gettxtptr();
    int line = getlineno();
    if (!strcmp(name, ".")) {
        if (!script.preparse) {
            if (script.level == 1)
                place_pending_followers(gv);
            if (flag) {
                serror(108);
            } else {
                MemoryBlock* m = dot_region();
                int64_t v = m->current;
                parse_assigned(EXPR_VALUE, m->current, op, m->current, 0, &v);
                // Inside an output section `.` only grows: going back would
                // lay the next contents over what is placed already.
                if (script.level == 2 && script.current_ls && v < m->current)
                    serror(169, script.current_ls->name, static_cast<unsigned long long>(m->current),
                           static_cast<unsigned long long>(v));
                else if (script.level == 2 && script.current_ls && v > ADDRESS_SPACE_END)
                    serror(187, script.current_ls->name, static_cast<unsigned long long>(v));
                else if (script.level == 1)
                    m->current = v; // held to the region by the next section placed there
                else
                    change_address(m, v);
                end_statement(flag);
                return;
            }
        }
        skip_expr(flag);
        return;
    }

    if (script.preparse) {
        define_assigned(gv, name, flag, op, pos);
        skip_expr(flag);
        return;
    }
    if (inert_provides.count(pos)) {
        skip_expr(flag);
        return;
    }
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
    int64_t v = 0, old = 0;
    int oldabs = 1;
    if (op != '=' && !current_value(sym, &old, &oldabs))
        serror(106, name);
    bool outside = expr_outside_sections(script.level != 2);
    const Symbol* outer = expr_providing(sym);
    int isabs = parse_assigned(EXPR_VALUE, m->current, op, old, oldabs, &v);
    expr_providing(outer);
    expr_outside_sections(outside);
    if (script.level == 2 && !script.current_ls && !script.discarding)
        ierror("%sNo current LinkedSection set, while defining %s", "symbol_assignment(): ", name);
    Statement st{getlexname(), pos, line, sym, op, false, false, false, m->current, nullptr};
    st.in_section = script.level == 2;
    if (!script.discarding) {
        st.dotsec = script.level == 2 ? script.current_ls : placed_last;
        if (!st.dotsec)
            waiting_for_next.push_back(evaluated.size());
    }
    // The section the value is an address in (bound once more when every
    // address is known); for now only one placed already, or the one
    // being placed.
    LinkedSection* to = nullptr;
    if (!isabs && !script.discarding) {
        to = expr_section();
        if (!to)
            to = st.dotsec;
        if (to && to != script.current_ls && !(to->ld_flags & LSF_REACHED))
            to = nullptr;
    }
    if (to && to == script.current_ls && !to->sections.empty()) {
        // a symbol keeps the section of the first pass's anchor
        const Section* first = reinterpret_cast<Section*>(to->sections.first());
        if (first->obj == script.obj && !made_anchors.count(first))
            to->flags |= SF_ALLOC;
    }
    bind_symbol(gv, sym, v, to);
    assigned_so_far.insert(sym);
    evaluated.push_back(st);
    end_statement(flag);
}

// ---------------------------------------------------------------- commands

// ASSERT(expression, "message") is checked when every address is known:
// the first pass notes one outside SECTIONS, the second pass one inside with
// its `.`.
static void sc_assert(GlobalVars*)
{
    Statement st{getlexname(), gettxtptr(), getlineno(), nullptr, 0, true, script.level == 0, true, 0, nullptr};
    if (!startofblock('('))
        return;
    if (script.preparse && script.level == 0)
        toplevel.push_back(st);
    else if (!script.preparse) {
        st.dot = dot_region()->current;
        evaluated.push_back(st);
    }
    skipblock(1, '(', ')');
}

// The tables are made before the second pass; reading the keyword again
// there changes nothing.
static void ctors(GlobalVars* gv, uint8_t type)
{
    if (script.preparse) {
        const char* file;
        int line;
        lex_where(script.name, getlineno(), &file, &line);
        set_ctors_type(gv, type, file, line, new_ls_name);
    }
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
        if (c == ',')
            continue; // GNU ld separates the names with commas too
        back(1);
        if (c == ')')
            break;
    }
    endofblock('(', ')');
}

// NOCROSSREFS(a b ...): no output section of the list may refer to another
// of it. NOCROSSREFS_TO(t a b ...): none of a b ... may refer to t.
namespace {
struct CrossRefRule {
    std::vector<std::string> sections;
    bool to; // NOCROSSREFS_TO: sections[0] is the one referred to
    int line;
};
std::vector<CrossRefRule> crossref_rules;
} // namespace

static void nocrossrefs(bool to)
{
    if (!startofblock('('))
        return;
    CrossRefRule rule{{}, to, getlineno()};
    for (;;) {
        int c = getchr();
        if (!c)
            break;
        if (c == ',')
            continue;
        back(1);
        if (c == ')')
            break;
        const char* w = getarg(WM_NAME);
        if (!w) {
            serror(78);
            skipblock(1, '(', ')');
            return;
        }
        rule.sections.emplace_back(w);
    }
    endofblock('(', ')');
    if (!script.preparse)
        return; // the first pass recorded it
    if (to && rule.sections.size() < 2)
        serror_at(rule.line, 183);
    else if (rule.sections.size() >= 2)
        crossref_rules.push_back(std::move(rule));
}

static void sc_nocrossrefs(GlobalVars*) { nocrossrefs(false); }
static void sc_nocrossrefs_to(GlobalVars*) { nocrossrefs(true); }

// A reference from output section `from` to `to` that a rule forbids.
static bool forbidden(const char* from, const char* to)
{
    if (!strcmp(from, to))
        return false;
    for (const CrossRefRule& r : crossref_rules) {
        bool has_from = false, has_to = false;
        for (size_t i = 0; i < r.sections.size(); i++) {
            const char* n = r.sections[i].c_str();
            if (r.to ? i == 0 : true)
                has_to |= !strcmp(n, to);
            if (r.to ? i > 0 : true)
                has_from |= !strcmp(n, from);
        }
        if (has_from && has_to)
            return true;
    }
    return false;
}

void check_crossrefs(GlobalVars* gv)
{
    if (crossref_rules.empty())
        return;
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        for (Section* s : each<Section>(ls->sections)) {
            ObjectUnit* obj = s->obj;
            if (!obj || is_ld_script(obj))
                continue;
            for (Reloc* r : each<Reloc>(s->relocs)) {
                Section* t = r->relocsect.ptr;
                if (!t || !t->lnksec || !forbidden(ls->name, t->lnksec->name))
                    continue;
                // A reference to a section names the section and its file.
                std::string target = std::string(t->obj ? getobjname(t->obj) : "?") + "(" + t->name + ")";
                error(184, getobjname(obj), s->name, static_cast<unsigned long long>(r->offset), ls->name,
                      target.c_str(), t->lnksec->name);
            }
            for (Reloc* r : each<Reloc>(s->xrefs)) {
                if (!r->xrefname)
                    continue;
                Symbol* sym = find_any_symbol(gv, s, r->xrefname);
                if (!sym || sym->type != SYM_RELOC || !sym->relsect || !sym->relsect->lnksec)
                    continue;
                if (forbidden(ls->name, sym->relsect->lnksec->name))
                    error(184, getobjname(obj), s->name, static_cast<unsigned long long>(r->offset), ls->name,
                          sym->name, sym->relsect->lnksec->name);
            }
        }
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

// The names of an INPUT or GROUP list up to its `)`; the names inside
// AS_NEEDED(...) get `flags`.
static void input_names(GlobalVars* gv, uint16_t flags)
{
    for (;;) {
        const char* name = getfilename();
        if (!name)
            break;
        if (!strcmp(name, "AS_NEEDED") && *skipblanks(gettxtptr()) == '(') {
            getchr();
            input_names(gv, LFF_ASNEEDED);
            endofblock('(', ')');
        } else {
            InputEntry* e = newrec<InputEntry>();
            if (strlen(name) >= 3 && name[0] == '-' && name[1] == 'l') {
                e->is_lib = 1;
                e->name = copy(skipblanks(name + 2));
                e->dynamic = gv->dynamic;
            } else {
                e->name = copy(name);
            }
            e->flags = flags;
            addtail(&gv->inputlist, &e->n);
        }
        int c = getchr();
        if (c == ',')
            continue;
        back(1);
        if (c == ')' || c == 0)
            break;
    }
}

static void sc_input(GlobalVars* gv)
{
    if (!startofblock('('))
        return;
    input_names(gv, 0);
    endofblock('(', ')');
}

// PROVIDE, HIDDEN and PROVIDE_HIDDEN: `(name = expression);`.
static void provide(GlobalVars* gv, uint8_t flags)
{
    if (!startofblock('('))
        return;
    const char* w = getarg(WM_NAME);
    if (!w) {
        serror(78);
        return;
    }
    char* name = copy(w);
    int op = assignment_op();
    if (!op) {
        serror(66, '=');
        return;
    }
    symbol_assignment(gv, name, flags, op);
}
static void sc_provide(GlobalVars* gv) { provide(gv, SYMF_PROVIDED); }
static void sc_hidden(GlobalVars* gv) { provide(gv, SYMF_HIDDEN); }
static void sc_provide_hidden(GlobalVars* gv) { provide(gv, SYMF_PROVIDED | SYMF_HIDDEN); }

// REGION_ALIAS(alias, region): one more name for a memory region.
static void sc_region_alias(GlobalVars*)
{
    if (!startofblock('('))
        return;
    auto name = []() -> char* {
        const char* w = getquoted();
        if (!w)
            w = getarg(WM_NAME);
        if (!w)
            serror(78);
        return w ? copy(w) : nullptr;
    };
    char* alias = name();
    if (!alias || getchr() != ',') {
        if (alias) {
            serror(66, ',');
            back(1);
        }
        skipblock(1, '(', ')');
        return;
    }
    char* region = name();
    if (!region) {
        skipblock(1, '(', ')');
        return;
    }
    endofblock('(', ')');
    if (!script.preparse)
        return; // made in the first pass
    // "*default*" is GNU ld's name of the region that sections without one
    // use; a script that aliases it expects a meaning quarn's default
    // region does not have.
    if (!strcmp(alias, "*default*"))
        serror(198, alias);
    else if (find_memblock(alias))
        serror(154, alias);
    else if (MemoryBlock* m = find_memblock(region))
        add_region_alias(alias, m);
    else
        serror(70, region);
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
    {"NOCROSSREFS",           CMD_ARGS,                 sc_nocrossrefs},
    {"NOCROSSREFS_TO",        CMD_ARGS,                 sc_nocrossrefs_to},
    {"GROUP",                 CMD_ARGS,                 sc_input},
    {"HIDDEN",                CMD_ARGS | CMD_STATEMENT, sc_hidden},
    {"OUTPUT_ARCH",           CMD_ARGS,                 nullptr},
    {"OUTPUT_FORMAT",         CMD_ARGS,                 nullptr},
    {"PROVIDE",               CMD_ARGS | CMD_STATEMENT, sc_provide},
    {"PROVIDE_HIDDEN",        CMD_ARGS | CMD_STATEMENT, sc_provide_hidden},
    {"REGION_ALIAS",          CMD_ARGS,                 sc_region_alias},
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

SecHeader last_header;

// SHT_ names for TYPE = in an output section's type.
static bool section_type_name(const char* w, int64_t* v)
{
    static const struct {
        const char* name;
        int64_t value;
    } rows[] = {
        {"SHT_PROGBITS", 1}, {"SHT_NOTE", 7}, {"SHT_NOBITS", 8}, {"SHT_INIT_ARRAY", 14}, {"SHT_FINI_ARRAY", 15},
        {"SHT_PREINIT_ARRAY", 16},
    };
    for (const auto& r : rows)
        if (!strcmp(r.name, w)) {
            *v = r.value;
            return true;
        }
    return false;
}

// The words of an output section's type in parentheses: NOLOAD, READONLY,
// TYPE = type, and GNU ld's DSECT, COPY, INFO and OVERLAY (which change
// nothing). Reads up to and including the `)`; false when it is broken.
static bool section_type(ExprMode mode, int64_t dot, char* typebuf)
{
    const char* w = getarg(WM_NAME);
    if (!w) {
        serror(66, ':');
        return false;
    }
    for (; w; w = getarg(WM_NAME)) {
        if (!strcmp(w, "NOLOAD")) {
            snprintf(typebuf, MAXWORD + 1, "%s", w);
        } else if (!strcmp(w, "READONLY")) {
            last_header.readonly = true;
        } else if (!strcmp(w, "TYPE")) {
            if (getchr() != '=') {
                serror(66, '=');
                back(1);
                return false;
            }
            const char* here = gettxtptr();
            int line = getlineno();
            const char* t = getarg(WM_NAME);
            int64_t v = 0;
            if (!t || !section_type_name(t, &v)) {
                lex_setpos(here, line);
                if (mode == EXPR_PARSEONLY)
                    parse_expr_mode(EXPR_PARSEONLY, 0, &v);
                else
                    parse_expr_mode(EXPR_VALUE, dot, &v);
            }
            last_header.type = v;
            if (v == 8) // SHT_NOBITS: takes no space in the file
                snprintf(typebuf, MAXWORD + 1, "NOLOAD");
        } else if (strcmp(w, "DSECT") && strcmp(w, "COPY") && strcmp(w, "INFO") && strcmp(w, "OVERLAY")) {
            serror(65, w);
        }
    }
    if (getchr() != ')') {
        serror(66, ')');
        back(1);
        return false;
    }
    return true;
}

// Reads an output section header from behind its name up to and including
// the `{`. Returns 0 when it is invalid, else SD_VALID plus SD_ADDRESS and
// SD_AT for what was given; the rest of what it says is in last_header.
int startofsecdef(int64_t* address, char* typebuf, int64_t* lma)
{
    ExprMode mode = script.current_ls ? EXPR_VALUE : EXPR_PARSEONLY;
    int64_t dot = script.current_ls && script.current_ls->destmem ? script.current_ls->destmem->current : 0;
    int result = SD_VALID;
    typebuf[0] = 0;
    last_header = SecHeader{};

    skip();
    int c = static_cast<unsigned char>(*gettxtptr());
    if (c != '(' && c != ':' && starts_expression(c)) {
        parse_expr_mode(mode, dot, address);
        result |= SD_ADDRESS;
    }
    c = getchr();
    if (c == '(') {
        if (!section_type(mode, dot, typebuf))
            return 0;
        c = getchr();
    }
    if (c != ':') {
        serror(66, ':');
        back(1);
        return 0;
    }
    // AT(lma), ALIGN(n), SUBALIGN(n), ALIGN_WITH_INPUT, ONLY_IF_RO, ONLY_IF_RW,
    // SPECIAL.
    bool aligned = false;
    while (const char* w = getarg(WM_NAME)) {
        bool at = !strcmp(w, "AT"), align = !strcmp(w, "ALIGN"), subalign = !strcmp(w, "SUBALIGN");
        if (!strcmp(w, "ALIGN_WITH_INPUT")) {
            last_header.align_with_input = true;
            continue;
        }
        if (!strcmp(w, "SPECIAL")) {
            // GNU's PowerPC scripts: the description takes no orphans,
            // which only ever go behind sections of their own name here.
            continue;
        }
        if (!strcmp(w, "ONLY_IF_RO") || !strcmp(w, "ONLY_IF_RW")) {
            last_header.constraint = w[9] == 'O' ? 'O' : 'W';
            continue;
        }
        if (!at && !align && !subalign) {
            serror(65, w);
            continue;
        }
        if (getchr() != '(') {
            serror(66, '(');
            back(1);
            return 0;
        }
        int64_t v = 0;
        script.load_address = at && mode == EXPR_VALUE;
        parse_expr_mode(mode, dot, &v);
        script.load_address = false;
        if (at) {
            *lma = v;
            result |= SD_AT;
        } else if (mode != EXPR_PARSEONLY) {
            if (v <= 0 || (v & (v - 1)))
                serror(156, static_cast<long long>(v));
            else
                (align ? last_header.align : last_header.subalign) = v;
        }
        if (getchr() != ')') {
            serror(66, ')');
            back(1);
            return 0;
        }
        aligned |= align;
    }
    // The load address follows the run address's alignment, which ALIGN()
    // would change: GNU ld refuses the two together as well.
    if (aligned && last_header.align_with_input && script.preparse)
        serror(197);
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
    std::vector<Phdr*> named; // a trailer may name any number of segments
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
                named.push_back(p);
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
            ls->ld_flags |= LSF_LOAD_NAMED;
            script.ldefmem = m;
        } else {
            ls->destmem = m;
            ls->ld_flags |= LSF_RUN_NAMED;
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
    if (bad)
        return nullptr;
    Phdr** list = static_cast<Phdr**>(alloczero(sizeof(Phdr*) * (named.size() + 1)));
    std::copy(named.begin(), named.end(), list);
    return list;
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

// The sorting keywords and what they sort by.
bool sort_keyword(const char* w, uint8_t* kind)
{
    static const struct {
        const char* name;
        uint8_t kind;
    } rows[] = {
        {"SORT", SORT_BY_NAME},
        {"SORT_BY_NAME", SORT_BY_NAME},
        {"SORT_BY_ALIGNMENT", SORT_BY_ALIGNMENT},
        {"SORT_BY_INIT_PRIORITY", SORT_BY_INIT_PRIORITY},
        {"SORT_NONE", SORT_UNSORTED},
    };
    for (const auto& r : rows)
        if (w && !strcmp(w, r.name)) {
            *kind = r.kind;
            return true;
        }
    return false;
}

// The flags of INPUT_SECTION_FLAGS as the model records them.
struct SecFlagName {
    const char* name;
    uint8_t bit;
};
constexpr SecFlagName secflag_names[] = {
    {"SHF_WRITE", ISF_WRITE},
    {"SHF_ALLOC", ISF_ALLOC},
    {"SHF_EXECINSTR", ISF_EXEC},
    {"SHF_TLS", ISF_TLS},
    {"SHF_MERGE", ISF_MERGE},
    {"SHF_STRINGS", ISF_STRINGS},
    {"SHF_LINK_ORDER", ISF_LINK_ORDER},
};

// Reads a description; the caller has read the word in front of the first
// `(` and that `(`. `depth` counts the parentheses still open.
struct PatternReader {
    uint8_t* flags;
    InputDesc* d;
    int depth = 1;
    std::vector<SectionPattern> secs;

    // The `)` of the innermost open list; when something else stands there,
    // endofblock reports it and passes over what is left of that list.
    bool close()
    {
        depth--;
        return endofblock('(', ')');
    }

    // A word that must be followed by `(`; null (reported) otherwise.
    char* word_and_paren()
    {
        const char* w = getarg(WM_CONTENTS);
        if (!w) {
            serror(78);
            return nullptr;
        }
        char* c = copy(w);
        if (!take_char('(')) {
            serror(66, '(');
            return nullptr;
        }
        depth++;
        return c;
    }

    // Names up to the `)` that closes a list already opened.
    bool names(char*** out)
    {
        std::vector<char*> v;
        while (const char* w = getarg(WM_CONTENTS))
            v.push_back(copy(w));
        if (!close())
            return false;
        char** list = static_cast<char**>(alloc(sizeof(char*) * (v.size() + 1)));
        for (size_t i = 0; i < v.size(); i++)
            list[i] = v[i];
        list[v.size()] = nullptr;
        *out = list;
        return true;
    }

    // SHF_ names joined by `&`, each perhaps behind `!`, up to the `)`.
    bool section_flags()
    {
        for (;;) {
            bool negated = take_char('!');
            const char* w = getarg(WM_NAME);
            if (!w) {
                serror(78);
                return false;
            }
            const SecFlagName* f = nullptr;
            for (const SecFlagName& n : secflag_names)
                if (!strcmp(n.name, w))
                    f = &n;
            if (!f)
                serror(155, w);
            else if (negated)
                d->flags_without |= f->bit;
            else
                d->flags_with |= f->bit;
            if (!take_char('&'))
                break;
        }
        return close();
    }

    void add(const char* pattern, char** exclude, uint8_t sort)
    {
        secs.push_back({copy(pattern), exclude, sort});
    }

    // Section patterns up to the `)` that closes their list, each perhaps
    // behind EXCLUDE_FILE; inside a sorting keyword (sort not 0) no further
    // sorting keywords.
    bool patterns(uint8_t sort)
    {
        char** exclude = nullptr;
        while (const char* w = getarg(WM_CONTENTS)) {
            uint8_t kind;
            bool paren = *skipblanks(gettxtptr()) == '(';
            if (paren && is_word(w, "EXCLUDE_FILE")) {
                take_char('(');
                depth++;
                if (!names(&exclude))
                    return false;
                continue;
            }
            if (paren && !sort && sort_keyword(w, &kind)) {
                take_char('(');
                depth++;
                *flags |= PAT_SORT_SECTIONS;
                // A second keyword inside sorts what the first finds equal.
                const char* here = gettxtptr();
                int line = getlineno();
                const char* inner = getarg(WM_CONTENTS);
                uint8_t kind2;
                if (sort_keyword(inner, &kind2) && *skipblanks(gettxtptr()) == '(') {
                    take_char('(');
                    depth++;
                    if (kind2 != kind && kind != SORT_UNSORTED && kind2 != SORT_UNSORTED)
                        kind |= kind2 << 4;
                    if (!patterns(kind) || !close())
                        return false;
                    continue;
                }
                lex_setpos(here, line);
                if (!patterns(kind))
                    return false;
                continue;
            }
            add(w, exclude, sort);
            exclude = nullptr;
        }
        return close();
    }

    bool read(const char* word)
    {
        char* w = copy(word);
        int closers = 0; // parentheses to close behind the section list
        if (!strcmp(w, "KEEP")) {
            *flags |= PAT_KEEP;
            if (!(w = word_and_paren()))
                return false;
            closers++;
        }
        for (;;) {
            if (!strcmp(w, "INPUT_SECTION_FLAGS")) {
                if (!section_flags() || !(w = word_and_paren()))
                    return false;
            } else if (!strcmp(w, "EXCLUDE_FILE")) {
                if (!names(&d->file_exclude) || !(w = word_and_paren()))
                    return false;
            } else {
                break;
            }
        }
        uint8_t kind;
        if (sort_keyword(w, &kind)) {
            // SORT(files)(sections), or SORT(files(sections)); files are
            // sorted by name only, as GNU ld reads them
            if (kind != SORT_BY_NAME && kind != SORT_UNSORTED) {
                serror(157, w);
                return false;
            }
            *flags |= PAT_SORT_FILES;
            d->file_sort = kind;
            const char* f = getarg(WM_CONTENTS);
            if (!f) {
                serror(78);
                return false;
            }
            w = copy(f);
            int c = getchr();
            if (c == '(') {
                depth++;
                closers++;
            } else if (c == ')') {
                depth--;
                if (!take_char('(')) {
                    serror(66, '(');
                    return false;
                }
                depth++;
            } else {
                serror(66, '(');
                back(1);
                return false;
            }
        }
        d->file = w;
        if (!patterns(0))
            return false;
        for (int i = 0; i < closers; i++)
            if (!close())
                return false;
        return true;
    }
};

} // namespace

// Reads an input section description after `word` and its `(`:
//   file(sections)   KEEP(description)   SORT(file)(sections)
//   EXCLUDE_FILE(files) file(sections)   INPUT_SECTION_FLAGS(flags) description
// where a section may be EXCLUDE_FILE(files) pattern, or patterns inside
// SORT, SORT_BY_NAME, SORT_BY_ALIGNMENT, SORT_BY_INIT_PRIORITY or
// SORT_NONE, also two of them nested. On failure the rest of the
// description is passed over and null returned.
InputDesc* parse_pattern(uint8_t* flags, const char* word)
{
    *flags &= ~(PAT_KEEP | PAT_SORT_FILES | PAT_SORT_SECTIONS);
    InputDesc* d = newrec<InputDesc>();
    PatternReader r{flags, d, 1, {}};
    if (!r.read(word)) {
        if (r.depth > 0)
            skipblock(r.depth, '(', ')');
        return nullptr;
    }
    d->nsecs = static_cast<int>(r.secs.size());
    d->secs = static_cast<SectionPattern*>(alloc(sizeof(SectionPattern) * (r.secs.size() + 1)));
    std::copy(r.secs.begin(), r.secs.end(), d->secs);
    d->keep = (*flags & PAT_KEEP) != 0;
    return d;
}

// A file name without a section list: all its sections.
InputDesc* whole_file(const char* name)
{
    InputDesc* d = newrec<InputDesc>();
    d->file = copy(name);
    d->nsecs = 1;
    d->secs = static_cast<SectionPattern*>(alloc(sizeof(SectionPattern)));
    d->secs[0] = {copy("*"), nullptr, 0};
    return d;
}

// The name of an anchor section: the first section pattern without its
// wildcards (`?` becomes `_`, `*` and classes go).
static const char* anchor_name(const InputDesc* d)
{
    const char* p = d->nsecs ? d->secs[0].pattern : "";
    char buf[MAXWORD + 1];
    int n = 0;
    int inclass = 0;
    for (; *p && n < MAXWORD; p++)
        if (*p == '[')
            inclass = 1;
        else if (inclass)
            inclass = *p != ']';
        else if (*p == '?')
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
        // Output section names go on across '-' (".silly-name"), where no
        // statement could: "x -= 1" keeps its operator.
        std::string word = w;
        while (lex_peek(0) == '-' && (validchars[static_cast<unsigned char>(lex_peek(1))] & (VC_ALPHA | VC_DIGIT))) {
            word += '-';
            lex_adv();
            if (const char* more = getarg(WM_NAME))
                word += more;
        }
        char* name = copy(word.c_str());
        if (check_command(gv, name, RUN_COMMANDS))
            continue;
        if (int op = assignment_op()) {
            symbol_assignment(gv, name, 0, op);
            continue;
        }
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

// SORT(CONSTRUCTORS), as GNU's default scripts write it, is CONSTRUCTORS:
// quarn's constructor tables are in the order of the inputs either way.
static char* sorted_constructors(char* word)
{
    if (strcmp(word, "SORT") != 0)
        return word;
    const char* p = skipblanks(gettxtptr());
    if (*p != '(' || strncmp(skipblanks(p + 1), "CONSTRUCTORS", 12) != 0 ||
        *skipblanks(skipblanks(p + 1) + 12) != ')')
        return word;
    skip();
    getchr();
    char* inner = copy(getarg(WM_NAME));
    skip();
    getchr();
    return inner;
}

// The data statements: BYTE, SHORT, LONG, QUAD, SQUAD and their sizes.
static int data_size(const char* w)
{
    static const struct {
        const char* name;
        int size;
    } rows[] = {{"BYTE", 1}, {"SHORT", 2}, {"LONG", 4}, {"QUAD", 8}, {"SQUAD", 8}};
    for (const auto& r : rows)
        if (!strcmp(r.name, w))
            return r.size;
    return 0;
}

void ContentsAction::data(GlobalVars*, int size)
{
    if (size)
        skipblock(0, '(', ')');
    else
        getquoted();
}

bool walk_contents(GlobalVars* gv, ContentsAction& act)
{
    script.level = 2;
    while (char* word = next_content_word()) {
        word = sorted_constructors(word);
        if (int size = data_size(word); size && *skipblanks(gettxtptr()) == '(') {
            act.data(gv, size);
            continue;
        }
        if (!strcmp(word, "ASCIZ") && *skipblanks(gettxtptr()) == '"') {
            act.data(gv, 0);
            continue;
        }
        if (check_command(gv, word, act.commands)) {
            act.command(word);
            continue;
        }
        if (int op = assignment_op()) {
            act.assignment(gv, word, op);
            continue;
        }
        InputDesc* d;
        if (take_char('(')) {
            if (act.mute_descriptions)
                lex_mute(1);
            d = parse_pattern(&gv->pattern_flags, word);
            if (act.mute_descriptions)
                lex_mute(-1);
        } else {
            // A file name alone: all its sections.
            gv->pattern_flags &= ~(PAT_KEEP | PAT_SORT_FILES | PAT_SORT_SECTIONS);
            d = whole_file(word);
        }
        if (d && act.description(gv, d))
            return true;
    }
    script.level = 1;
    return false;
}

// ---------------------------------------------------------------- SECTIONS, first pass

// Whether the value assigned to `.` at text (up to its `;`) is one of the
// forms that leave an empty section empty: 0, . + 0, ALIGN(. != 0 ? n : 1).
static bool leaves_empty(const char* text)
{
    std::string e;
    for (const char* p = text; *p && *p != ';' && *p != '}' && e.size() < 256; p++)
        if (!isspace(static_cast<unsigned char>(*p)))
            e += *p;
    if (e == "0" || e == ".+0")
        return true;
    const std::string head = "ALIGN(.!=0?", tail = ":1)";
    return e.size() > head.size() + tail.size() && !e.compare(0, head.size(), head) &&
           !e.compare(e.size() - tail.size(), tail.size(), tail);
}

namespace {

// The first pass carries out the symbols and commands of the contents. The
// input section descriptions are the second pass's to read and report; here
// they are read silently, and the first names the anchor section of ls
// (/DISCARD/, ls null, has none).
struct PredefineContents final : ContentsAction {
    LinkedSection* ls;
    explicit PredefineContents(LinkedSection* l) : ContentsAction(RUN_COMMANDS, true), ls(l) {}

    void assignment(GlobalVars* gv, const char* name, int op) override
    {
        if (ls) {
            bool dot = !strcmp(name, ".");
            ls->ld_flags |= dot ? LSF_SETS_DOT : LSF_ASSIGNS;
            if (dot && !(op == '=' && leaves_empty(gettxtptr())))
                ls->ld_flags |= LSF_KEEP_EMPTY;
        }
        symbol_assignment(gv, name, 0, op);
    }
    // PROVIDE defines a symbol only for those who want it, ASSERT, FILL and
    // GNU's CONSTRUCTORS (no table of its own) put nothing there; HIDDEN
    // assigns a symbol.
    void command(const char* word) override
    {
        if (!ls || !strncmp(word, "PROVIDE", 7) || !strcmp(word, "ASSERT") || !strcmp(word, "FILL") ||
            !strcmp(word, "CONSTRUCTORS"))
            return;
        ls->ld_flags |= !strcmp(word, "HIDDEN") ? LSF_ASSIGNS : LSF_SETS_DOT | LSF_KEEP_EMPTY;
    }
    // a data statement keeps the section as an assignment to `.` does
    void data(GlobalVars* gv, int size) override
    {
        if (ls)
            ls->ld_flags |= LSF_SETS_DOT | LSF_KEEP_EMPTY;
        ContentsAction::data(gv, size);
    }

    bool description(GlobalVars*, InputDesc* d) override
    {
        record_description(ls, d);
        if (ls && ls->sections.empty()) {
            Section* anchor = create_section(script.obj, anchor_name(d), nullptr, 0);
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
    if (!text && gv->defsyms_cnt)
        text = ""; // -defsym alone: a script of no statements of its own
    if (!text)
        return;
    if (text == gv->ldscript_text) {
        // The garbage collector reads the KEEPs of the expanded text too.
        const char* deflt = gv->dest_sharedobj && tf->soldscript ? tf->soldscript : tf->exeldscript;
        text = expand_script(gv, gv->ldscript_name ? gv->ldscript_name : "built-in script", text, deflt);
        gv->ldscript_text = text;
    }
    toplevel.clear();
    crossref_rules.clear();
    toplevel_in_front = SIZE_MAX;
    evaluated.clear();
    inert_provides.clear();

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

    // -defsym symbol=expression: assignments in front of the script's own,
    // or behind them for those that follow -T on the command line.
    int front = gv->ldscript_name && text == gv->ldscript_text ? gv->defsyms_front : gv->defsyms_cnt;
    auto defsyms = [&](int from, int to) {
        for (int i = from; i < to; i++) {
            init_parser(gv, "-defsym", gv->defsyms[i], 1);
            const char* w = getarg(WM_NAME);
            char* name = w ? copy(w) : nullptr;
            if (!name || !assignment_op())
                fatal(168, gv->defsyms[i]);
            symbol_assignment(gv, name, 0, '=');
            if (*skipblanks(gettxtptr()))
                fatal(168, gv->defsyms[i]);
        }
    };
    defsyms(0, front);
    init_parser(gv, script.name, text, 1);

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
            else
                toplevel_in_front = toplevel.size();
            if (!gv->phdrlist) {
                add_phdr(gv, " text", PT_LOAD, PHDR_FLAGS_GIVEN | PF_R | PF_X, -1, script.defmem, script.defmem);
                add_phdr(gv, " data", PT_LOAD, PHDR_FLAGS_GIVEN | PF_R | PF_W, -1, script.defmem, script.defmem);
            }
            script.level = 1;
            predefine_sections(gv);
            script.level = 0;
        } else if (check_command(gv, word, RUN_COMMANDS)) {
            // carried out
        } else if (int op = assignment_op()) {
            symbol_assignment(gv, word, 0, op);
        } else {
            serror(65, word);
        }
    }
    defsyms(front, gv->defsyms_cnt);
    script.preparse = 0;
}

int is_ld_script(ObjectUnit* obj) { return obj && obj->objname && !strncmp(obj->objname, "Linker Script ", 14); }

void linker_script_statements(GlobalVars* gv)
{
    if (!script.base)
        return;
    script.preparse = 0;
    script.level = 0;
    script.current_ls = nullptr;
    script_statements_in_front(gv);
    script_statements_behind(gv);
}

// ---------------------------------------------------------------- a layout made again

std::function<void()> keep_statements(GlobalVars* gv)
{
    struct KeptSymbol {
        Symbol* sym;
        int64_t value;
        Section* relsect;
        uint8_t type;
        uint16_t flags;
        uint8_t info, bind;
        uint32_t size;
    };
    std::vector<KeptSymbol> syms;
    if (script.obj)
        for (Symbol* s : each_objsym(script.obj))
            syms.push_back({s, s->value, s->relsect, s->type, s->flags, s->info, s->bind, s->size});
    std::vector<Symbol*> listed;
    for (Symbol* s : each<Symbol>(gv->scriptsymbols))
        listed.push_back(s);
    return [gv, syms = std::move(syms), listed = std::move(listed), ev = evaluated, ip = inert_provides,
            st = script]() {
        for (const KeptSymbol& k : syms) {
            k.sym->value = k.value;
            k.sym->relsect = k.relsect;
            k.sym->type = k.type;
            k.sym->flags = k.flags;
            k.sym->info = k.info;
            k.sym->bind = k.bind;
            k.sym->size = k.size;
        }
        initlist(&gv->scriptsymbols);
        for (Symbol* s : listed)
            addtail(&gv->scriptsymbols, &s->n);
        evaluated = ev;
        inert_provides = ip;
        script = st;
    };
}

std::function<void()> script_keep_layout(GlobalVars* gv)
{
    std::vector<std::function<void()>> parts = {keep_regions(gv), keep_statements(gv), keep_placement(gv)};
    return [parts = std::move(parts)]() {
        for (const auto& restore : parts)
            restore();
    };
}
