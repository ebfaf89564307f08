// Linker script expressions: the recursive-descent evaluator and its
// functions (ADDR, ALIGN, LOADADDR, MAX, MIN, SIZEOF, SIZEOF_HEADERS).
// Expressions are evaluated while they are parsed: the parse-only context
// reads exactly the same text and evaluates nothing.
#include "expr.h"

#include "../engine/linker.h"
#include "internal.h"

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

// ---------------------------------------------------------------- expressions

namespace {

struct Val {
    int64_t v;
    bool abs;
};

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
    int64_t a = l.v, b = r.v;
    switch (type) {
    case OP_ADD: res.v = wrap(u(a) + u(b)); break;
    case OP_SUB:
        res.v = wrap(u(a) - u(b));
        if (!l.abs && !r.abs)
            res.abs = true; // the difference of two addresses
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
        return v;
    }
    return primary_expr();
}

Val multiplicative_expr()
{
    Val l = unary_expr();
    for (;;) {
        int c = cur(), t;
        if (c == '*')
            t = OP_MUL;
        else if (c == '/')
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
        l = binop(OP_LAND, l, inclusive_or_expr());
    }
    return l;
}

Val expression()
{
    Val l = logical_and_expr();
    while (cur() == '|' && peek(1) == '|') {
        take(2);
        l = binop(OP_LOR, l, logical_and_expr());
    }
    return l;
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

// ADDR, LOADADDR, SIZEOF: a field of an output section at this moment.
int section_field(GlobalVars* gv, int64_t* value, int which)
{
    *value = 0;
    if (!startofblock('('))
        return 1;
    if (LinkedSection* ls = getsection(gv)) {
        *value = which == 0 ? ls->base : which == 1 ? ls->copybase : ls->size;
        // A load address is fixed where its section is placed: one placed
        // later has no address yet.
        if (script.load_address && !(ls->ld_flags & LSF_REACHED) && script.current_ls)
            serror(171, script.current_ls->name, ls->name);
    }
    endofblock('(', ')');
    return 1;
}

int sf_addr(GlobalVars* gv, int64_t, int64_t* value) { return section_field(gv, value, 0); }
int sf_loadaddr(GlobalVars* gv, int64_t, int64_t* value) { return section_field(gv, value, 1); }
int sf_sizeof(GlobalVars* gv, int64_t, int64_t* value) { return section_field(gv, value, 2); }

int sf_align(GlobalVars*, int64_t dot, int64_t* value)
{
    int before = lex_reported();
    int64_t n = term_absexp();
    if (n == 0) {
        // No alignment to a multiple of 0: say so (unless the argument was
        // already reported) and keep the address.
        if (lex_reported() == before)
            serror(103);
        *value = dot;
        return 0;
    }
    int64_t t = wrap(u(dot) + u(n) - 1);
    *value = wrap(u(t) - u(srem(t, n)));
    return 0;
}

// MIN and MAX: both arguments in the enclosing context.
int minmax(int64_t dot, int64_t* value, bool want_max)
{
    *value = 0;
    if (!startofblock('('))
        return 1;
    int64_t a = 0, b = 0;
    int aabs = parse_expr_mode(EXPR_VALUE, dot, &a), babs = 1;
    if (getchr() != ',') {
        serror(66, ',');
        back(1);
        skipblock(1, '(', ')');
        b = 0;
    } else {
        babs = parse_expr_mode(EXPR_VALUE, dot, &b);
        endofblock('(', ')');
    }
    bool first = want_max ? a >= b : a <= b;
    *value = first ? a : b;
    return first ? aabs : babs;
}

int sf_max(GlobalVars*, int64_t dot, int64_t* value) { return minmax(dot, value, true); }
int sf_min(GlobalVars*, int64_t dot, int64_t* value) { return minmax(dot, value, false); }

int sf_sizeofheaders(GlobalVars* gv, int64_t, int64_t* value)
{
    // A Linux program maps its headers in front of its first section without
    // a PT_PHDR entry of its own, unless it has an interpreter (which the
    // layout decides).
    MemoryBlock* def = script_default_region();
    if (!(dest_fmt(gv)->flags & TFF_GNUSTACK) && !find_phdr(gv->phdrlist, " headers", def, def))
        add_phdr(gv, " headers", PT_PHDR, PHDR_PHDRS, -1, def, def);
    *value = static_cast<uint32_t>(dest_fmt(gv)->headersize(gv));
    return 1;
}

struct FuncRow {
    const char* name;
    FuncHandler handler;
};
constexpr FuncRow ldFunctions[] = {
    {"ADDR", sf_addr},       {"ALIGN", sf_align}, {"LOADADDR", sf_loadaddr},           {"MAX", sf_max},
    {"MIN", sf_min},         {"SIZEOF", sf_sizeof}, {"SIZEOF_HEADERS", sf_sizeofheaders},
};

FuncHandler find_function(const char* name)
{
    for (const FuncRow& f : ldFunctions)
        if (!strcmp(f.name, name))
            return f.handler;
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
        if (X.mode == EXPR_ABSOLUTE)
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
        if (sym->type == SYM_ABS)
            res = absval(sym->value);
        else if (X.mode == EXPR_ABSOLUTE)
            serror(102, name);
        else if (sym->type == SYM_RELOC && sym->relsect && sym->relsect->lnksec)
            res = {wrap(u(sym->value) + sym->relsect->va), false};
        else
            serror(106, name);
        skip();
        return res;
    }

    if (FuncHandler f = find_function(name)) {
        if (X.mode == EXPR_ABSOLUTE) {
            serror(105);
        } else if (lex_depth() >= MAXEXPRDEPTH) {
            serror(134, MAXEXPRDEPTH);
            pass_over_arguments();
        } else {
            lex_nest(1);
            int64_t v = 0;
            int isabs = f(getlexgv(), X.dot, &v);
            lex_nest(-1);
            res = {v, isabs != 0};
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
    if (mode == EXPR_PARSEONLY)
        return 1;
    *value = v.v;
    return v.abs ? 1 : 0;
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
    char* w = getarg(WM_NAME);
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
