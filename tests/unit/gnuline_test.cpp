// GNU ld's command line: which program names select it, the quarn words
// each GNU option becomes, the settings only GNU's line has, @file, and the
// errors (status 1, naming the option).
#include "driver/fff.h"
#include "driver/gnuline.h"
#include "driver/options.h"
#include "base/support.h"
#include "base/model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Words = std::vector<std::string>;

// The quarn words for GNU arguments `args`, run as program `name`.
Words translate(const Words& args, const char* name = "i686-linux-gnu-ld")
{
    // The first word is the program name, as in main; it supplies the default machine. The
    // pointers refer to `name` and to the strings in `args`, so both have to outlive the call.
    std::vector<const char*> argv{name};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // Translation also writes settings into gvars. Resetting here makes each call independent, and
    // it means a test must read gvars before it calls translate again.
    set_default_options(&gvars);
    // No null pointer follows the last word, so the count alone marks the end.
    return translate_gnu_options(&gvars, static_cast<int>(argv.size()), argv.data());
}

// The words behind the format and interpreter quarn puts in front.
Words body(const Words& w)
{
    // Drops leading pairs only and stops at the first other word: -b elf32i386 -interp
    // /lib/ld-linux.so.2 a.o becomes a.o. An -interp that comes from the arguments survives only
    // behind another word, which is why the -dynamic-linker rows below start with a.o.
    Words b;
    size_t k = 0;
    // Both words of a pair have to exist, so k never passes the end of `w`.
    while (k + 1 < w.size() && (w[k] == "-b" || w[k] == "-interp"))
        k += 2;
    b.assign(w.begin() + static_cast<long>(k), w.end());
    return b;
}

// Only the last path component counts. It has to be "ld" or end in "-ld", with ".quarn" allowed
// behind; a directory called ld or a name that merely begins with it does not select GNU's command
// line.
TEST(GnuLine, ProgramNamesThatSelectIt)
{
    struct Case {
        const char* name;
        bool gnu;
    };
    const Case cases[] = {
        {"ld", true},          {"/usr/local/libexec/quarn/ld", true}, {"i686-linux-gnu-ld", true},
        {"ld.quarn", true},    {"m68k-linux-gnu-ld.quarn", true},     {"quarn", false},
        {"/usr/bin/quarn", false}, {"ldd-like", false},               {"/opt/ld/quarn", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_gnu_ld_name(c.name), c.gnu) << c.name;
}

// Each row: GNU arguments (with one input), the quarn words they become.
struct Case {
    // Without the program name; translate adds its default, i686-linux-gnu-ld.
    Words gnu;
    // Compared with body(), so the format and default interpreter are left out.
    Words quarn;
};

// Words keep the order of the command line and repeats are not merged: -s given twice would be
// passed on twice. That order matters for inputs, and for -Bstatic and -Bdynamic, which act on the
// libraries behind them.
TEST(GnuLine, OptionsBecomeQuarnWords)
{
    // Section collection and -pie are settled only when the whole line has been read, because a
    // later word can undo them; their words are therefore added at the end, behind a.o. A
    // --pop-state emits a word only if the library mode differs from the one saved: after
    // --push-state -Bdynamic it puts -Bstatic back, and after --push-state --as-needed it emits
    // nothing.
    const Case cases[] = {
        {{"-o", "out", "a.o"}, {"-o", "out", "a.o"}},
        {{"-oout", "a.o"}, {"-o", "out", "a.o"}},
        {{"--output=out", "a.o"}, {"-o", "out", "a.o"}},
        {{"--output", "out", "a.o"}, {"-o", "out", "a.o"}},
        {{"-Ldir", "-L", "d2", "--library-path=d3", "a.o"}, {"-L", "dir", "-L", "d2", "-L", "d3", "a.o"}},
        {{"-lc", "-l", "m", "--library=gcc", "-l:libx.a"}, {"-l", "c", "-l", "m", "-l", "gcc", "-l", ":libx.a"}},
        {{"-e", "go", "--entry=st", "-u", "f", "--undefined=g", "a.o"}, {"-e", "go", "-e", "st", "-u", "f", "-u", "g", "a.o"}},
        {{"-T", "s.ld", "--script=t.ld", "a.o"}, {"-T", "s.ld", "-T", "t.ld", "a.o"}},
        {{"-y", "sym", "--trace-symbol=s2", "-t", "--trace", "a.o"}, {"-y", "sym", "-y", "s2", "-t", "-t", "a.o"}},
        {{"-s", "-S", "-x", "-X", "a.o"}, {"-s", "-S", "-x", "-X", "a.o"}},
        {{"--strip-all", "--strip-debug", "--discard-all", "--discard-locals", "a.o"}, {"-s", "-S", "-x", "-X", "a.o"}},
        {{"-r", "-i", "--relocatable", "-q", "--emit-relocs", "a.o"}, {"-r", "-r", "-r", "-q", "-q", "a.o"}},
        {{"-M", "--print-map", "-n", "-d", "-dc", "-dp", "a.o"}, {"-M", "-M", "-n", "-d", "-d", "-d", "a.o"}},
        {{"-EB", "-EL", "a.o"}, {"-EB", "-EL", "a.o"}},
        {{"-Ttext", "0x1000", "-Ttext=0x2000", "a.o"}, {"-Ttext", "0x1000", "-Ttext", "0x2000", "a.o"}},
        {{"a.o", "-dynamic-linker", "/lib/x.so"}, {"a.o", "-interp", "/lib/x.so"}},
        {{"a.o", "--dynamic-linker=/lib/y.so"}, {"a.o", "-interp", "/lib/y.so"}},
        {{"a.o", "-I/lib/z.so"}, {"a.o", "-interp", "/lib/z.so"}},
        {{"-static", "-lc", "-Bdynamic", "-lm", "-Bstatic", "-dn", "-dy", "-non_shared", "-call_shared", "a.o"},
         {"-Bstatic", "-l", "c", "-Bdynamic", "-l", "m", "-Bstatic", "-Bstatic", "-Bdynamic", "-Bstatic", "-Bdynamic",
          "a.o"}},
        {{"-shared", "-Bshareable", "-soname", "libx.so.1", "-h", "liby.so", "--soname=libz.so", "a.o"},
         {"-shared", "-shared", "-soname", "libx.so.1", "-soname", "liby.so", "-soname", "libz.so", "a.o"}},
        {{"-rpath", "/opt/a", "--rpath=/opt/b", "-R", "/tmp", "a.o"},
         {"-rpath", "/opt/a", "-rpath", "/opt/b", "-rpath", "/tmp", "a.o"}},
        {{"-E", "--export-dynamic", "-export-dynamic", "a.o"}, {"-export-dynamic", "-export-dynamic", "-export-dynamic", "a.o"}},
        {{"--gc-sections", "a.o"}, {"a.o", "-gc-sections"}},
        // a position-independent program is linked as a shared object (with
        // GlobalVars.pie); -shared and -r make no program, -no-pie undoes it
        {{"-pie", "a.o"}, {"a.o", "-shared"}},
        {{"--pic-executable", "a.o"}, {"a.o", "-shared"}},
        {{"-pie", "-shared", "a.o"}, {"-shared", "a.o"}},
        {{"-pie", "-r", "a.o"}, {"-r", "a.o"}},
        {{"-gc-sections", "--no-gc-sections", "a.o"}, {"a.o"}},
        {{"--no-gc-sections", "a.o", "--gc-sections"}, {"a.o", "-gc-sections"}},
        {{"-nostdlib", "-w", "--no-warnings", "-Bsymbolic", "a.o"}, {"-nostdlib", "-w", "-w", "-Bsymbolic", "a.o"}},
        // what is accepted without a quarn word
        {{"-pie", "--pic-executable", "-no-pie", "--start-group", "-(", "--end-group", "-)", "--as-needed",
          "--no-as-needed", "--eh-frame-hdr", "--no-eh-frame-hdr", "-plugin", "/x/lto.so", "-plugin-opt=-fresolution=r",
          "-plugin-opt", "x", "--plugin-opt=y", "-O1", "-O", "2", "--secure-plt", "--bss-plt", "--no-export-dynamic",
          "--enable-new-dtags", "--disable-new-dtags", "--threads=4", "--threads", "--no-threads",
          "--allow-shlib-undefined", "--no-warn-execstack", "--no-warn-rwx-segments", "--sysroot=/", "a.o"},
         {"a.o"}},
        // push and pop: the state in force before the push comes back
        {{"-Bstatic", "--push-state", "-Bdynamic", "-lgcc_s", "--pop-state", "-lc"},
         {"-Bstatic", "-Bdynamic", "-l", "gcc_s", "-Bstatic", "-l", "c"}},
        {{"--push-state", "--as-needed", "-lgcc_s", "--pop-state", "-lc"}, {"-l", "gcc_s", "-l", "c"}},
        // a one-dash word beginning with o is -o with an attached name
        {{"-output", "a.o"}, {"-o", "utput", "a.o"}},
        {{"-oformat", "a.o"}, {"-o", "format", "a.o"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.gnu));
        // Settings in gvars are not looked at here, so a row that expects only a.o proves just
        // that the options are accepted and leave no word.
        EXPECT_EQ(body(translate(c.gnu)), c.quarn);
    }
}

// A leading "=" or "$SYSROOT" in a library path stands for the sysroot; other paths stay as they
// are.
TEST(GnuLine, SysrootPrefixesOfLibraryPaths)
{
    // The first -L= comes before --sysroot and still gets /sr: the prefix is applied after the
    // whole line is known.
    EXPECT_EQ(body(translate({"-L=/usr/lib", "--sysroot=/sr", "-L$SYSROOT/lib", "-L/abs", "a.o"})),
              (Words{"-L", "/sr/usr/lib", "-L", "/sr/lib", "-L", "/abs", "a.o"}));
    EXPECT_EQ(body(translate({"--sysroot", "/sr2", "-L=/x", "a.o"})), (Words{"-L", "/sr2/x", "a.o"}));
    // A sysroot of "/" adds nothing, so the path is /x and not //x.
    EXPECT_EQ(body(translate({"--sysroot=/", "-L=/x", "a.o"})), (Words{"-L", "/x", "a.o"}));
}

// Format and interpreter are chosen separately. --oformat changes the format alone; the
// interpreter still follows -m or, without it, the program name. So --oformat=elf32-littlearm
// under i686-linux-gnu-ld keeps /lib/ld-linux.so.2.
TEST(GnuLine, FormatAndInterpreterComeFromEmulationNameOrOformat)
{
    struct F {
        Words gnu;
        const char* name;
        // The words expected at the very start of the result; what follows them is not compared.
        Words front;
    };
    const F cases[] = {
        {{"-m", "elf_i386"}, "ld", {"-b", "elf32i386", "-interp", "/lib/ld-linux.so.2"}},
        {{"-melf32ppclinux"}, "ld", {"-b", "elf32ppcbe", "-interp", "/lib/ld.so.1"}},
        {{"-m", "m68kelf"}, "ld", {"-b", "elf32m68k", "-interp", "/lib/ld.so.1"}},
        {{"-m", "armelf_linux_eabi"}, "ld", {"-b", "elf32armle", "-interp", "/lib/ld-linux.so.3"}},
        {{"-m", "elf_x86_64"}, "ld", {"-b", "elf64x86", "-interp", "/lib64/ld-linux-x86-64.so.2"}},
        // the program name's machine without -m
        {{}, "powerpc-linux-gnu-ld", {"-b", "elf32ppcbe", "-interp", "/lib/ld.so.1"}},
        {{}, "/usr/bin/m68k-linux-gnu-ld", {"-b", "elf32m68k", "-interp", "/lib/ld.so.1"}},
        {{}, "arm-linux-gnueabi-ld.quarn", {"-b", "elf32armle", "-interp", "/lib/ld-linux.so.3"}},
        // -m wins over the program name, --oformat over both, in any order
        {{"-m", "elf_i386"}, "m68k-linux-gnu-ld", {"-b", "elf32i386", "-interp", "/lib/ld-linux.so.2"}},
        {{"--oformat=binary", "-m", "elf_i386"}, "ld", {"-b", "rawbin1", "-interp", "/lib/ld-linux.so.2"}},
        {{"--oformat", "srec"}, "m68k-linux-gnu-ld", {"-b", "srec37", "-interp", "/lib/ld.so.1"}},
        {{"--oformat=ihex"}, "i686-linux-gnu-ld", {"-b", "ihex", "-interp", "/lib/ld-linux.so.2"}},
        {{"--oformat=elf32-littlearm"}, "i686-linux-gnu-ld", {"-b", "elf32armle", "-interp", "/lib/ld-linux.so.2"}},
        {{"--oformat=amigahunk"}, "m68k-linux-gnu-ld", {"-b", "amigahunk", "-interp", "/lib/ld.so.1"}},
        // an interpreter given is not replaced by the default
        {{"-m", "elf_i386", "-dynamic-linker", "/x"}, "ld", {"-b", "elf32i386"}},
    };
    for (const F& c : cases) {
        SCOPED_TRACE(c.name);
        Words args = c.gnu;
        // An input has to be present, since a line without one ends in fatal error 6.
        args.push_back("a.o");
        Words w = translate(args, c.name);
        // Takes as many words as the row lists, so the result has to be at least that long.
        Words front(w.begin(), w.begin() + static_cast<long>(c.front.size()));
        EXPECT_EQ(front, c.front);
    }
    // The lookups by themselves. Names have to match as a whole, so elf_i386_foo is unknown, and
    // -1 marks a name that is not found.
    EXPECT_EQ(gnu_oformat_format("elf32-i386"), FMT_ELF32I386);
    EXPECT_EQ(gnu_oformat_format("elf64-x86-64"), FMT_ELF64X86);
    EXPECT_EQ(gnu_oformat_format("elf32-powerpc"), FMT_ELF32PPCBE);
    EXPECT_EQ(gnu_oformat_format("elf32-m68k"), FMT_ELF32M68K);
    EXPECT_EQ(gnu_oformat_format("nosuch"), -1);
    EXPECT_EQ(gnu_emulation_format("elf32ppc"), FMT_ELF32PPCBE);
    EXPECT_EQ(gnu_emulation_format("elf_i386_foo"), -1);
}

// These options leave their result in gvars instead of in the returned words, so the return value
// is mostly ignored. Each translate call starts from the defaults, so every group of checks
// belongs to the call just above it.
TEST(GnuLine, SettingsOnlyGnuHas)
{
    translate({"--hash-style=both", "--build-id", "-z", "now", "-znoexecstack", "--wrap=malloc", "--wrap", "free",
               "-rpath-link", "/rl", "--print-gc-sections", "a.o"});
    // Two bits: "both" sets each of them, while a single style replaces the whole value.
    EXPECT_EQ(gvars.hash_style, HASH_SYSV | HASH_GNU);
    // --build-id without a value selects SHA1.
    EXPECT_EQ(gvars.build_id, BUILDID_SHA1);
    EXPECT_EQ(gvars.zflags, Z_RELRO | Z_NOW | Z_NOEXECSTACK); // relro: GNU ld's default
    EXPECT_EQ(gvars.print_gc_sections, 1);
    // ASSERT, not EXPECT, because the lines below follow these pointers.
    ASSERT_NE(gvars.wrap_syms, nullptr);
    ASSERT_NE(gvars.wrap_syms->next, nullptr);
    // The list keeps the order of the command line.
    EXPECT_STREQ(gvars.wrap_syms->name, "malloc");
    EXPECT_STREQ(gvars.wrap_syms->next->name, "free");
    ASSERT_FALSE(gvars.rpath_links.empty());
    // The cast holds only as long as the pointer from first() is the address of the LibPath
    // itself.
    EXPECT_STREQ(reinterpret_cast<LibPath*>(gvars.rpath_links.first())->path, "/rl");

    // later words override earlier ones
    translate({"--hash-style=gnu", "--hash-style=sysv", "--build-id=md5", "-z", "now", "-z", "lazy", "-z", "noexecstack",
               "-z", "execstack", "-z", "norelro", "a.o"});
    EXPECT_EQ(gvars.hash_style, HASH_SYSV);
    EXPECT_EQ(gvars.build_id, BUILDID_MD5);
    // Opposite keywords clear each other: lazy removes now, execstack replaces noexecstack and
    // norelro removes the default relro, which leaves one bit.
    EXPECT_EQ(gvars.zflags, Z_EXECSTACK);

    // Hex digits may be in either case, and a "-" between bytes is skipped, so 01 aB ff makes
    // three bytes.
    translate({"--build-id=0x01aB-ff", "a.o"});
    EXPECT_EQ(gvars.build_id, BUILDID_HEX);
    // The length has to be right before the bytes are read by index.
    ASSERT_EQ(gvars.build_id_hex_len, 3u);
    EXPECT_EQ(gvars.build_id_hex[0], 0x01);
    EXPECT_EQ(gvars.build_id_hex[1], 0xab);
    EXPECT_EQ(gvars.build_id_hex[2], 0xff);
    translate({"--build-id", "--build-id=none", "a.o"});
    EXPECT_EQ(gvars.build_id, BUILDID_NONE);
    translate({"--build-id=uuid", "--no-build-id", "a.o"});
    EXPECT_EQ(gvars.build_id, BUILDID_NONE);
    // -z keywords accepted without an effect, and one quarn does not know (a warning)
    testing::internal::CaptureStderr();
    translate({"-z", "relro", "-z", "separate-code", "-z", "max-page-size=0x1000", "-z", "frobnicate", "a.o"});
    // The exact comparison also shows that separate-code and max-page-size are taken without a
    // warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning 162: -z frobnicate ignored: quarn does not know this keyword.\n");
    EXPECT_EQ(gvars.zflags, Z_RELRO);
    translate({"-z", "norelro", "a.o"});
    EXPECT_EQ(gvars.zflags, 0u);
    translate({"-z", "norelro", "-z", "relro", "a.o"});
    EXPECT_EQ(gvars.zflags, Z_RELRO);
    translate({"-pie", "a.o"});
    EXPECT_EQ(gvars.pie, 1);
    translate({"-pie", "-no-pie", "a.o"});
    EXPECT_EQ(gvars.pie, 0);
    // -shared wins over -pie: the output is then a library and no program, so the flag ends up 0.
    translate({"-pie", "-shared", "a.o"});
    EXPECT_EQ(gvars.pie, 0);
}

// The words of a response file take the place of its @word, and the files they name are expanded
// the same way. The test writes real files because the expansion reads them from disk.
TEST(GnuLine, ResponseFilesAreExpandedInPlace)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char dir[] = "/tmp/gnuline_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string inner = std::string(dir) + "/inner.rsp", outer = std::string(dir) + "/outer.rsp";
    FILE* f = fopen(inner.c_str(), "w");
    fputs("-L 'dir with blank'\n\"b.o\"  c\\ d.o\n", f);
    fclose(f);
    f = fopen(outer.c_str(), "w");
    // The nested @word stands in the middle, so the expected list shows that -lc follows the inner
    // file's words.
    fprintf(f, "-o out @%s -lc\n", inner.c_str());
    fclose(f);
    // A response file that cannot be opened is no error here; its @word stays in the list
    // unchanged.
    EXPECT_EQ(body(translate({"a.o", "@" + outer, "e.o", "@/nonexistent/rsp"})),
              (Words{"a.o", "-o", "out", "-L", "dir with blank", "b.o", "c d.o", "-l", "c", "e.o", "@/nonexistent/rsp"}));

    // a file that names itself ends with a fatal error, not a crash
    std::string loop = std::string(dir) + "/loop.rsp";
    f = fopen(loop.c_str(), "w");
    fprintf(f, "a.o @%s\n", loop.c_str());
    fclose(f);
    // EXPECT_EXIT runs the translation in a child process, so the exit does not end the test and
    // the files below are still removed. The .* stands for the path, which differs from run to
    // run.
    EXPECT_EXIT(translate({"@" + loop}), testing::ExitedWithCode(1), "Fatal error 161: Response file .* nested more than 32 levels deep");
    unlink(inner.c_str());
    unlink(outer.c_str());
    unlink(loop.c_str());
    // rmdir takes only an empty directory, so the three files have to go first.
    rmdir(dir);
}

struct FatalCase {
    // Like Case::gnu, but nothing is added: an empty list runs the program name alone and so meets
    // the error for missing inputs.
    Words args;
    const char* message; // a regular expression
};

// gtest runs suites whose names end in DeathTest before the others, which is why these tests have
// a suite of their own.
TEST(GnuLineDeathTest, ErrorsNameTheOptionAndExitWithStatus1)
{
    // A pattern may match any part of stderr, so ^ and $ are needed to pin a message down. The
    // first row checks the whole output including the "Aborting." line; rows without ^ check only
    // a piece. "0x1" is refused because it has an odd number of digits, and "-sx" because
    // one-letter options cannot be joined.
    const FatalCase cases[] = {
        {{"--frobnicate", "a.o"}, "^Fatal error 158: Unrecognized option '--frobnicate' \\(GNU ld command line; --help lists the options\\)\\.\nAborting\\.\n$"},
        {{"-frobnicate", "a.o"}, "Fatal error 158: Unrecognized option '-frobnicate'"},
        {{"--whole-archive", "a.o"}, "Fatal error 158: Unrecognized option '--whole-archive'"},
        {{"--trace=yes", "a.o"}, "Fatal error 158: Unrecognized option '--trace=yes'"},
        {{"-sx", "a.o"}, "Fatal error 158: Unrecognized option '-sx'"},
        {{"a.o", "-o"}, "^Fatal error 34: Option '-o' requires an argument\\.\n"},
        {{"a.o", "--hash-style"}, "^Fatal error 34: Option '--hash-style' requires an argument\\.\n"},
        {{"-m", "elf_vax", "a.o"}, "^Fatal error 159: Unrecognised emulation mode: elf_vax \\(quarn knows elf_i386 .*elf_x86_64\\)\\.\n"},
        {{"--oformat=vax", "a.o"}, "^Fatal error 9: Invalid target format \"vax\"\\.\n"},
        {{"--hash-style=fast", "a.o"}, "^Fatal error 160: Invalid argument 'fast' of option --hash-style\\.\n"},
        {{"--build-id=0x1", "a.o"}, "^Fatal error 160: Invalid argument '0x1' of option --build-id\\.\n"},
        {{"--build-id=0xzz", "a.o"}, "^Fatal error 160: Invalid argument '0xzz' of option --build-id\\.\n"},
        {{"--build-id=sha256", "a.o"}, "^Fatal error 160: Invalid argument 'sha256' of option --build-id\\.\n"},
        {{"-Map=/nonexistent/dir/map", "a.o"}, "^Fatal error 163: Cannot create map file \"/nonexistent/dir/map\"\\.\n"},
        {{"--pop-state", "a.o"}, "^Fatal error 164: --pop-state without a --push-state before it\\.\n"},
        {{"-R", "/etc/passwd", "a.o"}, "^Fatal error 166: -R /etc/passwd names a file"},
        {{}, "^Fatal error 6: No input files\\.\n"},
        {{"-o", "x", "-L", "."}, "^Fatal error 6: No input files\\.\n"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Each row runs in its own child process, so one row's exit or settings cannot affect the
        // next.
        EXPECT_EXIT(translate(c.args), testing::ExitedWithCode(1), c.message);
    }
}

// The pattern "^$" demands an empty stderr; the version and help texts go to stdout, which
// EXPECT_EXIT does not compare.
TEST(GnuLineDeathTest, VersionAndHelpExitWithStatus0)
{
    // --version ends the run at once, so the unknown option behind it is never reported.
    EXPECT_EXIT({ translate({"--version", "--frobnicate"}); }, testing::ExitedWithCode(0), "^$");
    // Without an input -v ends with status 0 and not with the error for missing inputs.
    EXPECT_EXIT({ translate({"-v"}); }, testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT({ translate({"-V"}); }, testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT({ translate({"--help"}); }, testing::ExitedWithCode(0), "^$");
    // with inputs, -v prints the version and the link goes on
    testing::internal::CaptureStdout();
    Words w = translate({"-v", "a.o"});
    std::string out = testing::internal::GetCapturedStdout();
    // rfind from position 0 can match only at the start, so this checks the beginning of the
    // output and allows more lines behind it.
    EXPECT_EQ(out.rfind("quarn V0.15\n", 0), 0u) << out;
    EXPECT_EQ(body(w), Words{"a.o"});
}

} // namespace
