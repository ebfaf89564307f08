// The command-line parser: matching rules, argument fetching, settings that
// apply to the inputs that follow, list files and the fatal option errors.
#include "driver/fff.h"
#include "driver/options.h"
#include "base/support.h"
#include "base/model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A command line that owns its words. argv points into the strings of words, so words must not
// change once the constructor is done, and a copy of the struct would still point into the one it
// was copied from.
struct Args {
    std::vector<std::string> words;
    std::vector<const char*> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w))
    {
        // The program name goes in before the pointers are taken, because inserting moves the
        // strings and would leave earlier pointers behind.
        words.insert(words.begin(), "quarn");
        for (auto& s : words)
            argv.push_back(s.c_str());
        // argv ends with a null pointer as in main; parse leaves it out of the count.
        argv.push_back(nullptr);
    }
};

// Runs the parser on a fresh link state; the words stay alive for the test.
GlobalVars* parse(std::vector<std::string> words)
{
    // The settings are read long after this function has returned, and names in them may be
    // pointers into the words. Keeping the Args for the whole run keeps those names readable, also
    // when a test parses a second time.
    static std::vector<Args*> keep;
    Args* a = new Args(std::move(words));
    keep.push_back(a);
    // gvars is one global object used by all the tests, so the defaults have to be put back before
    // each command line.
    set_default_options(&gvars);
    parse_options(&gvars, static_cast<int>(a->argv.size() - 1), a->argv.data());
    return &gvars;
}

// The same for death tests: what the program prints on standard output is
// not wanted in the test log.
void quiet_parse(std::vector<std::string> words)
{
    // Status 3 is neither the 0 nor the 1 that the death tests expect, so a failed redirection
    // cannot pass for the exit under test.
    if (!freopen("/dev/null", "w", stdout))
        exit(3);
    parse(std::move(words));
}

// Plain copy of the fields of an InputEntry that the tests look at. In flags, 1 stands for
// -set-deluscore and 2 for -set-adduscore.
struct Input {
    std::string name;
    int is_lib, dynamic, so_version, flags;
    // Comparing member by member is what lets whole vectors of inputs be checked with one
    // EXPECT_EQ.
    bool operator==(const Input&) const = default;
};

// The test library picks up this operator to print an Input in a failure message; without it the
// message would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Input& i)
{
    return os << "{" << i.name << " lib=" << i.is_lib << " dyn=" << i.dynamic << " V=" << i.so_version
              << " flags=" << i.flags << "}";
}

// Copies the input list in its order, which is the order of the command line.
std::vector<Input> inputs(GlobalVars* gv)
{
    std::vector<Input> r;
    for (InputEntry* e : each<InputEntry>(gv->inputlist))
        r.push_back({e->name, e->is_lib, e->dynamic, e->so_version, e->flags});
    return r;
}

std::vector<std::string> paths(const list& l)
{
    std::vector<std::string> r;
    for (LibPath* p : each<LibPath>(l))
        r.push_back(p->path);
    return r;
}

// Follows the next pointers of a symbol list. A null list, such as an unused hash bucket, gives an
// empty vector.
std::vector<std::string> names(SymNames* s)
{
    std::vector<std::string> r;
    for (; s; s = s->next)
        r.push_back(s->name);
    return r;
}

// Finds the position of a format in fff[], whose end is marked by a null pointer. The tests go by
// name so that they do not depend on the order of the table; an unknown name gives -1.
int format_index(const char* name)
{
    for (int i = 0; fff[i]; i++)
        if (!strcmp(fff[i]->name, name))
            return i;
    return -1;
}

std::string tmpfile_with(const std::string& contents)
{
    // mkstemp replaces the six X in place, so this has to be a writable array. The caller gets the
    // path and removes the file itself.
    char tmpl[] = "/tmp/quarn_opts_XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        close(fd);
    }
    return tmpl;
}

// ---------------------------------------------------------------- defaults

TEST(Options, DefaultsOfALink)
{
    // An input is needed here, since an empty command line prints the help and exits.
    GlobalVars* gv = parse({"a.o"});
    EXPECT_STREQ(gv->dest_name, "a.out");
    EXPECT_STREQ(gv->interpreter, "/usr/lib/ld.so.1");
    EXPECT_EQ(gv->dest_format, FMT_AMIGAHUNK);
    // -1 means that no byte order was chosen; -EB sets 1 and -EL sets 0.
    EXPECT_EQ(gv->endianness, -1);
    EXPECT_EQ(gv->max_errors, 999999);
    EXPECT_EQ(gv->dynamic, 1);
    EXPECT_EQ(gv->map_file, nullptr);
    EXPECT_EQ(inputs(gv), (std::vector<Input>{{"a.o", 0, 0, 0, 0}}));
}

// ---------------------------------------------------------------- one-word settings

struct FlagCase {
    // One command line and the one setting it is checked for. A command line may appear in two
    // rows to check two settings, as -da does.
    std::vector<std::string> args;
    const char* what;
    // A lambda without captures converts to this plain function pointer, so the table needs no
    // heavier type.
    int32_t (*get)(GlobalVars*);
    int32_t expected;
};

// The cast brings fields of different integer types to one return type, so they fit the same
// table.
#define FIELD(f) [](GlobalVars* g) { return static_cast<int32_t>(g->f); }

// Rows with several options show how they combine. The three fast flags 1, 2 and 4 add up to 7,
// whereas the protection is one value that is replaced: readable sets 0x30, global makes it 0x10,
// and fastload adds 1 for 0x11. Rows such as -dcx and -nostdlib mark where matching on a few
// characters ends.
const FlagCase flag_cases[] = {
    {{"-r"}, "dest_object", FIELD(dest_object), 1},
    {{"-shared"}, "dest_sharedobj", FIELD(dest_sharedobj), 1},
    {{"-Bshareable"}, "dest_sharedobj", FIELD(dest_sharedobj), 1},
    {{"-export-dynamic"}, "export_dynamic", FIELD(export_dynamic), 1},
    {{"-q"}, "keep_relocs", FIELD(keep_relocs), 1},
    {{"-d"}, "alloc_common", FIELD(alloc_common), 1},
    {{"-dc"}, "alloc_common", FIELD(alloc_common), 1},
    {{"-dp"}, "alloc_common", FIELD(alloc_common), 1},
    {{"-dcx"}, "alloc_common (only the third character counts)", FIELD(alloc_common), 1},
    {{"-da"}, "alloc_addr", FIELD(alloc_addr), 1},
    {{"-da"}, "alloc_common untouched by -da", FIELD(alloc_common), 0},
    {{"-Bforcearchive"}, "whole_archive", FIELD(whole_archive), 1},
    {{"-S"}, "strip_symbols", FIELD(strip_symbols), 1},
    {{"-s"}, "strip_symbols", FIELD(strip_symbols), 2},
    {{"-S", "-s"}, "later option wins", FIELD(strip_symbols), 2},
    {{"-X"}, "discard_local", FIELD(discard_local), 1},
    {{"-x"}, "discard_local", FIELD(discard_local), 2},
    {{"-Rstd"}, "reloctab_format", FIELD(reloctab_format), 1},
    {{"-Radd"}, "reloctab_format", FIELD(reloctab_format), 2},
    {{"-R", "short"}, "reloctab_format", FIELD(reloctab_format), 4},
    {{"-sc"}, "small_code", FIELD(small_code), 1},
    {{"-scode"}, "small_code (only the third character counts)", FIELD(small_code), 1},
    {{"-sd"}, "small_data", FIELD(small_data), 1},
    {{"-multibase"}, "multibase", FIELD(multibase), 1},
    {{"-n"}, "no_page_align", FIELD(no_page_align), 1},
    {{"-nostdlib"}, "no_page_align untouched by -nostdlib", FIELD(no_page_align), 0},
    {{"-fixunnamed"}, "fix_unnamed", FIELD(fix_unnamed), 1},
    {{"-textbaserel"}, "textbaserel", FIELD(textbaserel), 1},
    {{"-tos-textbased"}, "tos_textbased", FIELD(tos_textbased), 1},
    {{"-osec"}, "output_sections", FIELD(output_sections), 1},
    {{"-osec=part"}, "output_sections", FIELD(output_sections), 1},
    {{"-osec="}, "an empty -osec= name is -o sec=", FIELD(output_sections), 0},
    {{"-minalign", "3"}, "min_alignment", FIELD(min_alignment), 3},
    {{"-minalign", "24"}, "min_alignment at its largest", FIELD(min_alignment), 24},
    {{"-w"}, "dont_warn", FIELD(dont_warn), 1},
    {{"-EB"}, "endianness", FIELD(endianness), 1},
    {{"-EL"}, "endianness", FIELD(endianness), 0},
    {{"-ELx"}, "endianness (only the third character counts)", FIELD(endianness), 0},
    {{"-Cgnu"}, "collect_ctors_type", FIELD(collect_ctors_type), 1},
    {{"-C", "tosk"}, "collect_ctors_type", FIELD(collect_ctors_type), 2},
    {{"-Ctoskelf"}, "collect_ctors_type", FIELD(collect_ctors_type), 3},
    {{"-Csasc"}, "collect_ctors_type", FIELD(collect_ctors_type), 4},
    {{"-Cgnu", "-Cother"}, "unknown constructor type is none", FIELD(collect_ctors_type), 0},
    {{"-static"}, "dynamic", FIELD(dynamic), 0},
    {{"-Bstatic"}, "dynamic", FIELD(dynamic), 0},
    {{"-Bstatic", "-Bdynamic"}, "dynamic", FIELD(dynamic), 1},
    {{"-tos-flags", "0x27"}, "tos_flags", FIELD(tos_flags), 0x27},
    {{"-tos-fastload", "-tos-fastram", "-tos-fastalloc"}, "tos_flags", FIELD(tos_flags), 7},
    {{"-tos-global"}, "tos_flags", FIELD(tos_flags), 0x10},
    {{"-tos-super"}, "tos_flags", FIELD(tos_flags), 0x20},
    {{"-tos-readable"}, "tos_flags", FIELD(tos_flags), 0x30},
    {{"-tos-readable", "-tos-private"}, "private clears the protection", FIELD(tos_flags), 0},
    {{"-tos-readable", "-tos-global", "-tos-fastload"}, "protection replaced, not or-ed", FIELD(tos_flags), 0x11},
    {{"-tos-flags", "010"}, "octal number", FIELD(tos_flags), 8},
};

TEST(Options, OneWordSettings)
{
    for (const FlagCase& c : flag_cases) {
        std::string joined;
        for (auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined + "-> " + c.what);
        // Every row starts from the defaults again, so an expected 0 shows that the option left
        // the field alone.
        GlobalVars* gv = parse(c.args);
        EXPECT_EQ(c.get(gv), c.expected);
    }
}

TEST(Options, StreamsAndNames)
{
    // The arguments are given both attached, as in -oprog, and as the next word. -Ttext is told
    // apart from -T, which would take the rest as the name of a script.
    GlobalVars* gv = parse({"-M", "-t", "-oprog", "-e", "_start", "-soname", "libx.so.1", "-interp", "/lib/ld",
                            "-osec=part", "-Ttext", "0x1000"});
    EXPECT_EQ(gv->map_file, stdout);
    EXPECT_EQ(gv->trace_file, stderr);
    EXPECT_STREQ(gv->dest_name, "prog");
    EXPECT_STREQ(gv->entry_name, "_start");
    EXPECT_STREQ(gv->soname, "libx.so.1");
    EXPECT_STREQ(gv->interpreter, "/lib/ld");
    EXPECT_STREQ(gv->osec_base_name, "part");
    EXPECT_EQ(gv->text_base, 0x1000);

    // With nothing behind the equals sign the word no longer counts as -osec. It is then -o with
    // the attached name sec=, so the output name changes and the base name stays unset.
    gv = parse({"-osec="});
    EXPECT_STREQ(gv->dest_name, "sec=");
    EXPECT_EQ(gv->osec_base_name, nullptr);

    // A minus sign followed by a digit passes as an argument, so a negative base can stand in a
    // word of its own.
    gv = parse({"-Ttext", "-0x10"});
    EXPECT_EQ(gv->text_base, -0x10);
}

// ---------------------------------------------------------------- arguments

TEST(Options, OptionArgumentsAttachedOrInTheNextWord)
{
    // An argument in the next word may not look like an option, while an attached one is taken as
    // it is.
    struct {
        std::vector<std::string> args;
        std::vector<std::string> libpath;
    } cases[] = {
        {{"-Llib"}, {"lib"}},
        {{"-L", "lib"}, {"lib"}},
        {{"-L", "-5"}, {"-5"}}, // a '-' and a digit is a negative number
        {{"-L-x"}, {"-x"}},     // attached arguments may start with '-'
        {{"-L", "a", "-Lb", "-L", "c"}, {"a", "b", "c"}},
    };
    for (auto& c : cases) {
        GlobalVars* gv = parse(c.args);
        EXPECT_EQ(paths(gv->libpath), c.libpath) << c.args[0];
        // The word behind -L is used up as its argument and must not turn up as an input file as
        // well.
        EXPECT_TRUE(gv->inputlist.empty()) << c.args[0];
    }
    GlobalVars* gv = parse({"-rpath", "/opt/lib", "-rpath", "/usr/lib"});
    EXPECT_EQ(paths(gv->rpaths), (std::vector<std::string>{"/opt/lib", "/usr/lib"}));
}

TEST(Options, SymbolListsKeepCommandLineOrder)
{
    // Three lists are filled at once, with attached and separate names mixed, so a name that
    // landed in the wrong list would be noticed.
    GlobalVars* gv = parse({"-u", "main", "-P_keep", "-uexit", "-P", "other", "-yfoo", "-y", "bar", "-y", "foo"});
    EXPECT_EQ(names(gv->undef_syms), (std::vector<std::string>{"main", "exit"}));
    EXPECT_EQ(names(gv->prot_syms), (std::vector<std::string>{"_keep", "other"}));
    ASSERT_NE(gv->trace_syms, nullptr);
    // each name sits in its hash bucket, repeated names behind each other
    EXPECT_EQ(names(gv->trace_syms[elf_hash("foo") & 63]), (std::vector<std::string>{"foo", "foo"}));
    EXPECT_EQ(names(gv->trace_syms[elf_hash("bar") & 63]), (std::vector<std::string>{"bar"}));
    // Counting over the whole table shows that nothing besides the three names was entered: foo
    // twice and bar once.
    int total = 0;
    for (int i = 0; i < 64; i++)
        total += static_cast<int>(names(gv->trace_syms[i]).size());
    EXPECT_EQ(total, 3);
    // The table does not exist until -y is given, so its users have to expect a null pointer.
    EXPECT_EQ(parse({"a.o"})->trace_syms, nullptr);
}

TEST(Options, FlavoursAreSortedAndGetAPathBuffer)
{
    // -fixunnamed begins like a flavour but is an option of its own, so three flavours remain out
    // of four -f words.
    GlobalVars* gv = parse({"-fsoft-float", "-f", "m68020", "-fixunnamed", "-fbaserel"});
    ASSERT_EQ(gv->flavours_cnt, 3);
    // The length counts each name with one extra character: soft-float 10 + 1, m68020 6 + 1,
    // baserel 7 + 1, which makes 26.
    EXPECT_EQ(gv->flavours_len, 11 + 7 + 8);
    EXPECT_EQ(gv->fix_unnamed, 1);
    // Up to here the flavours are merely collected. This call sorts them by name and provides the
    // path buffer, so it belongs after parsing and before the first use of either.
    prepare_flavours(gv);
    EXPECT_STREQ(gv->flavours[0], "baserel");
    EXPECT_STREQ(gv->flavours[1], "m68020");
    EXPECT_STREQ(gv->flavours[2], "soft-float");
    ASSERT_NE(gv->flavour_path, nullptr);
    // Fills 26 + 1 = 27 bytes, the full length the buffer must have; a shorter one would be
    // overrun here.
    memset(gv->flavour_path, 'x', static_cast<size_t>(gv->flavours_len) + 1); // the whole buffer is ours
}

// ---------------------------------------------------------------- inputs

TEST(Options, InputsCarryTheSettingsInForceWhenTheyAppear)
{
    // An input takes a copy of the settings when it is met, so a later option does not reach back
    // to it. A version from -V waits for the next -l: a plain file in between neither takes it nor
    // uses it up.
    struct {
        std::vector<std::string> args;
        std::vector<Input> expected;
    } cases[] = {
        {{"-lc", "-l", "c"}, {{"c", 1, 1, 0, 0}, {"c", 1, 1, 0, 0}}},
        // -V applies to the next -l only
        {{"-V", "2", "-lfoo", "-lbar"}, {{"foo", 1, 1, 2, 0}, {"bar", 1, 1, 0, 0}}},
        {{"-V3", "a.o", "-lfoo"}, {{"a.o", 0, 0, 0, 0}, {"foo", 1, 1, 3, 0}}},
        // -Bstatic / -Bdynamic per -l
        {{"-la", "-Bstatic", "-lb", "-Bdynamic", "-lc", "-static", "-ld"},
         {{"a", 1, 1, 0, 0}, {"b", 1, 0, 0, 0}, {"c", 1, 1, 0, 0}, {"d", 1, 0, 0, 0}}},
        // underscore flags for the inputs that follow
        {{"-set-adduscore", "a.o", "-clr-adduscore", "b.o"}, {{"a.o", 0, 0, 0, 2}, {"b.o", 0, 0, 0, 0}}},
        {{"-set-deluscore", "-set-adduscore", "-lx", "-clr-deluscore", "y.o"},
         {{"x", 1, 1, 0, 3}, {"y.o", 0, 0, 0, 2}}},
        // an unknown flag name changes nothing
        {{"-set-adduscore", "-clr-foo", "a.o", "-set-bar", "b.o"}, {{"a.o", 0, 0, 0, 2}, {"b.o", 0, 0, 0, 2}}},
        // options may come after the input files
        {{"z.o", "-o", "out", "y.o"}, {{"z.o", 0, 0, 0, 0}, {"y.o", 0, 0, 0, 0}}},
    };
    for (auto& c : cases) {
        std::string joined;
        for (auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        // The unknown -set- and -clr- names print warnings. They are caught to keep the log
        // readable and are checked in another test.
        testing::internal::CaptureStderr();
        GlobalVars* gv = parse(c.args);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(inputs(gv), c.expected);
    }
}

// ---------------------------------------------------------------- -b, -baseoff

struct BaseoffGuard {
    // The base offset is stored in the format objects themselves, and parse does not put it back.
    // The guard saves the offsets of all targets and restores them when it goes out of scope, so a
    // test that leaves early does not disturb later ones.
    int32_t saved[NUM_TARGETS];
    BaseoffGuard()
    {
        for (int i = 0; i < NUM_TARGETS; i++)
            saved[i] = fff[i]->baseoff;
    }
    ~BaseoffGuard()
    {
        for (int i = 0; i < NUM_TARGETS; i++)
            fff[i]->baseoff = saved[i];
    }
};

TEST(Options, OutputFormatByNameAndAlias)
{
    // Besides the full names there are aliases: elf32amiga selects elf32powerup and amigaos
    // selects amigahunk. If -b is repeated, the last one counts.
    struct {
        std::vector<std::string> args;
        const char* format;
    } cases[] = {
        {{"-belf32ppcbe"}, "elf32ppcbe"},  {{"-b", "rawseg"}, "rawseg"},
        {{"-b", "elf32amiga"}, "elf32powerup"}, {{"-b", "elf32m68k", "-b", "amigaos"}, "amigahunk"},
        {{"-b", "nork-be"}, "nork-be"},
    };
    for (auto& c : cases)
        EXPECT_EQ(parse(c.args)->dest_format, format_index(c.format)) << c.format;
}

TEST(Options, BaseoffChangesTheFormatSelectedAtThatPoint)
{
    // Has to come before the first parse, while the offsets still have their normal values.
    BaseoffGuard guard;
    int hunk = format_index("amigahunk"), ppc = format_index("elf32ppcbe");
    parse({"-b", "elf32ppcbe", "-baseoff", "0x7ff0"});
    EXPECT_EQ(fff[ppc]->baseoff, 0x7ff0);
    EXPECT_EQ(fff[hunk]->baseoff, 0x7ffe);
    // Put back by hand, because the next command line must be seen to leave this format alone and
    // a new parse does not reset it.
    fff[ppc]->baseoff = 0x8000;

    // With -baseoff in front of -b, the selected format is still the default amigahunk, so that
    // one is changed.
    parse({"-baseoff", "0x7ff0", "-b", "elf32ppcbe"});
    EXPECT_EQ(fff[hunk]->baseoff, 0x7ff0);
    EXPECT_EQ(fff[ppc]->baseoff, 0x8000);

    // The value is kept in 32 signed bits, so 0xfffffff0 comes out as -16.
    parse({"-baseoff", "0xfffffff0"});
    EXPECT_EQ(fff[hunk]->baseoff, -16);
    // A leading zero makes the number octal: 0100 is 64.
    parse({"-baseoff", "0100"});
    EXPECT_EQ(fff[hunk]->baseoff, 64);
}

// ---------------------------------------------------------------- warnings

struct WarningCase {
    // A command line and the exact text it must print. Equality, not a search, is used, so a
    // second warning would fail the test.
    std::vector<std::string> args;
    std::string message;
};

// Many rows are near misses of real options, with a letter too many or too few. They keep the
// matching strict where the option table does not allow trailing characters.
const WarningCase warning_cases[] = {
    {{"-zap"}, "Warning 2: Unrecognized option '-zap'.\n"},
    {{"-"}, "Warning 2: Unrecognized option '-'.\n"},
    {{"-set-foo"}, "Warning 2: Unrecognized option '-set-foo'.\n"},
    {{"-clr-"}, "Warning 2: Unrecognized option '-clr-'.\n"},
    {{"-cfoo"}, "Warning 2: Unrecognized option '-cfoo'.\n"},
    {{"-dx"}, "Warning 2: Unrecognized option '-dx'.\n"},
    {{"-E"}, "Warning 2: Unrecognized option '-E'.\n"},
    {{"-EX"}, "Warning 2: Unrecognized option '-EX'.\n"},
    {{"-index"}, "Warning 2: Unrecognized option '-index'.\n"},
    {{"-mfoo"}, "Warning 2: Unrecognized option '-mfoo'.\n"},
    {{"-nofoo"}, "Warning 2: Unrecognized option '-nofoo'.\n"},
    {{"-rfoo"}, "Warning 2: Unrecognized option '-rfoo'.\n"},
    {{"-sfoo"}, "Warning 2: Unrecognized option '-sfoo'.\n"},
    {{"-sett"}, "Warning 2: Unrecognized option '-sett'.\n"},
    {{"-sharedx"}, "Warning 2: Unrecognized option '-sharedx'.\n"},
    {{"-sonamex"}, "Warning 2: Unrecognized option '-sonamex'.\n"},
    {{"-stat"}, "Warning 2: Unrecognized option '-stat'.\n"},
    {{"-tx"}, "Warning 2: Unrecognized option '-tx'.\n"},
    {{"-tos-foo"}, "Warning 2: Unrecognized option '-tos-foo'.\n"},
    {{"-vv"}, "Warning 2: Unrecognized option '-vv'.\n"},
    {{"-Bfoo"}, "Warning 3: Unknown link mode: foo.\n"},
    {{"-B", "weird"}, "Warning 3: Unknown link mode: weird.\n"},
    {{"-Rfoo"}, "Warning 123: Unknown relocation table format 'foo' ignored.\n"},
    // a number that does not parse leaves the setting unchanged
    {{"-minalign", "abc"}, "Warning 2: Unrecognized option 'abc'.\n"},
    {{"-tos-flags", "x1"}, "Warning 2: Unrecognized option 'x1'.\n"},
    {{"-Ttext", "text"}, "Warning 2: Unrecognized option 'text'.\n"},
};

TEST(Options, UnknownWordsWarnAndChangeNothing)
{
    for (const WarningCase& c : warning_cases) {
        SCOPED_TRACE(c.args[0]);
        testing::internal::CaptureStderr();
        GlobalVars* gv = parse(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // A warning does not change the exit status, and the checks that follow confirm that the
        // settings still have their defaults.
        EXPECT_EQ(gv->return_code, 0);
        EXPECT_TRUE(gv->inputlist.empty());
        EXPECT_EQ(gv->reloctab_format, 0);
        EXPECT_EQ(gv->strip_symbols, 0);
        EXPECT_EQ(gv->dynamic, 1);
        EXPECT_EQ(gv->min_alignment, 0);
        EXPECT_EQ(gv->tos_flags, 0u);
        EXPECT_EQ(gv->text_base, 0);
    }
    testing::internal::CaptureStderr();
    // -w stands first, so it is already in force when the two unknown words are met.
    GlobalVars* gv = parse({"-w", "-zap", "-Rfoo"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(gv->return_code, 0);
}

TEST(Options, ExportDynamicMustMatchExactly)
{
    // One character too many and the word is no longer this option. It falls through to -e, which
    // takes the rest of the word as the entry name.
    GlobalVars* gv = parse({"-export-dynamicX"});
    EXPECT_EQ(gv->export_dynamic, 0);
    EXPECT_STREQ(gv->entry_name, "xport-dynamicX");
}

// ---------------------------------------------------------------- fatal errors

struct FatalCase {
    // A command line that must end the program, with the pattern its error output has to match.
    std::vector<std::string> args;
    std::string message; // a regular expression
};

// The patterns begin with ^ so that nothing may be printed before the error, and those ending in $
// cover the output to its end. -minalign 0x102 is 258, whose low byte is a harmless 2, so the
// limit has to be checked before the number is narrowed. A minus sign and a digit, accepted behind
// -L, is refused behind -baseoff.
const FatalCase fatal_cases[] = {
    {{"-L"}, "^Fatal error 5: Option '-L' requires an argument\\.\nAborting\\.\n$"},
    {{"-o", "-r"}, "^Fatal error 5: Option '-o' requires an argument\\.\n"},
    {{"-l", "-"}, "^Fatal error 5: Option '-l' requires an argument\\.\n"},
    {{"a.o", "-e"}, "^Fatal error 5: Option '-e' requires an argument\\.\n"},
    {{"-Ttext"}, "^Fatal error 5: Option '-T' requires an argument\\.\n"},
    {{"-baseoff"}, "^Fatal error 34: Option '-baseoff' requires an argument\\.\nAborting\\.\n$"},
    {{"-baseoff", "-5"}, "^Fatal error 34: Option '-baseoff' requires an argument\\.\n"},
    {{"-rpath"}, "^Fatal error 34: Option '-rpath' requires an argument\\.\n"},
    {{"-soname", "-x"}, "^Fatal error 34: Option '-soname' requires an argument\\.\n"},
    {{"-interp"}, "^Fatal error 34: Option '-interp' requires an argument\\.\n"},
    {{"-minalign"}, "^Fatal error 34: Option '-minalign' requires an argument\\.\n"},
    {{"-minalign", "0x102"}, "^Fatal error 174: -minalign 258: the alignment must be at most 24 \\(2\\^24 bytes\\)\\.\n"},
    {{"-tos-flags"}, "^Fatal error 34: Option '-tos-flags' requires an argument\\.\n"},
    {{"-b", "nosuch"}, "^Fatal error 9: Invalid target format \"nosuch\"\\.\nAborting\\.\n$"},
    {{"-baseoffX"}, "^Fatal error 9: Invalid target format \"aseoffX\"\\.\n"},
    {{"-T", "/nonexistent/script.ld"},
     "^Fatal error 8: Cannot open \"/nonexistent/script\\.ld\": No such file or directory\\.\nAborting\\.\n$"},
    {{"-F/nonexistent/list"}, "^Fatal error 8: Cannot open \"/nonexistent/list\": No such file or directory\\.\n"},
    {{"-T", "/tmp"}, "^Fatal error 8: Cannot open \"/tmp\": Is a directory\\.\n"},
};

TEST(OptionsDeathTest, FatalOptionErrorsEndTheProgramWithStatus1)
{
    for (const FatalCase& c : fatal_cases) {
        SCOPED_TRACE(c.args[0]);
        // The parser runs in a child process, so its exit does not end the loop, and the settings
        // of the test process stay as they were.
        EXPECT_EXIT(quiet_parse(c.args), testing::ExitedWithCode(1), c.message);
    }
}

TEST(OptionsDeathTest, HelpAndVersionExitWithStatus0)
{
    // The pattern ^$ demands empty error output, since help and version go to standard output,
    // which quiet_parse throws away.
    EXPECT_EXIT(quiet_parse({}), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(quiet_parse({"?"}), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(quiet_parse({"?foo"}), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(quiet_parse({"-h"}), testing::ExitedWithCode(0), "^$");
    // -v takes effect where it stands: the unknown format behind it, fatal with status 1, is not
    // reached.
    EXPECT_EXIT(quiet_parse({"a.o", "-v", "-b", "nosuch"}), testing::ExitedWithCode(0), "^$");
    // A question mark among other words is an input file.
    GlobalVars* gv = parse({"?", "a.o"});
    EXPECT_EQ(inputs(gv), (std::vector<Input>{{"?", 0, 0, 0, 0}, {"a.o", 0, 0, 0, 0}}));
}

// ---------------------------------------------------------------- -T, -F

TEST(Options, ScriptIsReadWhenTheOptionIsMet)
{
    // The parser stores the text of the script, not just its name, so the file may disappear as
    // soon as parse has returned.
    std::string path = tmpfile_with("SECTIONS { .text : { *(.text) } }");
    GlobalVars* gv = parse({"-T", path});
    EXPECT_EQ(gv->ldscript_name, std::string(path));
    ASSERT_NE(gv->ldscript_text, nullptr);
    EXPECT_STREQ(gv->ldscript_text, "SECTIONS { .text : { *(.text) } }");
    unlink(path.c_str());
    // already read: removing the file afterwards changes nothing
    EXPECT_STREQ(gv->ldscript_text, "SECTIONS { .text : { *(.text) } }");
}

// The contents of a list file and the names the parser must find in it, in order.
struct ListCase {
    const char* what;
    std::string contents;
    std::vector<std::string> names;
};

// Stands before list_cases on purpose: objects of one source file are initialized from top to
// bottom, and the table uses this string.
const std::string long_name(300, 'n');

// The first row splits its literal behind \x01 because the e of e.o is a hex digit and would join
// the escape. The row with the NUL gives its length, 12, since the text would otherwise end at
// that NUL. Of a 300-character name the last 45 are dropped and do not start a new name.
const ListCase list_cases[] = {
    {"separators are blanks and control characters", "a.o b.o\n\tc.o\r\nd.o\x01"
                                                     "e.o",
     {"a.o", "b.o", "c.o", "d.o", "e.o"}},
    {"empty file", "", {}},
    {"only separators", " \n\n\t ", {}},
    {"quoted name keeps blanks", "\"my file.o\" x.o", {"my file.o", "x.o"}},
    {"quoted part replaces what came before", "abc\"d e\"", {"d e"}},
    {"characters behind the closing quote are appended", "\"a b\"c.o next", {"a bc.o", "next"}},
    {"end of file inside quotes ends the name", "one \"two three", {"one", "two three"}},
    {"a quoted name that starts with a NUL is no name", std::string("ox\"\0qu\"ot b", 12), {"b"}},
    {"names are cut at 255 characters", long_name + " short", {std::string(255, 'n'), "short"}},
    {"quoted names are cut too", "\"" + long_name + "\"", {std::string(255, 'n')}},
    {"bytes above 127 belong to names", "caf\xc3\xa9.o", {"caf\xc3\xa9.o"}},
};

TEST(Options, ListFilesAddInputs)
{
    for (const ListCase& c : list_cases) {
        SCOPED_TRACE(c.what);
        std::string path = tmpfile_with(c.contents);
        // The files around -F show that the names from the list take the place of the option
        // between the other inputs.
        GlobalVars* gv = parse({"first.o", "-F", path, "last.o"});
        std::vector<std::string> got;
        for (const Input& i : inputs(gv))
            got.push_back(i.name);
        std::vector<std::string> expected = {"first.o"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        expected.push_back("last.o");
        EXPECT_EQ(got, expected);
        unlink(path.c_str());
    }
}

TEST(Options, ListFileEntriesTakeTheFlagsInForceAtF)
{
    std::string path = tmpfile_with("x.o y.o");
    // The entries are created while -F is handled, so they carry flag 1, which is cleared again
    // before z.o.
    GlobalVars* gv = parse({"-set-deluscore", "-F" + path, "-clr-deluscore", "z.o"});
    EXPECT_EQ(inputs(gv), (std::vector<Input>{{"x.o", 0, 0, 0, 1}, {"y.o", 0, 0, 0, 1}, {"z.o", 0, 0, 0, 0}}));
    unlink(path.c_str());
}

} // namespace
