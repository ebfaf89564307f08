// Linker scripts given as input files, as Debian's libc.so and gcc's
// libgcc_s.so are: text that names the files to link instead. They are read
// completely first (INPUT, GROUP, AS_NEEDED, -lname; OUTPUT_FORMAT,
// OUTPUT_ARCH and SEARCH_DIR are accepted), then the files they name are
// found and loaded in their order, at the place of the script in the link.
#include "ldscript.h"
#include "lexer.h"

#include "../engine/linker.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One file named by the script, before it is looked for.
struct Named {
    const char* name;
    bool is_lib;
    bool as_needed;
    int line;
};

// Scripts that name scripts: deeper than this is a loop.
constexpr int MAX_DEPTH = 16;
int depth;

// Text without NUL bytes and other control characters than white space.
bool is_text(const uint8_t* data, unsigned long length)
{
    for (unsigned long i = 0; i < length; i++) {
        uint8_t c = data[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    }
    return true;
}

[[noreturn]] void syntax(const char* what)
{
    fatal(140, getlexname(), getlineno(), what);
}

void expect(int c)
{
    if (getchr() == c)
        return;
    char what[16];
    snprintf(what, sizeof what, "'%c' expected", c);
    syntax(what);
}

// The file names of an INPUT, GROUP or AS_NEEDED list, up to its ')',
// separated by blanks or commas.
void read_list(std::vector<Named>& out, bool as_needed)
{
    expect('(');
    for (;;) {
        skip();
        int c = lex_peek(0);
        if (c == ')') {
            getchr();
            return;
        }
        if (c == ',') {
            getchr();
            continue;
        }
        if (c == 0)
            syntax("')' expected");
        int line = getlineno();
        const char* word = getfilename();
        if (!word || !*word)
            syntax("file name expected");
        if (strlen(word) >= MAXWORD)
            syntax("file name too long");
        if (!strcmp(word, "AS_NEEDED") && (skip(), lex_peek(0) == '(')) {
            if (as_needed)
                syntax("AS_NEEDED inside AS_NEEDED");
            read_list(out, true);
            continue;
        }
        bool lib = word[0] == '-' && word[1] == 'l';
        if (lib && !word[2])
            syntax("library name expected behind -l");
        out.push_back(Named{allocstring(lib ? word + 2 : word), lib, as_needed, line});
    }
}

// The argument list of a command that changes nothing here.
void pass_over(const char* command)
{
    expect('(');
    for (int level = 1;;) {
        int c = getchr();
        if (c == 0) {
            char what[64];
            snprintf(what, sizeof what, "')' expected to end %s", command);
            syntax(what);
        }
        if (c == '(')
            level++;
        else if (c == ')' && --level == 0)
            return;
    }
}

// The commands such a script may hold; a text file that does not begin
// with one of them is not taken for a script.
constexpr const char* commands[] = {"INPUT", "GROUP", "OUTPUT_FORMAT", "OUTPUT_ARCH", "SEARCH_DIR"};

bool starts_with_command(GlobalVars* gv, const char* path, const char* text)
{
    init_parser(gv, path, text, 1);
    skip();
    const char* w = getarg(WM_NAME);
    if (w)
        for (const char* c : commands)
            if (!strcmp(w, c))
                return true;
    return false;
}

void read_commands(GlobalVars* gv, std::vector<Named>& out)
{
    for (;;) {
        skip();
        int c = lex_peek(0);
        if (c == 0)
            return;
        if (c == ';') {
            getchr();
            continue;
        }
        const char* w = getarg(WM_NAME);
        if (!w) {
            char what[40];
            snprintf(what, sizeof what, "unexpected character '%c'", c);
            syntax(what);
        }
        if (!strcmp(w, "INPUT") || !strcmp(w, "GROUP")) {
            // Every archive is searched again whenever a reference is
            // resolved, so a group needs nothing more than its members.
            read_list(out, false);
        } else if (!strcmp(w, "OUTPUT_FORMAT") || !strcmp(w, "OUTPUT_ARCH")) {
            pass_over(w);
        } else if (!strcmp(w, "SEARCH_DIR")) {
            expect('(');
            const char* dir = getfilename();
            if (!dir || !*dir)
                syntax("directory expected");
            LibPath* lp = newrec<LibPath>();
            lp->path = allocstring(dir);
            addtail(&gv->libpath, &lp->n);
            expect(')');
        } else {
            char what[MAXWORD + 64];
            snprintf(what, sizeof what, "command %s is not supported here", w);
            syntax(what);
        }
    }
}

// Finds a file named by the script: as given, then a bare name in the
// library search path; -lname as on the command line.
uint8_t* find_named(GlobalVars* gv, const Named& n, InputEntry* e, const char** path)
{
    if (n.is_lib) {
        uint8_t* f = maplibrary(gv, e);
        *path = lib_found_path();
        return f;
    }
    *path = n.name;
    if (uint8_t* f = mapfile(n.name))
        return f;
    if (strchr(n.name, '/'))
        return nullptr;
    uint8_t* f = searchlib(gv, n.name, -1);
    *path = lib_found_path();
    return f;
}

} // namespace

bool load_input_script(GlobalVars* gv, const InputEntry* from, const char* path, const uint8_t* data,
                       unsigned long length, input_loader load)
{
    if (!is_text(data, length))
        return false;
    // The lexer reads NUL-terminated text.
    char* text = static_cast<char*>(alloc(length + 1));
    memcpy(text, data, length);
    text[length] = 0;
    if (!starts_with_command(gv, path, text))
        return false;
    if (depth >= MAX_DEPTH)
        fatal(142, path, MAX_DEPTH);

    if (gv->trace_file)
        fprintf(gv->trace_file, "%s (linker script)\n", path);
    std::vector<Named> named;
    init_parser(gv, path, text, 1);
    read_commands(gv, named);

    depth++;
    for (const Named& n : named) {
        InputEntry* e = newrec<InputEntry>();
        e->name = n.name;
        e->is_lib = n.is_lib;
        e->dynamic = from->dynamic;
        e->flags = from->flags;
        if (n.as_needed)
            e->flags |= LFF_ASNEEDED;
        const char* found;
        uint8_t* f = find_named(gv, n, e, &found);
        if (!f) {
            char what[MAXWORD + 4];
            snprintf(what, sizeof what, "%s%s", n.is_lib ? "-l" : "", n.name);
            fatal(141, path, n.line, what);
        }
        load(gv, e, found, f);
    }
    depth--;
    return true;
}
