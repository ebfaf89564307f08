// Linker script expressions, read at the lexer's read position and
// evaluated while they are read, for the script reader and the section
// placement.
#pragma once

#include "lexer.h"

#include <cstdint>

// The context of an expression: the absolute context (no `.`, only absolute
// symbols, no functions), the parse-only context (read, not evaluated), or
// the value context in which `.` has a value, or the context of the
// statements outside SECTIONS, evaluated once the inputs are loaded: values
// of every kind, but no `.`.
enum ExprMode { EXPR_ABSOLUTE, EXPR_PARSEONLY, EXPR_VALUE, EXPR_TOPLEVEL };

// Reads one expression at the read position and the blanks behind it.
// Returns 1 for an absolute result, 0 for a relocatable one; in the
// parse-only context returns 1 and leaves *value alone.
int parse_expr_mode(ExprMode mode, int64_t dot, int64_t* value);
// The output section the relocatable result of the last expression is
// relative to (a symbol in it, its ADDR), or null when it is relative to the
// section `.` is in. Valid only behind a relocatable result.
LinkedSection* expr_section();
// Whether the expressions read next stand outside the output sections (a
// symbol assignment there), where an address in a section combined with a
// number is absolute. Returns the setting before.
bool expr_outside_sections(bool outside);
// The expression evaluated is the value of a PROVIDE for sym (null: of
// something else); returns the one before. The PROVIDEs it names become
// needed only when sym is.
const Symbol* expr_providing(const Symbol* sym);
// The symbol the expression just evaluated was the name of, else null.
const Symbol* expr_source();
// The classic form: caddr -1 is the absolute context, -2 parse-only, any
// other value is the value of `.`.
int parse_expr(int64_t caddr, int64_t* value);
// The operator of an assignment at the read position: '=' for `=`, or the
// first character of `+=` `-=` `*=` `/=` `<<=` `>>=` `&=` `|=`; it is then
// consumed. 0 (nothing consumed) when none stands there.
int assignment_op();
// Reads the expression of an assignment with operator op and combines it
// with the old value of what is assigned (op '=' ignores it).
int parse_assigned(ExprMode mode, int64_t dot, int op, int64_t old, int oldabs, int64_t* value);
// A parenthesised expression in the absolute context; 0 when the `(` is missing.
int64_t term_absexp();

// The output section of the name read at the read position; error 78 when
// no name follows, 79 when it names no output section.
LinkedSection* getsection(GlobalVars* gv);

// Deepest nesting of parentheses and function calls in one expression.
constexpr int MAXEXPRDEPTH = 200;
