// Linker scripts given as input files: which files they name, in which
// order, found where, and with which flags the loader gets them.
#include "engine_fixture.h"
#include "script/ldscript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace enginetest;

namespace {

// Filled by record() and shared by the tests here, so each load starts by clearing it; otherwise
// names from an earlier script would appear in the comparison.
std::vector<std::string> loaded;

void record(GlobalVars*, InputEntry* e, const char* path, uint8_t*)
{
    // Only the base name of the path goes into the text, because the directory has a random name.
    // For a library it tells which file was picked: "-lz at libz.so" or "-lz at libz.a".
    std::string s = std::string(e->is_lib ? "-l" : "") + e->name + " at " + base_name(path);
    if (e->flags & LFF_ASNEEDED)
        s += " as needed";
    if (e->flags & LFF_DELUSCORE)
        s += " -_";
    loaded.push_back(s);
}

// A directory with a few files to be found (their contents do not matter
// to the loader used here).
struct Files {
    std::string dir;
    Files()
    {
        // mkdtemp() fills in the X's in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/quarn-inputscript-XXXXXX";
        dir = mkdtemp(tmpl);
        for (const char* f : {"a.o", "b.so", "c.so", "d.o", "libz.a", "libz.so"}) {
            std::string p = dir + "/" + f;
            FILE* fp = fopen(p.c_str(), "w");
            fputs("x", fp);
            fclose(fp);
        }
    }
    ~Files()
    {
        // Must name the same files as the constructor, since rmdir() removes only an empty
        // directory.
        for (const char* f : {"a.o", "b.so", "c.so", "d.o", "libz.a", "libz.so"})
            unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
};

// Runs one script as if it had been found for a library entry. The flag and the dynamic mode set
// on that entry are what the tests expect to see passed on to the files the script names.
std::vector<std::string> read_script(const std::string& text, const Files& files, bool dynamic)
{
    GlobalVars* gv = fresh_link(FMT_ELF32I386);
    LibPath* lp = newrec<LibPath>();
    lp->path = allocstring(files.dir.c_str());
    addtail(&gv->libpath, &lp->n);
    InputEntry from{};
    from.name = "libx.so";
    from.is_lib = 1;
    from.dynamic = dynamic;
    from.flags = LFF_DELUSCORE;
    loaded.clear();
    bool ok = load_input_script(gv, &from, "libx.so", reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                record);
    EXPECT_TRUE(ok);
    return loaded;
}

} // namespace

TEST(InputScript, NamesFilesInOrderWithAsNeededAndTheLibraryModeOfTheScript)
{
    Files files;
    const std::string script = "/* GNU ld script */\nOUTPUT_FORMAT(elf32-i386)\n"
                               "GROUP ( a.o AS_NEEDED ( b.so, c.so ) -lz )\nINPUT(d.o)\n";
    // "as needed" belongs to the two names inside AS_NEEDED and ends with its parenthesis: -lz and
    // d.o come without it. The " -_" on each line is LFF_DELUSCORE, taken over from the script's
    // own entry.
    std::vector<std::string> dynamic = {"a.o at a.o -_", "b.so at b.so as needed -_", "c.so at c.so as needed -_",
                                        "-lz at libz.so -_", "d.o at d.o -_"};
    EXPECT_EQ(read_script(script, files, true), dynamic) << "-Bdynamic";
    std::vector<std::string> stat = dynamic;
    // Both libz.a and libz.so exist, so the static mode changes just this entry; files given by
    // full name stay as they are.
    stat[3] = "-lz at libz.a -_";
    EXPECT_EQ(read_script(script, files, false), stat) << "-Bstatic";
}

TEST(InputScript, SearchDirAddsToTheLibraryPath)
{
    Files files;
    GlobalVars* gv = fresh_link(FMT_ELF32I386);
    // No library path is added to the link here, so the directory reaches the search through the
    // script's own command. The entry has no flags, hence no suffixes in the expected strings.
    std::string text = "SEARCH_DIR(" + files.dir + ") INPUT(-lz d.o)";
    InputEntry from{};
    from.dynamic = 1;
    loaded.clear();
    EXPECT_TRUE(load_input_script(gv, &from, "s", reinterpret_cast<const uint8_t*>(text.data()), text.size(), record));
    EXPECT_EQ(loaded, (std::vector<std::string>{"-lz at libz.so", "d.o at d.o"}));
}

TEST(InputScript, FilesThatAreNoTextAreNoScripts)
{
    GlobalVars* gv = fresh_link(FMT_ELF32I386);
    InputEntry from{};
    // The NUL case gives its length explicitly: "INPUT(a.o)" has 10 characters and the eleventh is
    // the NUL, which a string built from the bare literal would lose.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a NUL byte", std::string("INPUT(a.o)\0", 11)},
        {"a control character", "INPUT(a.o)\x01"},
        {"only blanks", " \n\t "},
        {"nothing", ""},
        {"text that begins with no command", "just some words\nINPUT(a.o)\n"},
        {"a comment, then no command", "/* INPUT(a.o) */ hello"},
    };
    for (auto& c : cases) {
        loaded.clear();
        EXPECT_FALSE(load_input_script(gv, &from, "s", reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                       c.bytes.size(), record))
            << c.what;
        EXPECT_TRUE(loaded.empty()) << c.what;
    }
}
