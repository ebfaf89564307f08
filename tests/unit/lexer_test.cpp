// The linker script lexer: words and their masks, comments, quoted strings,
// skipped blocks, giving characters back, line counting and the messages of
// the block helpers.
#include "engine_fixture.h"
#include "script/lexer.h"

#include <string>

using namespace enginetest;

namespace {

// Each test loads its script through start and then calls the lexer's free functions, which take
// no state argument. The lexer keeps a pointer into the text it was given, so the script has to
// sit in a member that outlives the call to start.
struct Lex : ::testing::Test {
    GlobalVars* gv = nullptr;
    std::string text;
    void start(const std::string& t)
    {
        gv = fresh_link();
        // The copy comes before init_parser because c_str must point into the fixture's own
        // string. The parameter may be a temporary, and rest would then read freed memory.
        text = t;
        init_parser(gv, "test", text.c_str(), 1);
    }
    std::string rest() const { return gettxtptr(); }
};

// A row gives one script, the mask for a single getarg call, and the state expected afterwards:
// the word, the unread text and the line number, which starts at 1.
struct WordCase {
    const char* what;
    std::string text;
    uint8_t mask;
    const char* word; // null: no word
    std::string rest;
    int line;
};

TEST_F(Lex, WordsFollowTheirMasks)
{
    const std::string letters300(300, 'a');
    const WordCase cases[] = {
        {"a section name ends at a wildcard", "  .text*(x)", WM_NAME, ".text", "*(x)", 1},
        {"a pattern cannot be a name", "*(.text)", WM_NAME, nullptr, "*(.text)", 1},
        {"inside braces a star is a word", "*(.text)", WM_CONTENTS, "*", "(.text)", 1},
        {"a pattern goes on across a dash", "*(.note.GNU-stack)", WM_CONTENTS, "*", "(.note.GNU-stack)", 1},
        {"a section pattern with a dash", ".note.GNU-stack)", WM_CONTENTS, ".note.GNU-stack", ")", 1},
        {"a file pattern with dashes", "crt-begin-*.o(.ctors)", WM_CONTENTS, "crt-begin-*.o", "(.ctors)", 1},
        {"a pattern cannot begin with a dash", "-stack)", WM_CONTENTS, nullptr, "-stack)", 1},
        {"a name stops at a dash", ".note.GNU-stack", WM_NAME, ".note.GNU", "-stack", 1},
        {"a name before a subtraction", "sym-2", WM_NAME, "sym", "-2", 1},
        {"digits only after the first character", "_start12+x", WM_NAME, "_start12", "+x", 1},
        {"a name cannot begin with a digit", "9abc", WM_NAME, nullptr, "9abc", 1},
        {"the ENTRY mask takes a leading digit", "9abc)", WM_ENTRY, "9abc", ")", 1},
        {"a library argument is one file name", "-lfoo)", WM_FILENAME, "-lfoo", ")", 1},
        {"a path is one file name", "lib/x.a, y", WM_FILENAME, "lib/x.a", ", y", 1},
        {"bytes from 0xC0 are file name characters", "\xe9t\xe9 ", WM_FILENAME, "\xe9t\xe9", " ", 1},
        {"bytes 0x80 to 0xBF are not", "\xc3\xa9t", WM_FILENAME, "\xc3", "\xa9t", 1},
        {"bytes from 0xC0 cannot start a name", "\xe9t", WM_NAME, nullptr, "\xe9t", 1},
        {"comments and line feeds before a word", "/* a\n b */\n word", WM_NAME, "word", "", 3},
        {"a hash starts no comment", "# text", WM_NAME, nullptr, "# text", 1},
        {"two slashes start no comment", "// x", WM_CONTENTS, "//", " x", 1},
        {"an unterminated comment ends the text", "/* open", WM_NAME, nullptr, "", 1},
        {"a word is cut after 255 characters", letters300, WM_NAME, nullptr, std::string(45, 'a'), 1},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.text);
        const char* w = getarg(c.mask);
        // The long row also has a null word although a word is expected, so it is picked out by
        // its text before null is taken to mean that getarg finds nothing.
        if (c.word) {
            ASSERT_NE(w, nullptr);
            EXPECT_STREQ(w, c.word);
        } else if (c.text == letters300) {
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(std::string(w), std::string(255, 'a'));
            // The cut loses no characters. The first call takes 255 of the 300 letters and the
            // next call returns the other 45 as a word of their own.
            w = getarg(c.mask);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(std::string(w), std::string(45, 'a'));
            EXPECT_EQ(rest(), "");
            // The row's rest describes the state after the first call. Two words have been read by
            // now, so the shared checks below would fail.
            continue;
        } else {
            EXPECT_EQ(w, nullptr);
        }
        EXPECT_EQ(rest(), c.rest);
        EXPECT_EQ(getlineno(), c.line);
    }
}

struct QuoteCase {
    const char* what;
    std::string text;
    const char* string; // null: none
    std::string rest;
    int line;
};

TEST_F(Lex, QuotedStrings)
{
    const QuoteCase cases[] = {
        {"a blank inside quotes", "  \"a b.o\" x", "a b.o", " x", 1},
        {"a line feed ends the string", "\"abc\ndef\"", "abc", "def\"", 2},
        {"the end of the text ends the string", "\"abc", "abc", "", 1},
        {"no escapes", "\"a\\\"b", "a\\", "b", 1},
        {"no quote, nothing read", "x\"y\"", nullptr, "x\"y\"", 1},
        {"255 characters at most", "\"" + std::string(300, 'q') + "\"", nullptr, "", 1},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.text);
        const char* q = getquoted();
        // Only the row with 300 letters is this long, at 302 characters with its quotes. Its null
        // string and empty rest are not compared. The first 255 letters are returned, while the
        // other 45 and the closing quote stay unread.
        if (c.text.size() > 300) {
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(std::string(q), std::string(255, 'q'));
            EXPECT_EQ(rest(), std::string(45, 'q') + "\"");
            continue;
        }
        if (c.string) {
            ASSERT_NE(q, nullptr);
            EXPECT_STREQ(q, c.string);
        } else {
            EXPECT_EQ(q, nullptr);
        }
        EXPECT_EQ(rest(), c.rest);
        EXPECT_EQ(getlineno(), c.line);
    }
}

// Both calls are made before either result is compared. With one shared buffer the second call
// would overwrite the first, and w would read "quoted".
TEST_F(Lex, QuotedStringAndWordHaveSeparateBuffers)
{
    start("word \"quoted\"");
    const char* w = getarg(WM_NAME);
    const char* q = getquoted();
    EXPECT_STREQ(w, "word");
    EXPECT_STREQ(q, "quoted");
}

// The depth is the number of blocks already open when skipping starts. An open character of 0
// means that nothing can raise the depth, which suits a plain search for a semicolon.
struct BlockCase {
    const char* what;
    std::string text;
    int depth, open, close;
    std::string rest;
    int line;
};

TEST_F(Lex, SkippedBlocks)
{
    const BlockCase cases[] = {
        {"to the parenthesis that closes an open one", "a(b)c) d", 1, '(', ')', " d", 1},
        {"a whole group that follows", " (a(b)c) d", 0, '(', ')', " d", 1},
        {"behind a stray closing parenthesis", ") d", 0, '(', ')', " d", 1},
        {"to behind the next semicolon", "x = 1; y", 1, 0, ';', " y", 1},
        {"comments are stepped over", "x /* ; */ ; y", 1, 0, ';', " y", 1},
        {"quotes are not recognised", "\")\" x", 1, '(', ')', "\" x", 1},
        {"line feeds are counted", "{\n{\n}\n}\nz", 0, '{', '}', "\nz", 4},
        {"the end of the text stops it", "(((", 1, '(', ')', "", 1},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.text);
        skipblock(c.depth, c.open, c.close);
        EXPECT_EQ(rest(), c.rest);
        EXPECT_EQ(getlineno(), c.line);
    }
}

TEST_F(Lex, GivingBackReturnsOnlyWhatGetchrConsumed)
{
    start("ab");
    EXPECT_EQ(getchr(), 'a');
    EXPECT_EQ(getchr(), 'b');
    EXPECT_EQ(getchr(), 0);
    EXPECT_EQ(getchr(), 0);
    // The argument counts getchr calls, not characters. The two calls at the end of the text are
    // undone first, so the position does not move until the next back.
    back(2); // the two ends consumed nothing
    EXPECT_EQ(rest(), "");
    back(1);
    EXPECT_EQ(rest(), "b");
    back(5); // only 'a' is left to give back
    EXPECT_EQ(rest(), "ab");

    start("a bc d");
    EXPECT_EQ(getchr(), 'a');
    EXPECT_STREQ(getarg(WM_NAME), "bc");
    back(1); // the word was not read by getchr: nothing to give back
    EXPECT_EQ(rest(), " d");

    start("a\n\nb");
    EXPECT_EQ(getchr(), 'a');
    EXPECT_EQ(getchr(), 'b');
    EXPECT_EQ(getlineno(), 3);
    // One getchr call stepped over two line feeds to reach 'b'. Giving it back returns to 'b'
    // itself and not to the line feeds, so they are not counted a second time and the line stays
    // 3.
    back(1);
    EXPECT_EQ(rest(), "b");
    EXPECT_EQ(getlineno(), 3);
}

TEST_F(Lex, ReadingNeverPassesTheEnd)
{
    // A NUL in the middle ends the text for every operation.
    static const char text[] = "a(/*\0 b*/)";
    gv = fresh_link();
    // The array is passed directly because start takes a std::string, and the conversion would
    // stop at the NUL and drop the bytes behind it. Those bytes must be present to show that no
    // operation reads on. The NUL is at index 4, inside a comment that is still open.
    init_parser(gv, "test", text, 1);
    EXPECT_EQ(getchr(), 'a');
    skipblock(0, '(', ')');
    EXPECT_EQ(gettxtptr(), text + 4);
    EXPECT_EQ(getchr(), 0);
    EXPECT_EQ(getarg(WM_FILENAME), nullptr);
    EXPECT_EQ(getquoted(), nullptr);
    skip_expr(1);
    EXPECT_EQ(gettxtptr(), text + 4);
}

struct HelperCase {
    const char* what;
    std::string text;
    int which; // 0 startofblock('{'), 1 endofblock('(', ')'), 2 skip_expr(1), 3 skip_expr(0)
    int result;
    std::string rest;
    std::string err;
};

// The helpers differ in what they do when their character is missing. startofblock gives the wrong
// character back, while endofblock skips ahead to behind the closing one. With skip_expr(1), "
// (1)) junk; y" closes its inner group, then the outer parenthesis, and ends behind the semicolon.
TEST_F(Lex, BlockHelpers)
{
    const HelperCase cases[] = {
        {"an opening brace is there", " { x", 0, 1, " x", ""},
        {"a missing brace is given back", "x {", 0, 0, "x {", "Error 66: test line 1: '{' expected.\n"},
        {"a closing parenthesis is there", ") x", 1, 1, " x", ""},
        {"a missing one skips behind it", "\na b) c", 1, 0, " c", "Error 66: test line 2: ')' expected.\n"},
        {"PROVIDE ends behind its parenthesis and semicolon", " (1)) junk; y", 2, 1, " y", ""},
        {"an assignment swallows everything to its semicolon", "1 2 3; y", 3, 1, " y", ""},
    };
    for (const HelperCase& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.text);
        testing::internal::CaptureStderr();
        // skip_expr reports no result, so its rows expect this initial 1 to be left unchanged.
        int r = 1;
        switch (c.which) {
        case 0: r = startofblock('{'); break;
        case 1: r = endofblock('(', ')'); break;
        case 2: skip_expr(1); break;
        default: skip_expr(0); break;
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(rest(), c.rest);
        EXPECT_EQ(err, c.err);
    }
}

// One function accepts both forms, and quotes are what let a name contain a blank. The third call
// finds only the end of the text and returns null.
TEST_F(Lex, FileNamesQuotedOrPlain)
{
    start(" \"my file.o\" -lm");
    EXPECT_STREQ(getfilename(), "my file.o");
    EXPECT_STREQ(getfilename(), "-lm");
    EXPECT_EQ(getfilename(), nullptr);
}

TEST_F(Lex, CharacterClasses)
{
    struct {
        // An int keeps 0xc0 and 0xff as the indices 192 and 255. A plain char can be signed and
        // would index in front of the table.
        int c;
        uint8_t bits;
    } rows[] = {
        {'A', VC_ALPHA}, {'z', VC_ALPHA}, {'.', VC_ALPHA}, {'_', VC_ALPHA}, {'0', VC_DIGIT},
        {'*', VC_WILD},  {'?', VC_WILD},  {'/', VC_WILD | VC_FNAME}, {'-', VC_FNAME | VC_DASH}, {'@', VC_FNAME},
        {'{', VC_FNAME}, {0xc0, VC_HIGH}, {0xff, VC_HIGH}, {0xbf, 0}, {' ', 0}, {'(', 0}, {'"', 0},
        {'$', 0},        {'~', 0},        {'|', 0},        {0x7f, 0}, {0, 0},
    };
    for (auto& r : rows)
        EXPECT_EQ(validchars[r.c], r.bits) << "character 0x" << std::hex << r.c;
}

} // namespace
