// The linker script's lexer: the character classes, words, quoted strings,
// comments, skipped blocks and the characters given back, and the block
// helpers every reader of the script shares.
#include "lexer.h"

#include <algorithm>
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
    int depth = 0; // of the expression being read
    int mute = 0;
    int reported = 0;
    int suppressed = 0;               // messages muted so far
    const char* open_comment = nullptr; // an unterminated comment reported already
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
            const char* start = L.p;
            int line = L.line;
            adv();
            adv();
            while (cur() && !(cur() == '*' && L.p[1] == '/'))
                adv();
            if (cur()) {
                adv();
                adv();
            } else if (start != L.open_comment) {
                // The comment runs to the end of the text: said once, where it begins.
                L.open_comment = start;
                serror_at(line, 167);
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

namespace {
const char* lines_name = nullptr;
std::vector<ScriptLines> script_lines;
} // namespace

void lex_set_lines(const char* name, std::vector<ScriptLines> lines)
{
    lines_name = name;
    script_lines = std::move(lines);
}

void lex_where(const char* name, int line, const char** file, int* fline)
{
    *file = name;
    *fline = line;
    if (!lines_name || !name || strcmp(name, lines_name) || script_lines.empty())
        return;
    auto it = std::upper_bound(script_lines.begin(), script_lines.end(), line,
                               [](int l, const ScriptLines& s) { return l < s.first; });
    if (it == script_lines.begin())
        return;
    --it;
    *file = it->file;
    *fline = it->line + (line - it->first);
}
const char* getlexname() { return L.name; }
GlobalVars* getlexgv() { return L.gv; }
int lex_peek(int k) { return peek(k); }
void lex_adv() { adv(); }
int lex_depth() { return L.depth; }
void lex_nest(int delta) { L.depth += delta; }
void lex_mute(int delta) { L.mute += delta; }
bool lex_muted() { return L.mute > 0; }
int lex_suppressed() { return L.suppressed; }
void lex_count_suppressed() { L.suppressed++; }
int lex_reported() { return L.reported; }
void lex_count_report() { L.reported++; }

// A character class `[...]` of a pattern at the read position: its length
// up to and including the `]`, or 0 when there is none on this line.
static int class_length()
{
    if (cur() != '[')
        return 0;
    for (int k = 1;; k++) {
        int c = peek(k);
        if (!c || c == '\n' || (k > 1 && c == '['))
            return 0;
        if (c == ']' && k > 1 + (peek(1) == '!' || peek(1) == '^'))
            return k + 1;
    }
}

char* getarg(uint8_t mask)
{
    skip();
    bool wild = mask & VC_WILD;
    if (!(validchars[cur()] & mask) && !(wild && class_length()))
        return nullptr;
    uint8_t m = mask | VC_DIGIT;
    // Patterns go on across '-', as in ".note.GNU-stack" or "crt-begin.o".
    // Expressions read their names with another mask, so ". = .-4" is
    // still a subtraction.
    if (mask & VC_WILD)
        m |= VC_DASH;
    int n = 0;
    while (n < MAXWORD && cur()) {
        if (int k = wild ? class_length() : 0) {
            // Patterns take their classes whole, as in `.text.[a-z]*`.
            for (int i = 0; i < k && n < MAXWORD; i++) {
                wordbuf[n++] = static_cast<char>(cur());
                adv();
            }
            continue;
        }
        if (!(validchars[cur()] & m))
            break;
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
