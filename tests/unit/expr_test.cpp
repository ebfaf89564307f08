// Linker script expressions: numbers, operators and their precedence,
// absolute and relocatable results, the three contexts, symbols and the
// functions, with the messages of broken expressions.
#include "driver/fff.h"
#include "engine_fixture.h"
#include "script/expr.h"

#include <string>

using namespace enginetest;

namespace {

// One table row. Expr::run hands `text` to the parser in context `mode` with `dot` as the location
// counter, then compares the other fields with what came back. The tables fill rows by position,
// so a field added or moved here changes the meaning of every row.
struct Case {
    // Label of the row in failure output; it takes no part in the parse.
    const char* what;
    std::string text;
    ExprMode mode;
    int64_t dot;
    // Expected result, ignored for EXPR_PARSEONLY, where run checks instead that nothing was
    // stored.
    int64_t value;
    // 1 stands for an absolute result and 0 for a relocatable address. A message does not decide
    // it: ALIGN(0) reports a division by zero and still expects 0.
    int abs;          // what parse_expr_mode returns
    std::string rest; // text left behind the expression
    // The whole of stderr is compared: an empty string demands silence, and several messages are
    // joined in the order they are reported.
    std::string err;  // messages, exactly
};

// Short names that keep table rows narrow. This context refuses `.` and symbols that are not
// absolute.
constexpr ExprMode A = EXPR_ABSOLUTE;
// Reads the text without evaluating it: no lookups, no messages for unknown names, no stored
// value.
constexpr ExprMode P = EXPR_PARSEONLY;
// Evaluates with Case::dot as `.` and takes relocatable symbols and address functions.
constexpr ExprMode V = EXPR_VALUE;

std::string msg(int n, const char* text, int line = 1)
{
    return std::string("Error ") + std::to_string(n) + ": test line " + std::to_string(line) + ": " + text + ".\n";
}

// gtest makes a new object and calls SetUp for each test, but the rows inside one test share the
// same sections and symbols; run renews only the parser's text. The expected numbers in the tables
// are derived from the values set in SetUp, so a change there has to be carried into the rows.
struct Expr : ::testing::Test {
    GlobalVars* gv = nullptr;
    LinkedSection* text_ls = nullptr;

    void SetUp() override
    {
        // Has to come first: it resets the one global record that the sections and symbols below
        // are added to.
        gv = fresh_link();
        // Output sections that ADDR, LOADADDR and SIZEOF can name.
        text_ls = create_lnksect(gv, ".text", ST_CODE, SF_ALLOC, SP_READ | SP_EXEC, 2);
        // Run address and load address differ on purpose, so that ADDR (0x1000) and LOADADDR
        // (0x8000) cannot be mistaken for each other.
        text_ls->base = 0x1000;
        text_ls->copybase = 0x8000;
        text_ls->size = 0x234;
        // Gets no base address, which is the case of a known but unplaced output section:
        // ADDR(.data) expects 0 without a message.
        create_lnksect(gv, ".data", ST_DATA, SF_ALLOC, SP_READ | SP_WRITE, 2);
        // Symbols: absolute, placed relocatable, unplaced, and one that
        // hides the function of its name.
        ObjectUnit* obj = make_module(gv, "a.o");
        add_objunit(gv, obj, false);
        Section* placed = code_section(obj, ".text", 0x40);
        // Set by hand, in place of a layout phase. A symbol counts as placed through its input
        // section's link to an output section; without this line `start` and `other` would be like
        // `later`.
        placed->lnksec = text_ls;
        // A relocatable symbol's address is this plus its offset: start is 0x1010 + 8 = 0x1018,
        // other is 0x1010 + 0x18 = 0x1028.
        placed->va = 0x1010;
        // Stays without an output section, so its symbol `later` has no address yet; using it
        // reports error 106 and counts as 0.
        Section* unplaced = data_section(obj, ".data", 0x10);
        // Absolute, so the section's address is not added: LIMIT is 0x500 in every context that
        // evaluates.
        addsymbol(gv, placed, "LIMIT", nullptr, 0x500, SYM_ABS, 0, SYMI_NOTYPE, SYMB_GLOBAL, 0, true);
        addsymbol(gv, placed, "start", nullptr, 8, SYM_RELOC, 0, SYMI_FUNC, SYMB_GLOBAL, 0, true);
        addsymbol(gv, placed, "other", nullptr, 0x18, SYM_RELOC, 0, SYMI_FUNC, SYMB_GLOBAL, 0, true);
        addsymbol(gv, unplaced, "later", nullptr, 4, SYM_RELOC, 0, SYMI_OBJECT, SYMB_GLOBAL, 0, true);
        // Because this symbol hides the function, MIN(1, 2) reads as 42 with "(1, 2)" left over.
        // Tests of the function itself therefore use MAX.
        addsymbol(gv, placed, "MIN", nullptr, 42, SYM_ABS, 0, SYMI_NOTYPE, SYMB_GLOBAL, 0, true);
    }

    // Parses one row and checks the value, kind, remaining text and messages. The checks are
    // EXPECTs, so one bad row does not keep the later ones from running.
    void run(const Case& c)
    {
        // The text is cut to 60 characters because the nesting tests build texts of many
        // thousands.
        SCOPED_TRACE(std::string(c.what) + ": " + c.text.substr(0, 60));
        init_parser(gv, "test", c.text.c_str(), 1);
        // A marker that shows whether the parser stored anything; in the parse-only context it has
        // to survive.
        int64_t v = 0x5a5a;
        // gtest allows one stderr capture at a time, so this one is closed again by
        // GetCapturedStderr before the checks and before the next row.
        testing::internal::CaptureStderr();
        int abs = parse_expr_mode(c.mode, c.dot, &v);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(v, c.mode == P ? 0x5a5a : c.value);
        EXPECT_EQ(abs, c.abs);
        EXPECT_EQ(std::string(gettxtptr()), c.rest);
        EXPECT_EQ(err, c.err);
    }
};

// The remaining text shows where a number ends. The prefix picks the base, and reading stops at
// the first character that is no digit of it: "08" is octal 0 with "8" left over.
TEST_F(Expr, Numbers)
{
    // A suffix scales by a power of 1024 in any base: 0x10k is 16 * 1024 = 16384. A second letter
    // is not part of the number, hence the "B" left from "4KB". 18446744073709551617 is 2^64 + 1
    // and wraps to 1.
    const Case cases[] = {
        {"octal", "010", A, 0, 8, 1, "", ""},
        {"an 8 ends an octal number", "08", A, 0, 0, 1, "8", ""},
        {"0x alone is 0", "0x", A, 0, 0, 1, "", ""},
        {"hexadecimal in either case", "0XfF", A, 0, 255, 1, "", ""},
        {"decimal", "1234", A, 0, 1234, 1, "", ""},
        {"K multiplies by 1024", "4K", A, 0, 4096, 1, "", ""},
        {"M multiplies by 1048576", "1M", A, 0, 1048576, 1, "", ""},
        {"a suffix behind hex digits", "0x10k", A, 0, 16384, 1, "", ""},
        {"one suffix letter only", "4KB", A, 0, 4096, 1, "B", ""},
        {"a number wraps around in 64 bits", "18446744073709551617", A, 0, 1, 1, "", ""},
        {"blanks behind are read too", "12  /* c */ ;", A, 0, 12, 1, ";", ""},
    };
    for (const Case& c : cases)
        run(c);
}

// Arithmetic is signed, 64 bits wide and wraps. A division by zero or a missing operand is
// reported and counts as 0, and the parse goes on, so these rows still have a value.
TEST_F(Expr, OperatorsAndPrecedence)
{
    // Precedence examples: "1 << 2 + 1" is 1 << 3 = 8, and "1 == 2 < 3" is 1 == 1 = 1. In "1 | 6 ^
    // 3 & 5", 3 & 5 is 1, 6 ^ 1 is 7 and 1 | 7 is 7. In "- -1" the first minus finds no primary
    // and yields 0 with a message; the second then subtracts, giving 0 - 1 = -1.
    const Case cases[] = {
        {"shift counts are taken modulo 64", "1 << 64", A, 0, 1, 1, "", ""},
        {"right shift is arithmetic", "-8 >> 1", A, 0, -4, 1, "", ""},
        {"division truncates toward zero", "7 / -2", A, 0, -3, 1, "", ""},
        {"remainder takes the dividend's sign", "7 % -2", A, 0, 1, 1, "", ""},
        {"remainder of a negative dividend", "-7 % 2", A, 0, -1, 1, "", ""},
        {"division by zero", "1 / 0", A, 0, 0, 1, "", msg(103, "Division by zero")},
        {"remainder by zero", "5 % (2 - 2)", A, 0, 0, 1, "", msg(103, "Division by zero")},
        {"the one overflowing quotient wraps", "(-9223372036854775807 - 1) / -1", A, 0, INT64_MIN, 1, "", ""},
        {"its remainder is 0", "(-9223372036854775807 - 1) % -1", A, 0, 0, 1, "", ""},
        {"multiplication wraps", "0x100000000 * 0x100000000", A, 0, 0, 1, "", ""},
        {"relational operators chain left to right", "1 < 2 < 3", A, 0, 1, 1, "", ""},
        {"3 > 2 is 1, and 1 > 1 is 0", "3 > 2 > 1", A, 0, 0, 1, "", ""},
        {"each relational operator by itself", "1 <= 2 < 1", A, 0, 0, 1, "", ""},
        {">=", "2 >= 2", A, 0, 1, 1, "", ""},
        {"comparisons are signed", "-1 < 1", A, 0, 1, 1, "", ""},
        {"equality", "5 == 5", A, 0, 1, 1, "", ""},
        {"inequality", "5 != 5", A, 0, 0, 1, "", ""},
        {"logical not", "!5", A, 0, 0, 1, "", ""},
        {"complement", "~0", A, 0, -1, 1, "", ""},
        {"unary plus", "+5", A, 0, 5, 1, "", ""},
        {"& binds tighter than |", "2 | 1 & 3", A, 0, 3, 1, "", ""},
        {"&& binds tighter than ||", "1 || 0 && 0", A, 0, 1, 1, "", ""},
        {"^ between & and |", "1 | 6 ^ 3 & 5", A, 0, 7, 1, "", ""},
        {"logical results are 0 or 1", "4 && 2", A, 0, 1, 1, "", ""},
        {"* before +", "2 + 3 * 4", A, 0, 14, 1, "", ""},
        {"parentheses", "(2 + 3) * 4", A, 0, 20, 1, "", ""},
        {"subtraction is left-associative", "10 - 3 - 2", A, 0, 5, 1, "", ""},
        {"division is left-associative", "100 / 10 / 5", A, 0, 2, 1, "", ""},
        {"shift below additive", "1 << 2 + 1", A, 0, 8, 1, "", ""},
        {"equality below relational", "1 == 2 < 3", A, 0, 1, 1, "", ""},
        {"a unary operand is a primary", "-(-1)", A, 0, 1, 1, "", ""},
        {"two unary minus signs", "- -1", A, 0, -1, 1, "", msg(78, "Missing argument")},
        {"a single = ends the expression", "1 = 2", A, 0, 1, 1, "= 2", ""},
        {"an unclosed parenthesis", "(1 + 2", A, 0, 3, 1, "", msg(66, "')' expected")},
        {"a missing operand", "1 +", A, 0, 1, 1, "", msg(78, "Missing argument")},
        {"nothing at all", ";", A, 0, 0, 1, ";", msg(78, "Missing argument")},
        {"comments between tokens", "1/**/+/* x */2", A, 0, 3, 1, "", ""},
    };
    for (const Case& c : cases)
        run(c);
}

// Whether a result is an address is tracked along with its value. An address plus a number stays
// relocatable, and the difference of two addresses is absolute. A refused or unknown name counts
// as absolute 0, so ". + 1" in the absolute context still gives 1.
TEST_F(Expr, AbsoluteAndRelocatable)
{
    // other - start is 0x1028 - 0x1018 = 0x10. A refused function leaves its argument list unread,
    // which is why "(.text)" remains.
    const Case cases[] = {
        {"the location counter is relocatable", ".", V, 0x100, 0x100, 0, "", ""},
        {"an offset from it too", ". + 4", V, 0x100, 0x104, 0, "", ""},
        {"the difference of two addresses is absolute", ". - .", V, 0x100, 0, 1, "", ""},
        {"negating it stays relocatable", "-.", V, 0x100, -0x100, 0, "", ""},
        {"a placed symbol gives its address", "start", V, 0, 0x1018, 0, "", ""},
        {"two placed symbols: an absolute distance", "other - start", V, 0, 0x10, 1, "", ""},
        {"an absolute symbol", "LIMIT + 1", V, 0, 0x501, 1, "", ""},
        {"a symbol not yet placed", "later + 1", V, 0, 1, 1, "", msg(106, "Symbol <later> is not yet assigned")},
        {"a name that is nothing", "nothing", V, 0, 0, 1, "", msg(104, "Unknown symbol or function: <nothing>")},
        {"a symbol hides the function of its name", "MIN(1, 2)", V, 0, 42, 1, "(1, 2)", ""},
        {"the absolute context takes absolute symbols", "LIMIT * 2", A, 0, 0xa00, 1, "", ""},
        {"and refuses others", "start", A, 0, 0, 1, "",
         msg(102, "Reference to non-absolute symbol <start> outside SECTIONS")},
        {"no location counter there", ". + 1", A, 0, 1, 1, "",
         msg(101, "Address symbol '.' invalid outside SECTIONS block")},
        {"no functions there; the arguments stay", "SIZEOF(.text)", A, 0, 0, 1, "(.text)",
         msg(105, "No function-calls allowed here")},
        {"an unknown name there", "nothing", A, 0, 0, 1, "", msg(104, "Unknown symbol or function: <nothing>")},
    };
    for (const Case& c : cases)
        run(c);
}

// The value column is not used here. What matters is that the text is consumed up to the same
// place as in an evaluating parse, without messages; the result counts as absolute even for `.`.
TEST_F(Expr, ParseOnlyReadsTheSameTextSilently)
{
    const Case cases[] = {
        {"names are not looked up", "later + nothing", P, 0, 0, 1, "", ""},
        {"function arguments are passed over", "ADDR(.nosuch) + ALIGN(0)", P, 0, 0, 1, "", ""},
        {"nested parentheses in arguments", "MAX((1), (2)) : {", P, 0, 0, 1, ": {", ""},
        {"no division by zero", "1 / 0", P, 0, 0, 1, "", ""},
        {"the location counter", ". + 4;", P, 0, 0, 1, ";", ""},
    };
    for (const Case& c : cases)
        run(c);
}

// ALIGN with one argument works on `.` and gives an address; with two it aligns the first argument
// and keeps its kind, so only the first form needs a location counter. A missing comma is reported
// and the rest up to the closing parenthesis is skipped: "MAX(1 2) + 1" is 1 + 1 = 2.
TEST_F(Expr, Functions)
{
    // ALIGN is not limited to powers of two: LIMIT / 0x100 is 5, and 0x11 (17) moves up to 20 =
    // 0x14. DATA_SEGMENT_ALIGN(0x2000, 0x1000) at 0x1234 is the next multiple, 0x2000, plus the
    // offset 0x1234, so 0x3234. LOG2CEIL(0x1001) is 13, giving the 130000 in its row, and LOG2CEIL
    // takes its argument as unsigned, so -1 gives 64.
    const Case cases[] = {
        {"ALIGN moves up to a multiple", "ALIGN(0x1000)", V, 0x1234, 0x2000, 0, "", ""},
        {"ALIGN keeps an aligned address", "ALIGN(0x1000)", V, 0x2000, 0x2000, 0, "", ""},
        {"ALIGN inside an expression", "ALIGN(8) + 4", V, 0x11, 0x1c, 0, "", ""},
        {"ALIGN(0) keeps the address", "ALIGN(0)", V, 0x1234, 0x1234, 0, "", msg(103, "Division by zero")},
        {"the argument of ALIGN may use symbols, as in GNU ld", "ALIGN(LIMIT / 0x100)", V, 0x11, 0x14, 0, "", ""},
        {"ALIGN(exp, n) aligns exp and keeps what it is", "ALIGN(0x1234, 0x100)", V, 0, 0x1300, 1, "", ""},
        {"ALIGN(exp, n) of an address is relocatable", "ALIGN(. + 1, 16)", V, 0x20, 0x30, 0, "", ""},
        {"ALIGN(exp, n) is allowed outside SECTIONS", "ALIGN(0x1001, 0x1000)", A, 0, 0x2000, 1, "", ""},
        {"ALIGN(n) outside SECTIONS needs `.`", "ALIGN(8)", A, 0, 0, 1, "",
         msg(101, "Address symbol '.' invalid outside SECTIONS block")},
        {"ADDR, an address in the section", "ADDR(.text)", V, 0, 0x1000, 0, "", ""},
        {"LOADADDR", "LOADADDR(.text)", V, 0, 0x8000, 1, "", ""},
        {"SIZEOF", "SIZEOF(.text) + 1", V, 0, 0x235, 1, "", ""},
        {"a section not placed yet gives 0", "ADDR(.data)", V, 0, 0, 0, "", ""},
        {"a name that is no output section", "ADDR(.bss)", V, 0, 0, 1, "", msg(79, "Undefined section: <.bss>")},
        {"no name", "SIZEOF()", V, 0, 0, 1, "", msg(78, "Missing argument")},
        {"no argument list", "ADDR .text", V, 0, 0, 1, ".text", msg(66, "'(' expected")},
        {"no closing parenthesis", "ADDR(.text;", V, 0, 0x1000, 0, "", msg(66, "')' expected")},
        {"MAX", "MAX(3, 7)", V, 0, 7, 1, "", ""},
        {"MIN is hidden by a symbol, MAX is not", "MAX(-3, -7)", V, 0, -3, 1, "", ""},
        {"MAX keeps what the chosen operand is", "MAX(., 7)", V, 10, 10, 0, "", ""},
        {"MAX on equality takes the first", "MAX(. - ., 0)", V, 10, 0, 1, "", ""},
        {"MAX without a comma", "MAX(1)", V, 0, 1, 1, "", msg(66, "',' expected")},
        {"MAX outside SECTIONS", "MAX(LIMIT, 7)", A, 0, 0x500, 1, "", ""},
        {"ABSOLUTE makes an address absolute", "ABSOLUTE(. + 4)", V, 0x100, 0x104, 1, "", ""},
        {"ALIGNOF of an output section", "ALIGNOF(.text)", V, 0, 4, 1, "", ""},
        {"ALIGNOF of no output section", "ALIGNOF(.bss)", V, 0, 0, 1, "", msg(79, "Undefined section: <.bss>")},
        {"LOG2CEIL", "LOG2CEIL(0) + LOG2CEIL(1) * 100 + LOG2CEIL(2) * 1000 + LOG2CEIL(0x1001) * 10000", A, 0,
         0 + 0 + 1000 + 130000, 1, "", ""},
        {"LOG2CEIL of the largest values", "LOG2CEIL(-1)", A, 0, 64, 1, "", ""},
        {"CONSTANT of an unknown name", "CONSTANT(PAGE)", A, 0, 0, 1, "",
         msg(153, "Unknown constant <PAGE> (MAXPAGESIZE or COMMONPAGESIZE expected)")},
        {"DEFINED of symbols that exist and do not", "DEFINED(LIMIT) * 2 + DEFINED(nothing)", A, 0, 2, 1, "", ""},
        {"DEFINED without a name", "DEFINED()", A, 0, 0, 1, "", msg(78, "Missing argument")},
        {"SEGMENT_START gives its default, an address", "SEGMENT_START(\"text-segment\", 0x8048000) + SIZEOF_HEADERS * 0",
         V, 0, 0x8048000, 0, "", ""},
        {"SEGMENT_START without the default", "SEGMENT_START(\"text-segment\")", V, 0, 0, 1, "", msg(66, "',' expected")},
        {"ORIGIN and LENGTH of an unknown region", "ORIGIN(ram) + LENGTH(ram)", A, 0, 0, 1, "",
         msg(70, "Unknown memory region <ram>") + msg(70, "Unknown memory region <ram>")},
        {"ASSERT inside an expression gives its value", "ASSERT(LIMIT, \"no limit\") + 1", A, 0, 0x501, 1, "", ""},
        {"DATA_SEGMENT_ALIGN keeps the offset in the page", "DATA_SEGMENT_ALIGN(0x2000, 0x1000)", V, 0x1234, 0x3234,
         0, "", ""},
        {"DATA_SEGMENT_ALIGN of an aligned address", "DATA_SEGMENT_ALIGN(0x1000, 0x1000)", V, 0x4000, 0x4000, 0, "",
         ""},
        {"DATA_SEGMENT_RELRO_END leaves `.`", "DATA_SEGMENT_RELRO_END(0, . + 0x10)", V, 0x1234, 0x1234, 0, "", ""},
        {"DATA_SEGMENT_END gives its argument", "DATA_SEGMENT_END(.)", V, 0x1234, 0x1234, 0, "", ""},
        {"address functions are not allowed outside SECTIONS", "DATA_SEGMENT_END(1)", A, 0, 0, 1, "(1)",
         msg(105, "No function-calls allowed here")},
        {"MAX with junk instead of the comma", "MAX(1 2) + 1", V, 0, 2, 1, "", msg(66, "',' expected")},
    };
    for (const Case& c : cases)
        run(c);
}

// Does not use the Expr fixture, because the constants follow the output format and each row needs
// its own link state.
TEST(ExprConstant, PageSizesOfTheOutputFormat)
{
    struct {
        uint8_t format;
        // The two differ only for PowerPC in this table, so that row is the one that would notice
        // if the constants were swapped.
        int64_t maxpage, commonpage;
    } rows[] = {
        {FMT_ELF32M68K, 0x2000, 0x2000},
        {FMT_ELF32PPCBE, 0x10000, 0x1000}, // 64K pages, commonly 4K as in GNU ld
        {FMT_ELF32I386, 0x1000, 0x1000},
        {FMT_RAWBIN1, 1, 1},               // no pages
    };
    for (auto& r : rows) {
        SCOPED_TRACE(fff[r.format]->name);
        GlobalVars* gv = fresh_link(r.format);
        int64_t v = 0;
        init_parser(gv, "test", "CONSTANT(MAXPAGESIZE)", 1);
        EXPECT_EQ(parse_expr_mode(EXPR_ABSOLUTE, 0, &v), 1);
        EXPECT_EQ(v, r.maxpage);
        // The blank before the parenthesis is deliberate: it may stand between a function's name
        // and its arguments.
        init_parser(gv, "test", "CONSTANT (COMMONPAGESIZE)", 1);
        parse_expr_mode(EXPR_ABSOLUTE, 0, &v);
        EXPECT_EQ(v, r.commonpage);
    }
}

// The empty message column is the real check: "0 && missing" is silent, while "1 && missing"
// reports error 104. "0 || 0 ? 5 : 6" is 6 because || is done first; grouped the other way it
// would be 1.
TEST_F(Expr, ConditionalsAndShortCircuits)
{
    // The branch not taken and the operand not needed are only read: names
    // in them need not exist.
    const Case cases[] = {
        {"?: takes the first branch", "1 ? 2 : 3", A, 0, 2, 1, "", ""},
        {"?: takes the second branch", "0 ? 2 : 3", A, 0, 3, 1, "", ""},
        {"?: is right-associative", "0 ? 1 : 0 ? 2 : 3", A, 0, 3, 1, "", ""},
        {"?: binds looser than ||", "0 || 0 ? 5 : 6", A, 0, 6, 1, "", ""},
        {"a branch not taken names nothing", "DEFINED(missing) ? missing : LIMIT", A, 0, 0x500, 1, "", ""},
        {"the first branch not taken", "DEFINED(LIMIT) ? LIMIT + 1 : missing", A, 0, 0x501, 1, "", ""},
        {"what the branch taken is", "1 ? . : 4", V, 0x40, 0x40, 0, "", ""},
        {"?: without :", "1 ? 2", A, 0, 2, 1, "", msg(66, "':' expected")},
        {"&& does not need its right side", "0 && missing", A, 0, 0, 1, "", ""},
        {"|| does not need its right side", "1 || missing", A, 0, 1, 1, "", ""},
        {"&& still needs it when the left is true", "1 && missing", A, 0, 0, 1, "",
         msg(104, "Unknown symbol or function: <missing>")},
        {"the parse-only context reads all of it", "x ? y : z", P, 0, 0, 1, "", ""},
    };
    for (const Case& c : cases)
        run(c);
}

// Parentheses and calls share one nesting limit of 200 levels. Beyond it the parser reports once,
// passes over the inner text to its matching parenthesis and takes 0 for it, so whatever follows
// is still parsed.
TEST_F(Expr, DeepAndLongExpressionsDoNotExhaustTheStack)
{
    // The ";" has to be all that is left, which proves that every closing parenthesis was
    // consumed.
    std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')') + ";";
    std::string calls;
    // Each round opens one more call as the second argument of the last. The level that is refused
    // gives 0, and every MAX(1, ...) around it gives 1, the expected value.
    for (int i = 0; i < 2000; i++)
        calls += "MAX(1, ";
    calls += "2" + std::string(2000, ')') + ";";
    // A long chain on a single level: nesting stays at zero, so no limit applies, and the sum
    // equals the number of terms, 1 + 100000.
    std::string chain = "1";
    for (int i = 0; i < 100000; i++)
        chain += "+1";
    // A call takes a level like a parenthesis: 199 parentheses and a MAX make 200 and pass, 200
    // and a MAX make 201 and do not. In the row with 201 the nested part counts as 0, and the "+1"
    // behind it gives 1.
    const Case cases[] = {
        {"5000 nested parentheses", deep, V, 0, 0, 1, ";", msg(134, "Expression nested more than 200 levels deep")},
        {"2000 nested calls", calls, V, 0, 1, 1, ";", msg(134, "Expression nested more than 200 levels deep")},
        {"200 nested parentheses are fine", std::string(200, '(') + "7" + std::string(200, ')'), V, 0, 7, 1, "", ""},
        {"201 are not", std::string(201, '(') + "7" + std::string(201, ')') + "+1", V, 0, 1, 1, "",
         msg(134, "Expression nested more than 200 levels deep")},
        {"a call inside 199 parentheses is fine",
         std::string(199, '(') + "MAX(3, 4)" + std::string(199, ')'), V, 0, 4, 1, "", ""},
        {"a call at depth 200 is passed over",
         std::string(200, '(') + "MAX(3, 4)" + std::string(200, ')'), V, 0, 0, 1, "",
         msg(134, "Expression nested more than 200 levels deep")},
        {"100001 terms", chain, V, 0, 100001, 1, "", ""},
    };
    for (const Case& c : cases)
        run(c);
}

// parse_expr takes context and location counter in one number: -1 is the absolute context, -2 the
// parse-only one, and 0x40 is used as `.` itself.
TEST(ExprClassic, SpecialContextValues)
{
    GlobalVars* gv = fresh_link();
    int64_t v = 0;
    init_parser(gv, "test", "7", 1);
    EXPECT_EQ(parse_expr(-1, &v), 1);
    EXPECT_EQ(v, 7);
    // A known value that the parse-only call has to leave as it is.
    v = 3;
    init_parser(gv, "test", ". + 1", 1);
    EXPECT_EQ(parse_expr(-2, &v), 1);
    EXPECT_EQ(v, 3);
    // The text is set again, since the call before has read it to its end.
    init_parser(gv, "test", ". + 1", 1);
    EXPECT_EQ(parse_expr(0x40, &v), 0);
    EXPECT_EQ(v, 0x41);
}

} // namespace
