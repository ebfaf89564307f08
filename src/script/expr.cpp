// Linker script lexer and expressions: words, characters, quoted strings,
// comments and skipped blocks, and the recursive-descent evaluator with its
// functions (ADDR, ALIGN, LOADADDR, MAX, MIN, SIZEOF, SIZEOF_HEADERS).
// Expressions are evaluated while they are parsed: the parse-only context
// reads exactly the same text and evaluates nothing.
#include "expr.h"

#include "../engine/linker.h"
#include "ldscript.h"

#include <cstring>

// ---------------------------------------------------------------- character classes

static constexpr uint8_t class_of(int c)
{
    uint8_t v = 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_')
        v |= VC_ALPHA;
    if (c >= '0' && c <= '9')
        v |= VC_DIGIT;
    if (c == '*' || c == '?' || c == '/')
        v |= VC_WILD;
    if (c == '!' || c == '%' || c == '+' || c == '-' || c == ':' || c == '=' || c == '@' || c == '[' || c == ']' ||
        c == '^' || c == '{' || c == '}' || c == '/')
        v |= VC_FNAME;
    if (c >= 0xc0 && c <= 0xff)
        v |= VC_HIGH;
    if (c == '-')
        v |= VC_DASH;
    return v;
}

struct ClassTable {
    uint8_t v[256];
    constexpr ClassTable() : v()
    {
        for (int i = 0; i < 256; i++)
            v[i] = class_of(i);
    }
};
static constexpr ClassTable class_table;

const uint8_t validchars[256] = {
#define R(i) class_table.v[i], class_table.v[i + 1], class_table.v[i + 2], class_table.v[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

// ---------------------------------------------------------------- lexer state

namespace {

// The last characters handed out by getchr, so that back() can return
// exactly those (and nothing else).
struct Given {
    const char* before;
    int line;
    const char* after;
};
constexpr int HISTORY = 8;

struct Lexer {
    GlobalVars* gv = nullptr;
    const char* name = "";
    const char* p = "";
    int line = 1;
    ExprMode mode = EXPR_ABSOLUTE;
    int64_t dot = 0;
    int depth = 0;
    int mute = 0;
    int reported = 0;
    Given hist[HISTORY] = {};
    int nhist = 0;
};

Lexer L;
char wordbuf[MAXWORD + 1];
char quotebuf[MAXWORD + 1];

inline bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline int cur() { return static_cast<unsigned char>(*L.p); }
// The character k places ahead, or 0 when the text ends before it.
inline int peek(int k)
{
    for (int i = 0; i < k; i++)
        if (!L.p[i])
            return 0;
    return static_cast<unsigned char>(L.p[k]);
}
inline void adv()
{
    if (*L.p) {
        if (*L.p == '\n')
            L.line++;
        L.p++;
    }
}

} // namespace

void init_parser(GlobalVars* gv, const char* name, const char* text, int line)
{
    L.gv = gv;
    L.name = name ? name : "";
    L.p = text ? text : "";
    L.line = line;
    L.nhist = 0;
    L.depth = 0;
}

void skip()
{
    for (;;) {
        while (is_blank(cur()))
            adv();
        if (cur() == '/' && L.p[1] == '*') {
            adv();
            adv();
            while (cur() && !(cur() == '*' && L.p[1] == '/'))
                adv();
            if (cur()) {
                adv();
                adv();
            }
            continue;
        }
        return;
    }
}

const char* skipblanks(const char* p)
{
    while (is_blank(static_cast<unsigned char>(*p)))
        p++;
    return p;
}

int getchr()
{
    skip();
    if (L.nhist == HISTORY) {
        memmove(L.hist, L.hist + 1, sizeof(Given) * (HISTORY - 1));
        L.nhist--;
    }
    Given& g = L.hist[L.nhist++];
    g.before = L.p;
    g.line = L.line;
    int c = cur();
    adv();
    g.after = L.p;
    return c;
}

void back(int n)
{
    while (n-- > 0 && L.nhist > 0) {
        Given& g = L.hist[L.nhist - 1];
        if (g.after != L.p) {
            // Something else has read on since: there is nothing to give back.
            L.nhist = 0;
            return;
        }
        L.p = g.before;
        L.line = g.line;
        L.nhist--;
    }
}

const char* gettxtptr() { return L.p; }
void lex_setpos(const char* p, int line)
{
    L.p = p;
    L.line = line;
    L.nhist = 0;
}
int getlineno() { return L.line; }
const char* getlexname() { return L.name; }
GlobalVars* getlexgv() { return L.gv; }
void lex_mute(int delta) { L.mute += delta; }
bool lex_muted() { return L.mute > 0; }
int lex_reported() { return L.reported; }
void lex_count_report() { L.reported++; }

char* getarg(uint8_t mask)
{
    skip();
    if (!(validchars[cur()] & mask))
        return nullptr;
    uint8_t m = mask | VC_DIGIT;
    // Patterns go on across '-', as in ".note.GNU-stack" or "crt-begin.o".
    // Expressions read their names with another mask, so ". = .-4" is
    // still a subtraction.
    if (mask & VC_WILD)
        m |= VC_DASH;
    int n = 0;
    while (n < MAXWORD && cur() && (validchars[cur()] & m)) {
        wordbuf[n++] = static_cast<char>(cur());
        adv();
    }
    wordbuf[n] = 0;
    return wordbuf;
}

char* getquoted()
{
    skip();
    if (cur() != '"')
        return nullptr;
    adv();
    int n = 0;
    while (n < MAXWORD) {
        int c = cur();
        if (!c)
            break;
        adv();
        if (c == '"' || c == '\n')
            break;
        quotebuf[n++] = static_cast<char>(c);
    }
    quotebuf[n] = 0;
    return quotebuf;
}

void skipblock(int depth, int open, int close)
{
    for (;;) {
        skip();
        int c = cur();
        if (!c)
            return;
        adv();
        if (open && c == open)
            depth++;
        else if (c == close && --depth <= 0)
            return;
    }
}

// ---------------------------------------------------------------- parsing helpers

int startofblock(int c)
{
    int ch = getchr();
    if (ch == c)
        return 1;
    serror(66, c);
    back(1);
    return 0;
}

int endofblock(int open, int close)
{
    if (getchr() == close)
        return 1;
    serror(66, close);
    skipblock(1, open, close);
    return 0;
}

void skip_expr(int provide)
{
    if (provide)
        skipblock(1, '(', ')');
    skipblock(1, 0, ';');
}

char* getfilename()
{
    skip();
    if (cur() == '"')
        return getquoted();
    return getarg(WM_FILENAME);
}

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

bool evaluating() { return L.mode != EXPR_PARSEONLY; }

// Combines two operands of a binary operator.
Val binop(int type, Val l, Val r)
{
    Val res;
    res.abs = l.abs && r.abs;
    int64_t a = l.v, b = r.v;
    switch (type) {
    case 0: res.v = wrap(u(a) + u(b)); break;
    case 1:
        res.v = wrap(u(a) - u(b));
        if (!l.abs && !r.abs)
            res.abs = true; // the difference of two addresses
        break;
    case 2: res.v = wrap(u(a) * u(b)); break;
    case 3:
    case 4:
        if (b == 0) {
            if (evaluating())
                serror(103);
            res.v = 0;
        } else
            res.v = type == 3 ? sdiv(a, b) : srem(a, b);
        break;
    case 7: res.v = (a && b) ? 1 : 0; break;
    case 8: res.v = (a || b) ? 1 : 0; break;
    case 9: res.v = a & b; break;
    case 10: res.v = a | b; break;
    case 11: res.v = a ^ b; break;
    case 13: res.v = wrap(u(a) << (b & 63)); break;
    case 14: res.v = a >> (b & 63); break;
    case 15: res.v = a < b; break;
    case 16: res.v = a > b; break;
    case 17: res.v = a <= b; break;
    case 18: res.v = a >= b; break;
    case 19: res.v = a != b; break;
    case 20: res.v = a == b; break;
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
            t = 2;
        else if (c == '/')
            t = 3;
        else if (c == '%')
            t = 4;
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
        l = binop(c == '+' ? 0 : 1, l, multiplicative_expr());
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
        l = binop(c == '<' ? 13 : 14, l, additive_expr());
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
            t = c == '<' ? 17 : 18;
            take(2);
        } else {
            t = c == '<' ? 15 : 16;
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
        l = binop(c == '=' ? 20 : 19, l, relational_expr());
    }
}

Val and_expr()
{
    Val l = equality_expr();
    while (cur() == '&' && peek(1) != '&') {
        take(1);
        l = binop(9, l, equality_expr());
    }
    return l;
}

Val exclusive_or_expr()
{
    Val l = and_expr();
    while (cur() == '^') {
        take(1);
        l = binop(11, l, and_expr());
    }
    return l;
}

Val inclusive_or_expr()
{
    Val l = exclusive_or_expr();
    while (cur() == '|' && peek(1) != '|') {
        take(1);
        l = binop(10, l, exclusive_or_expr());
    }
    return l;
}

Val logical_and_expr()
{
    Val l = inclusive_or_expr();
    while (cur() == '&' && peek(1) == '&') {
        take(2);
        l = binop(7, l, inclusive_or_expr());
    }
    return l;
}

Val expression()
{
    Val l = logical_and_expr();
    while (cur() == '|' && peek(1) == '|') {
        take(2);
        l = binop(8, l, logical_and_expr());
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
    if (LinkedSection* ls = getsection(gv))
        *value = which == 0 ? ls->base : which == 1 ? ls->copybase : ls->size;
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
    MemoryBlock* def = script_default_region();
    if (!find_phdr(gv->phdrlist, " headers", def, def))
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
        if (L.mode == EXPR_ABSOLUTE)
            serror(101);
        else if (L.mode == EXPR_VALUE)
            res = {L.dot, false};
        skip();
        return res;
    }

    if (L.mode == EXPR_PARSEONLY) {
        if (find_function(name))
            pass_over_arguments();
        skip();
        return res;
    }

    if (Symbol* sym = findsymbol(L.gv, nullptr, name)) {
        if (sym->type == SYM_ABS)
            res = absval(sym->value);
        else if (L.mode == EXPR_ABSOLUTE)
            serror(102, name);
        else if (sym->type == SYM_RELOC && sym->relsect && sym->relsect->lnksec)
            res = {wrap(u(sym->value) + sym->relsect->va), false};
        else
            serror(106, name);
        skip();
        return res;
    }

    if (FuncHandler f = find_function(name)) {
        if (L.mode == EXPR_ABSOLUTE) {
            serror(105);
        } else if (L.depth >= MAXEXPRDEPTH) {
            serror(134, MAXEXPRDEPTH);
            pass_over_arguments();
        } else {
            L.depth++;
            int64_t v = 0;
            int isabs = f(L.gv, L.dot, &v);
            L.depth--;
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
        if (L.depth >= MAXEXPRDEPTH) {
            // Nested too deeply to evaluate: the group is passed over.
            serror(134, MAXEXPRDEPTH);
            skipblock(1, '(', ')');
            skip();
            return absval(0);
        }
        skip();
        L.depth++;
        Val v = expression();
        L.depth--;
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
    ExprMode savemode = L.mode;
    int64_t savedot = L.dot;
    L.mode = mode;
    L.dot = dot;
    skip();
    Val v = expression();
    L.mode = savemode;
    L.dot = savedot;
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
