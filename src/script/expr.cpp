// Linker script expressions: the recursive-descent evaluator and its
// functions (ADDR, ALIGN, LOADADDR, MAX, MIN, SIZEOF, SIZEOF_HEADERS, and
// GNU ld's DEFINED, ORIGIN, LENGTH, CONSTANT, DATA_SEGMENT_ALIGN, ...).
// Expressions are evaluated while they are parsed: the parse-only context
// reads exactly the same text and evaluates nothing.
#include "expr.h"

#include "../engine/linker.h"
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace {

// The context of the expression being read (see parse_expr_mode).
struct Context {
    ExprMode mode = EXPR_ABSOLUTE;
    int64_t dot = 0;
};
Context X;

// The expressions read the text character by character.
inline int cur() { return lex_peek(0); }
inline int peek(int k) { return lex_peek(k); }
inline void adv() { lex_adv(); }

} // namespace

int64_t term_absexp()
{
    int64_t v = 0;
    if (!startofblock('('))
        return 0;
    parse_expr_mode(EXPR_ABSOLUTE, 0, &v);
    endofblock('(', ')');
    return v;
}

// ---------------------------------------------------------------- SIZEOF_HEADERS

// SIZEOF_HEADERS counts the segments known when it is evaluated, but
// placing the sections may start more (another PT_LOAD behind a gap of a
// page, a segment of a region met late): the engine then makes the layout
// again, and SIZEOF_HEADERS answers at least the room the last one needed.
// Neither value is part of the layout that is kept and put back.
static uint64_t headers_least;    // the least room to answer
static uint64_t headers_answered; // the most answered while placing
// The reading of the assignments behind the layout answers the final
// room: that is not what the layout placed by.
static bool headers_final;

void sizeofheaders_final(bool on) { headers_final = on; }

void script_reserve_headers(uint64_t room)
{
    headers_least = std::max(headers_least, room);
    headers_answered = 0;
}

uint64_t script_headers_answered() { return headers_answered; }

// ---------------------------------------------------------------- expressions

namespace {

// A value and what it is: absolute, or an address, relative to the output
// section `sec` (null: to the one `.` is in, for `.` and what derives from it).
struct Val {
    int64_t v;
    bool abs;
    LinkedSection* sec = nullptr;
    // The symbol the value is, when the expression is just its name (also
    // in parentheses or as the branch of `?:` taken).
    const Symbol* src = nullptr;
};

// The output section of the relocatable value a function or an argument
// gave last (set by parse_expr_mode and ADDR).
LinkedSection* rel_sec;
// The expression stands outside the output sections (expr_outside_sections).
bool outside_sections;
// The PROVIDE whose value is being evaluated (expr_providing).
const Symbol* providing;
// The symbol the last expression was the name of (expr_source).
const Symbol* sole_source;

inline Val absval(int64_t v) { return {v, true}; }
inline int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }
inline uint64_t u(int64_t v) { return static_cast<uint64_t>(v); }

// Signed division and remainder that never trap: by 0 they are reported
// and give 0; the one overflowing quotient wraps around.
int64_t sdiv(int64_t a, int64_t b)
{
    if (b == -1)
        return wrap(0 - u(a));
    return a / b;
}
int64_t srem(int64_t a, int64_t b)
{
    if (b == -1)
        return 0;
    return a % b;
}

bool evaluating() { return X.mode != EXPR_PARSEONLY; }

// Reads a part of the expression whose value is not wanted (the branch of
// `?:` not taken, the right side of `&&` and `||` once the left decides):
// names in it need not be defined.
template <class F> auto unevaluated(F f)
{
    ExprMode m = X.mode;
    X.mode = EXPR_PARSEONLY;
    auto v = f();
    X.mode = m;
    return v;
}

// The binary operators.
enum Op {
    OP_ADD = 0, OP_SUB = 1, OP_MUL = 2, OP_DIV = 3, OP_MOD = 4,
    OP_LAND = 7, OP_LOR = 8, OP_AND = 9, OP_OR = 10, OP_XOR = 11, OP_SHL = 13, OP_SHR = 14,
    OP_LT = 15, OP_GT = 16, OP_LE = 17, OP_GE = 18, OP_NE = 19, OP_EQ = 20,
};

// Combines two operands of a binary operator.
Val binop(int type, Val l, Val r)
{
    Val res;
    res.abs = l.abs && r.abs;
    res.sec = l.abs ? r.sec : l.sec;
    int64_t a = l.v, b = r.v;
    switch (type) {
    case OP_ADD: res.v = wrap(u(a) + u(b)); break;
    case OP_SUB:
        res.v = wrap(u(a) - u(b));
        if (!l.abs && !r.abs) {
            res.abs = true; // the difference of two addresses
            res.sec = nullptr;
        }
        break;
    case OP_MUL: res.v = wrap(u(a) * u(b)); break;
    case OP_DIV:
    case OP_MOD:
        if (b == 0) {
            if (evaluating())
                serror(103);
            res.v = 0;
        } else
            res.v = type == OP_DIV ? sdiv(a, b) : srem(a, b);
        break;
    case OP_LAND: res.v = (a && b) ? 1 : 0; break;
    case OP_LOR: res.v = (a || b) ? 1 : 0; break;
    case OP_AND: res.v = a & b; break;
    case OP_OR: res.v = a | b; break;
    case OP_XOR: res.v = a ^ b; break;
    case OP_SHL: res.v = wrap(u(a) << (b & 63)); break;
    case OP_SHR: res.v = a >> (b & 63); break;
    case OP_LT: res.v = a < b; break;
    case OP_GT: res.v = a > b; break;
    case OP_LE: res.v = a <= b; break;
    case OP_GE: res.v = a >= b; break;
    case OP_NE: res.v = a != b; break;
    case OP_EQ: res.v = a == b; break;
    default: ierror("eval_expr: Illegal tree type %d", type);
    }
    // Outside the output sections a number is an absolute address, and an
    // address in a section combined with it is absolute too (`sym + 4`),
    // as in GNU ld; what derives from `.` stays in the section `.` is in.
    if (outside_sections && !res.abs && ((l.abs && r.sec) || (r.abs && l.sec))) {
        res.abs = true;
        res.sec = nullptr;
    }
    return res;
}

Val expression();

// Consumes an operator of n characters and the blanks behind it.
inline void take(int n)
{
    while (n--)
        adv();
    skip();
}

Val primary_expr();

Val unary_expr()
{
    int c = cur();
    if (c == '-' || c == '~' || c == '!' || c == '+') {
        take(1);
        Val v = primary_expr();
        switch (c) {
        case '-': v.v = wrap(0 - u(v.v)); break;
        case '~': v.v = ~v.v; break;
        case '!': v.v = v.v == 0; break;
        default: break;
        }
        if (c != '+')
            v.src = nullptr;
        return v;
    }
    return primary_expr();
}

// The output section name /DISCARD/ behind an expression (`=0` ending the
// description before it) is no division.
bool discard_ahead()
{
    static const char name[] = "/DISCARD/";
    for (int i = 0; name[i]; i++)
        if (peek(i) != name[i])
            return false;
    return true;
}

Val multiplicative_expr()
{
    Val l = unary_expr();
    for (;;) {
        int c = cur(), t;
        if (c == '*')
            t = OP_MUL;
        else if (c == '/' && !discard_ahead())
            t = OP_DIV;
        else if (c == '%')
            t = OP_MOD;
        else
            return l;
        take(1);
        l = binop(t, l, unary_expr());
    }
}

Val additive_expr()
{
    Val l = multiplicative_expr();
    for (;;) {
        int c = cur();
        if (c != '+' && c != '-')
            return l;
        take(1);
        l = binop(c == '+' ? OP_ADD : OP_SUB, l, multiplicative_expr());
    }
}

Val shift_expr()
{
    Val l = additive_expr();
    for (;;) {
        int c = cur();
        if ((c != '<' && c != '>') || peek(1) != c)
            return l;
        take(2);
        l = binop(c == '<' ? OP_SHL : OP_SHR, l, additive_expr());
    }
}

Val relational_expr()
{
    Val l = shift_expr();
    for (;;) {
        int c = cur();
        if ((c != '<' && c != '>') || peek(1) == c)
            return l;
        int t;
        if (peek(1) == '=') {
            t = c == '<' ? OP_LE : OP_GE;
            take(2);
        } else {
            t = c == '<' ? OP_LT : OP_GT;
            take(1);
        }
        l = binop(t, l, shift_expr());
    }
}

Val equality_expr()
{
    Val l = relational_expr();
    for (;;) {
        int c = cur();
        if ((c != '=' && c != '!') || peek(1) != '=')
            return l;
        take(2);
        l = binop(c == '=' ? OP_EQ : OP_NE, l, relational_expr());
    }
}

Val and_expr()
{
    Val l = equality_expr();
    while (cur() == '&' && peek(1) != '&') {
        take(1);
        l = binop(OP_AND, l, equality_expr());
    }
    return l;
}

Val exclusive_or_expr()
{
    Val l = and_expr();
    while (cur() == '^') {
        take(1);
        l = binop(OP_XOR, l, and_expr());
    }
    return l;
}

Val inclusive_or_expr()
{
    Val l = exclusive_or_expr();
    while (cur() == '|' && peek(1) != '|') {
        take(1);
        l = binop(OP_OR, l, exclusive_or_expr());
    }
    return l;
}

Val logical_and_expr()
{
    Val l = inclusive_or_expr();
    while (cur() == '&' && peek(1) == '&') {
        take(2);
        Val r = evaluating() && !l.v ? unevaluated(inclusive_or_expr) : inclusive_or_expr();
        l = binop(OP_LAND, l, r);
    }
    return l;
}

Val logical_or_expr()
{
    Val l = logical_and_expr();
    while (cur() == '|' && peek(1) == '|') {
        take(2);
        Val r = evaluating() && l.v ? unevaluated(logical_and_expr) : logical_and_expr();
        l = binop(OP_LOR, l, r);
    }
    return l;
}

// cond ? a : b, right-associative; only the branch taken is evaluated.
Val expression()
{
    Val c = logical_or_expr();
    if (cur() != '?')
        return c;
    take(1);
    bool first = !evaluating() || c.v != 0;
    Val a = first ? expression() : unevaluated(expression);
    if (cur() != ':') {
        serror(66, ':');
        return a;
    }
    take(1);
    Val b = first && evaluating() ? unevaluated(expression) : expression();
    return first ? a : b;
}

Val number()
{
    uint64_t v = 0;
    if (cur() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        adv();
        adv();
        for (;;) {
            int c = cur(), d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            v = v * 16 + d;
            adv();
        }
    } else if (cur() == '0') {
        while (cur() >= '0' && cur() <= '7') {
            v = v * 8 + (cur() - '0');
            adv();
        }
    } else {
        while (cur() >= '0' && cur() <= '9') {
            v = v * 10 + (cur() - '0');
            adv();
        }
    }
    if (cur() == 'K' || cur() == 'k') {
        v <<= 10;
        adv();
    } else if (cur() == 'M' || cur() == 'm') {
        v <<= 20;
        adv();
    }
    skip();
    return absval(wrap(v));
}

// ---------------------------------------------------------------- functions

// Each reads its own argument list and returns non-zero for an absolute
// result. `dot` is the value of `.` in the enclosing expression.
using FuncHandler = int (*)(GlobalVars* gv, int64_t dot, int64_t* value);

// An argument read in the context of the enclosing expression.
int argument(int64_t* v)
{
    *v = 0;
    return parse_expr_mode(X.mode, X.dot, v);
}

// `,` between two arguments; error 66 and the rest of the list passed
// over when it is missing.
bool comma()
{
    if (getchr() == ',')
        return true;
    serror(66, ',');
    back(1);
    skipblock(1, '(', ')');
    return false;
}

// ADDR, LOADADDR, SIZEOF, ALIGNOF: a field of an output section at this moment.
enum Field { F_ADDR, F_LOADADDR, F_SIZEOF, F_ALIGNOF };
int section_field(GlobalVars* gv, int64_t* value, Field which)
{
    *value = 0;
    if (!startofblock('('))
        return 1;
    if (LinkedSection* ls = getsection(gv)) {
        switch (which) {
        case F_ADDR:
            *value = ls->base;
            rel_sec = ls;
            break;
        case F_LOADADDR: *value = ls->copybase; break;
        case F_SIZEOF: *value = ls->size; break;
        case F_ALIGNOF: *value = int64_t{1} << (ls->alignment & 63); break;
        }
        // A load address is fixed where its section is placed: one placed
        // later has no address yet.
        if (script.load_address && !(ls->ld_flags & LSF_REACHED) && script.current_ls)
            serror(171, script.current_ls->name, ls->name);
    }
    endofblock('(', ')');
    return 1;
}

// An output section's address is relative to it, as a symbol in it is.
int sf_addr(GlobalVars* gv, int64_t, int64_t* value)
{
    rel_sec = nullptr;
    section_field(gv, value, F_ADDR);
    return rel_sec ? 0 : 1;
}
int sf_loadaddr(GlobalVars* gv, int64_t, int64_t* value) { return section_field(gv, value, F_LOADADDR); }
int sf_sizeof(GlobalVars* gv, int64_t, int64_t* value) { return section_field(gv, value, F_SIZEOF); }
int sf_alignof(GlobalVars* gv, int64_t, int64_t* value) { return section_field(gv, value, F_ALIGNOF); }

// v moved up to a multiple of n; n 0 is reported (unless the argument was
// already) and leaves v.
int64_t align_up(int64_t v, int64_t n, int reported_before)
{
    if (n == 0) {
        if (lex_reported() == reported_before && evaluating())
            serror(103);
        return v;
    }
    int64_t t = wrap(u(v) + u(n) - 1);
    return wrap(u(t) - u(srem(t, n)));
}

// ALIGN(n): `.` moved up to a multiple of n; ALIGN(exp, n): exp moved up,
// absolute when exp is.
int sf_align(GlobalVars*, int64_t dot, int64_t* value)
{
    int before = lex_reported();
    *value = dot;
    if (!startofblock('('))
        return 0;
    int64_t a = 0, n = 0;
    int aabs = argument(&a);
    if (getchr() == ',') {
        argument(&n);
        endofblock('(', ')');
        *value = align_up(a, n, before);
        return aabs;
    }
    back(1);
    endofblock('(', ')');
    if (X.mode == EXPR_ABSOLUTE || X.mode == EXPR_TOPLEVEL) {
        serror(101);
        *value = 0;
        return 1;
    }
    *value = align_up(dot, a, before);
    return 0;
}

// MIN and MAX: both arguments in the enclosing context.
int minmax(int64_t* value, bool want_max)
{
    *value = 0;
    if (!startofblock('('))
        return 1;
    int64_t a = 0, b = 0;
    int aabs = argument(&a), babs = 1;
    if (comma()) {
        babs = argument(&b);
        endofblock('(', ')');
    }
    bool first = want_max ? a >= b : a <= b;
    *value = first ? a : b;
    return first ? aabs : babs;
}

int sf_max(GlobalVars*, int64_t, int64_t* value) { return minmax(value, true); }
int sf_min(GlobalVars*, int64_t, int64_t* value) { return minmax(value, false); }

int sf_sizeofheaders(GlobalVars* gv, int64_t, int64_t* value)
{
    // A Linux program maps its headers in front of its first section without
    // a PT_PHDR entry of its own, unless it has an interpreter (which the
    // layout decides).
    MemoryBlock* def = script_default_region();
    if (!(dest_fmt(gv)->flags & TFF_GNUSTACK) && !find_phdr(gv->phdrlist, " headers", def, def))
        add_phdr(gv, " headers", PT_PHDR, PHDR_PHDRS, -1, def, def);
    gv->sizeof_headers_used = 1;
    uint64_t room = std::max<uint64_t>(static_cast<uint32_t>(dest_fmt(gv)->headersize(gv)), headers_least);
    if (!headers_final)
        headers_answered = std::max(headers_answered, room);
    *value = static_cast<int64_t>(room);
    return 1;
}

// One expression in parentheses, in the enclosing context.
int one_argument(int64_t* value)
{
    *value = 0;
    if (!startofblock('('))
        return 1;
    int isabs = argument(value);
    endofblock('(', ')');
    return isabs;
}

int sf_absolute(GlobalVars*, int64_t, int64_t* value)
{
    one_argument(value);
    return 1;
}

// The number of bits needed for values below x: 0 for 0 and 1.
int sf_log2ceil(GlobalVars*, int64_t, int64_t* value)
{
    int64_t x = 0;
    one_argument(&x);
    int n = 0;
    while (n < 64 && (uint64_t{1} << n) < u(x))
        n++;
    *value = n;
    return 1;
}

// A name in parentheses (quoted or not); null, reported, when missing.
const char* name_argument(bool quoted_too)
{
    if (!startofblock('('))
        return nullptr;
    const char* w = quoted_too ? getquoted() : nullptr;
    if (!w)
        w = getarg(WM_NAME);
    if (!w) {
        serror(78);
        skipblock(1, '(', ')');
        return nullptr;
    }
    return w;
}

int sf_defined(GlobalVars* gv, int64_t, int64_t* value)
{
    *value = 0;
    const char* w = name_argument(false);
    if (!w)
        return 1;
    Symbol* s = findsymbol(gv, nullptr, w);
    *value = s && s->type != SYM_UNDEF ? 1 : 0;
    // An assignment of the script defines the name only behind it, unless
    // an object defines it too.
    if (s && (s->flags & SYMF_ASSIGNED) && !assigned_before(s) && !(s->flags & SYMF_OVERRIDES))
        *value = 0;
    endofblock('(', ')');
    return 1;
}

// ORIGIN(region), LENGTH(region).
int region_field(int64_t* value, bool origin)
{
    *value = 0;
    const char* w = name_argument(false);
    if (!w)
        return 1;
    if (MemoryBlock* m = find_memblock(w))
        *value = origin ? m->origin : m->length;
    else
        serror(70, w);
    endofblock('(', ')');
    return 1;
}
// A region's origin is an address, as `.` is (GNU ld gives it the section
// `.` is in): a symbol assigned it belongs to that section. Where only
// numbers count (MEMORY, FILL) it is a number.
int sf_origin(GlobalVars*, int64_t, int64_t* value)
{
    int isabs = region_field(value, true);
    return X.mode == EXPR_VALUE ? 0 : isabs;
}
int sf_length(GlobalVars*, int64_t, int64_t* value) { return region_field(value, false); }

// The page sizes of the output format: the largest a loader may use, and
// the common one (4K on machines whose largest is 64K, as GNU ld has it).
int sf_constant(GlobalVars* gv, int64_t, int64_t* value)
{
    *value = 0;
    const char* w = name_argument(false);
    if (!w)
        return 1;
    int64_t page = dest_fmt(gv)->page_size ? dest_fmt(gv)->page_size : 1;
    if (!strcmp(w, "MAXPAGESIZE"))
        *value = page;
    else if (!strcmp(w, "COMMONPAGESIZE"))
        *value = page > 0x2000 ? 0x1000 : page;
    else
        serror(153, w);
    endofblock('(', ')');
    return 1;
}

// SEGMENT_START("segment", default): quarn has no option that moves a
// segment, so the default.
int sf_segment_start(GlobalVars*, int64_t, int64_t* value)
{
    *value = 0;
    if (!name_argument(true))
        return 1;
    int64_t v = 0;
    if (!comma())
        return 1;
    int isabs = argument(&v);
    endofblock('(', ')');
    *value = v;
    // The start of a segment is an address, as in GNU ld: inside SECTIONS
    // relative to the section it leads to.
    if (X.mode == EXPR_VALUE)
        return 0;
    return isabs;
}

// ASSERT(exp, "message") inside an expression: fatal when exp is 0, else exp.
int sf_assert(GlobalVars*, int64_t, int64_t* value)
{
    *value = 0;
    if (!startofblock('('))
        return 1;
    int isabs = argument(value);
    char msg[MAXWORD + 1] = "";
    if (getchr() == ',') {
        if (const char* q = getquoted())
            strcpy(msg, q);
    } else {
        back(1);
    }
    endofblock('(', ')');
    if (evaluating() && *value == 0)
        serror(73, msg);
    return isabs;
}

// The common page of the last DATA_SEGMENT_ALIGN with a relro part.
static int64_t relro_page;

// DATA_SEGMENT_ALIGN(maxpagesize, commonpagesize): the data segment begins
// one largest page above `.`, at the same offset in its page, so that the
// last page of the code and the first of the data can share a page of the
// file. With -z relro and the size of the read-only-after-relocation part
// known (GlobalVars.relro_size, from the format), it begins so much later
// that this part ends on a common page, as far as its alignment allows.
// DATA_SEGMENT_END leaves the address alone.
int sf_data_segment_align(GlobalVars* gv, int64_t dot, int64_t* value)
{
    *value = dot;
    if (!startofblock('('))
        return 0;
    int before = lex_reported();
    int64_t maxpage = 0, common = 0;
    argument(&maxpage);
    if (!comma())
        return 0;
    argument(&common);
    endofblock('(', ')');
    if (maxpage <= 0) {
        if (lex_reported() == before && evaluating())
            serror(103);
        return 0;
    }
    *value = wrap(u(align_up(dot, maxpage, before)) + (u(dot) & (u(maxpage) - 1)));
    relro_page = 0;
    if (gv->relro_size && common > 0 && !(common & (common - 1))) {
        relro_page = common;
        int64_t start = *value;
        int64_t a = int64_t(1) << gv->relro_align;
        int64_t end = (start + gv->relro_size + common - 1) & ~(common - 1);
        int64_t at = (end - gv->relro_size) & ~(a - 1);
        *value = at < start ? at + common : at;
    }
    return 0;
}

// DATA_SEGMENT_RELRO_END(offset, exp): with the relro part measured, `.`
// moves up so that exp + offset, and the part the format says follows
// (GlobalVars.relro_after: .got.plt with -z now), end on the common page
// of DATA_SEGMENT_ALIGN, should that not have managed it alone.
int sf_data_segment_relro_end(GlobalVars* gv, int64_t dot, int64_t* value)
{
    *value = dot;
    if (!startofblock('('))
        return 0;
    int64_t offset = 0, exp = 0;
    argument(&offset);
    if (!comma())
        return 0;
    argument(&exp);
    endofblock('(', ')');
    if (gv->relro_size && relro_page > 0) {
        int64_t end = exp + offset + gv->relro_after;
        end = (end + relro_page - 1) & ~(relro_page - 1);
        *value = std::max(dot, end - offset - static_cast<int64_t>(gv->relro_after));
    }
    return 0;
}

int sf_data_segment_end(GlobalVars*, int64_t, int64_t* value) { return one_argument(value); }

struct FuncRow {
    const char* name;
    FuncHandler handler;
    bool pure; // depends on no address: allowed in the absolute context too
};
constexpr FuncRow ldFunctions[] = {
    {"ABSOLUTE", sf_absolute, true},
    {"ADDR", sf_addr, false},
    {"ALIGN", sf_align, true},
    {"ALIGNOF", sf_alignof, false},
    {"ASSERT", sf_assert, true},
    {"CONSTANT", sf_constant, true},
    {"DATA_SEGMENT_ALIGN", sf_data_segment_align, false},
    {"DATA_SEGMENT_END", sf_data_segment_end, false},
    {"DATA_SEGMENT_RELRO_END", sf_data_segment_relro_end, false},
    {"DEFINED", sf_defined, true},
    {"LENGTH", sf_length, true},
    {"LOADADDR", sf_loadaddr, false},
    {"LOG2CEIL", sf_log2ceil, true},
    {"MAX", sf_max, true},
    {"MIN", sf_min, true},
    {"ORIGIN", sf_origin, true},
    {"SEGMENT_START", sf_segment_start, true},
    {"SIZEOF", sf_sizeof, false},
    {"SIZEOF_HEADERS", sf_sizeofheaders, false},
};

const FuncRow* find_function(const char* name)
{
    for (const FuncRow& f : ldFunctions)
        if (!strcmp(f.name, name))
            return &f;
    return nullptr;
}

// An argument list that is not read as such: passed over as a whole.
void pass_over_arguments()
{
    skip();
    if (cur() == '(') {
        adv();
        skipblock(1, '(', ')');
    }
}

Val name_primary()
{
    char* w = getarg(WM_NAME);
    if (!w) {
        serror(78);
        return absval(0);
    }
    char name[MAXWORD + 1];
    strcpy(name, w);
    Val res = absval(0);

    if (!strcmp(name, ".")) {
        if (X.mode == EXPR_ABSOLUTE || X.mode == EXPR_TOPLEVEL)
            serror(101);
        else if (X.mode == EXPR_VALUE)
            res = {X.dot, false};
        skip();
        return res;
    }

    if (X.mode == EXPR_PARSEONLY) {
        if (find_function(name))
            pass_over_arguments();
        skip();
        return res;
    }

    if (Symbol* sym = findsymbol(getlexgv(), nullptr, name)) {
        // In front of the script's assignment the name is still the
        // object's definition that the assignment overrides, until the
        // final reading, which sees the values of the readings before.
        if ((sym->flags & SYMF_OVERRIDES) && sees_overridden(sym))
            if (Symbol* o = overridden_definition(sym))
                sym = o;
        // A PROVIDE the script itself uses is a definition, unless only a
        // PROVIDE that nothing needs uses it.
        if ((sym->flags & SYMF_PROVIDED) &&
            (!providing || !(providing->flags & SYMF_PROVIDED) || (providing->flags & SYMF_REFERENCED)))
            sym->flags |= SYMF_REFERENCED;
        if (sym->type == SYM_ABS)
            res = absval(sym->value);
        else if (X.mode == EXPR_ABSOLUTE)
            serror(102, name);
        else if (sym->type == SYM_RELOC && sym->relsect && sym->relsect->lnksec)
            res = {wrap(u(sym->value) + sym->relsect->va), false, sym->relsect->lnksec};
        else
            serror(106, name);
        res.src = sym;
        skip();
        return res;
    }

    if (const FuncRow* f = find_function(name)) {
        if (X.mode == EXPR_ABSOLUTE && !f->pure) {
            serror(105);
        } else if (lex_depth() >= MAXEXPRDEPTH) {
            serror(134, MAXEXPRDEPTH);
            pass_over_arguments();
        } else {
            lex_nest(1);
            int64_t v = 0;
            rel_sec = nullptr;
            int isabs = f->handler(getlexgv(), X.dot, &v);
            lex_nest(-1);
            res = {v, isabs != 0, isabs ? nullptr : rel_sec};
        }
        skip();
        return res;
    }

    serror(104, name);
    skip();
    return res;
}

Val primary_expr()
{
    int c = cur();
    if (c == '(') {
        adv();
        if (lex_depth() >= MAXEXPRDEPTH) {
            // Nested too deeply to evaluate: the group is passed over.
            serror(134, MAXEXPRDEPTH);
            skipblock(1, '(', ')');
            skip();
            return absval(0);
        }
        skip();
        lex_nest(1);
        Val v = expression();
        lex_nest(-1);
        if (cur() == ')')
            adv();
        else
            serror(66, ')');
        skip();
        return v;
    }
    if (c >= '0' && c <= '9')
        return number();
    return name_primary();
}

} // namespace

int parse_expr_mode(ExprMode mode, int64_t dot, int64_t* value)
{
    ExprMode savemode = X.mode;
    int64_t savedot = X.dot;
    X.mode = mode;
    X.dot = dot;
    skip();
    Val v = expression();
    X.mode = savemode;
    X.dot = savedot;
    sole_source = mode == EXPR_PARSEONLY ? nullptr : v.src;
    if (mode == EXPR_PARSEONLY)
        return 1;
    *value = v.v;
    if (!v.abs)
        rel_sec = v.sec;
    return v.abs ? 1 : 0;
}

LinkedSection* expr_section() { return rel_sec; }

const Symbol* expr_source() { return sole_source; }

const Symbol* expr_providing(const Symbol* sym)
{
    const Symbol* old = providing;
    providing = sym;
    return old;
}

bool expr_outside_sections(bool outside)
{
    bool old = outside_sections;
    outside_sections = outside;
    return old;
}

int parse_assigned(ExprMode mode, int64_t dot, int op, int64_t old, int oldabs, int64_t* value)
{
    int isabs = parse_expr_mode(mode, dot, value);
    if (op == '=' || mode == EXPR_PARSEONLY)
        return isabs;
    int t;
    switch (op) {
    case '+': t = OP_ADD; break;
    case '-': t = OP_SUB; break;
    case '*': t = OP_MUL; break;
    case '/': t = OP_DIV; break;
    case '<': t = OP_SHL; break;
    case '>': t = OP_SHR; break;
    case '&': t = OP_AND; break;
    case '|': t = OP_OR; break;
    default: ierror("parse_assigned(): Illegal operator %c", op);
    }
    ExprMode savemode = X.mode;
    X.mode = mode;
    Val r = binop(t, Val{old, oldabs != 0}, Val{*value, isabs != 0});
    X.mode = savemode;
    *value = r.v;
    return r.abs ? 1 : 0;
}

int assignment_op()
{
    skip();
    int c = cur(), n = 0;
    if (c == '=' && peek(1) != '=')
        n = 1;
    else if ((c == '+' || c == '-' || c == '*' || c == '/' || c == '&' || c == '|') && peek(1) == '=')
        n = 2;
    else if ((c == '<' || c == '>') && peek(1) == c && peek(2) == '=')
        n = 3;
    if (!n)
        return 0;
    take(n);
    return c;
}

int parse_expr(int64_t caddr, int64_t* value)
{
    if (caddr == -1)
        return parse_expr_mode(EXPR_ABSOLUTE, 0, value);
    if (caddr == -2)
        return parse_expr_mode(EXPR_PARSEONLY, 0, value);
    return parse_expr_mode(EXPR_VALUE, caddr, value);
}

LinkedSection* getsection(GlobalVars* gv)
{
    // The name stands alone in its parentheses: it may hold a '-'.
    char* w = getarg(WM_NAME | VC_DASH);
    if (!w) {
        serror(78);
        return nullptr;
    }
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if (!strcmp(ls->name, w))
            return ls;
    serror(79, w);
    return nullptr;
}
