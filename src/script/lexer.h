// The linker script's lexer, shared by the script reader, the expressions and
// the section placement. One read position into one script text; every
// operation moves it forward (never past the terminating NUL) and counts the
// line feeds it steps over for the "%s line %d" messages.
#pragma once

#include "../base/model.h"

#include <cstdint>
#include <vector>

// Character class bits of `validchars`; a word read by getarg() is the
// longest run of characters whose class meets a mask of these bits.
constexpr uint8_t VC_ALPHA = 0x01; // A-Z a-z . _
constexpr uint8_t VC_DIGIT = 0x02; // 0-9
constexpr uint8_t VC_WILD = 0x04;  // * ? /
constexpr uint8_t VC_FNAME = 0x08; // ! % + - : = @ [ ] ^ { } /
constexpr uint8_t VC_HIGH = 0x10;  // 0xC0-0xFF
constexpr uint8_t VC_DASH = 0x20;  // -, inside patterns after their first character
extern const uint8_t validchars[256];

// Word masks used by the readers. Digits are taken behind the first
// character of every word.
constexpr uint8_t WM_NAME = VC_ALPHA;               // keywords, symbols, section/region/segment names
constexpr uint8_t WM_ENTRY = VC_ALPHA | VC_DIGIT;   // the argument of ENTRY
constexpr uint8_t WM_CONTENTS = VC_ALPHA | VC_WILD; // words inside an output section's braces (also with '-')
constexpr uint8_t WM_FILENAME = VC_ALPHA | VC_DIGIT | VC_FNAME | VC_HIGH; // unquoted names of INPUT, GROUP, SEARCH_DIR

constexpr int MAXWORD = 255; // longest word or quoted string returned

// ---------------------------------------------------------------- reading

void init_parser(GlobalVars* gv, const char* name, const char* text, int line);
void skip();                               // blanks and comments
const char* skipblanks(const char* p);     // blanks only, from p; the lexer does not move
int getchr();                              // next character, 0 at the end of the text
void back(int n);                          // give back the last n characters read by getchr
const char* gettxtptr();
// Continues reading at p (a position returned by gettxtptr) with that line number.
void lex_setpos(const char* p, int line);
int getlineno();
const char* getlexname();                  // the name used in messages
GlobalVars* getlexgv();
char* getarg(uint8_t mask);                // a word or null (256-byte buffer, reused)
char* getquoted();                         // a quoted string or null (own buffer, reused)
void skipblock(int depth, int open, int close);

// Character by character, for the expressions, which read their operators
// and numbers themselves: the character k places ahead of the read position
// (0 when the text ends before it), and one step forward.
int lex_peek(int k);
void lex_adv();
// The nesting of parentheses and function calls in the expression being
// read. It belongs to the read position: init_parser starts it at 0 again.
int lex_depth();
void lex_nest(int delta);

// While the mute count is above 0 the reader's messages are not reported
// (used where the same text is read a second time).
void lex_mute(int delta);
bool lex_muted();
// Number of messages the mute count kept back so far.
int lex_suppressed();
void lex_count_suppressed();
// Number of script messages reported so far.
int lex_reported();
void lex_count_report();

// Where the lines of a script text come from when it has files INCLUDEd
// into it: from line `first` of the whole text on, line `line` of `file`
// (in the order of `first`).
struct ScriptLines {
    int first;
    const char* file;
    int line;
};
void lex_set_lines(const char* name, std::vector<ScriptLines> lines);
// The file and line that line `line` of the text read as `name` stands for.
void lex_where(const char* name, int line, const char** file, int* fline);

// Reports a "%s line %d: ..." message of the script with the lexer's name
// and current line, unless muted.
template <class... A>
inline void serror(int number, A... args)
{
    if (!lex_muted()) {
        lex_count_report();
        const char* file;
        int line;
        lex_where(getlexname(), getlineno(), &file, &line);
        error(number, file, line, args...);
    } else {
        lex_count_suppressed();
    }
}

// The same for a message that belongs to an earlier line of the script.
template <class... A>
inline void serror_at(int line, int number, A... args)
{
    if (!lex_muted()) {
        lex_count_report();
        const char* file;
        int fline;
        lex_where(getlexname(), line, &file, &fline);
        error(number, file, fline, args...);
    } else {
        lex_count_suppressed();
    }
}

// ---------------------------------------------------------------- parsing helpers

int startofblock(int c);
int endofblock(int open, int close);
void skip_expr(int provide);
char* getfilename();
