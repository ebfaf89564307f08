// The linker script reader (first pass: top level, MEMORY, PHDRS, commands,
// symbols, output sections) and the placement of input sections by the
// second pass (regions, load addresses, segments, patterns, leftovers),
// with the messages of broken scripts.
#include "driver/fff.h"
#include "engine_fixture.h"
#include "script/internal.h"

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

using namespace enginetest;

namespace {

// Output formats used: rawbin1 has a built-in script and no page size,
// amsdos a 128-byte header, elf32m68k 8K pages.

std::string line_msg(const char* kind, int n, int line, const std::string& text)
{
    return std::string(kind) + " " + std::to_string(n) + ": test.ld line " + std::to_string(line) + ": " + text +
           ".\n";
}
// Expected errors are concatenated in the order the reader reports them. A row with three calls
// therefore fixes the number and the order of the messages, not just their presence.
std::string E(int n, int line, const std::string& text) { return line_msg("Error", n, line, text); }
std::string W(int n, int line, const std::string& text) { return line_msg("Warning", n, line, text); }

// The first entry with that name, or null. Several tests use the null result to show that a
// segment was not made, so they compare it before touching any field.
Phdr* phdr(GlobalVars* gv, const char* name)
{
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        if (!strcmp(p->name, name))
            return p;
    return nullptr;
}

// The angle brackets make a leading blank visible: the segments the linker makes itself are named
// " text" or " data", while names from a PHDRS block have no blank.
std::string phdr_names(GlobalVars* gv)
{
    std::string s;
    for (Phdr* p = gv->phdrlist; p; p = p->next)
        s += std::string(s.empty() ? "" : ",") + "<" + p->name + ">";
    return s;
}

LinkedSection* lnksec(GlobalVars* gv, const char* name, int nth = 0)
{
    // nth counts down on name matches alone, because && leaves it untouched for other names. With
    // two sections .t, nth = 1 passes the first, which lowers it to 0, and returns the second.
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if (!strcmp(ls->name, name) && nth-- == 0)
            return ls;
    return nullptr;
}

std::string lnksec_names(GlobalVars* gv)
{
    std::string s;
    // Output sections without contents are listed as well, in contrast to layout_of() further
    // down, which leaves them out.
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        s += std::string(s.empty() ? "" : " ") + ls->name;
    return s;
}

// A null module asks for the global symbol. The result is null when the script did not define the
// name, which some tests check for on purpose.
Symbol* sym(GlobalVars* gv, const char* name) { return findsymbol(gv, nullptr, name); }
// The address a symbol names once its section is placed.
int64_t address(const Symbol* s) { return s->type == SYM_RELOC ? s->value + s->relsect->va : s->value; }

// An input section description as read: file(patterns), with the
// exclusions in braces, the sorting keys behind `^`, the flags asked for.
std::string describe(const InputDesc* d)
{
    // Accepts a null list and gives an empty string for it; otherwise the list ends with a null
    // pointer.
    auto names = [](char** list) {
        std::string s;
        for (char** p = list; p && *p; p++)
            s += std::string(p == list ? "" : " ") + *p;
        return s;
    };
    // A sorted file pattern with two section patterns reads "*^1(.a .b)", and exclusions stand in
    // front of the key, as in "*(.init_array.*{a.o}^1)". Keys and flags that are 0 are not
    // printed, so plain descriptions look like their script text.
    std::string s = d->file;
    if (d->file_exclude)
        s += "{" + names(d->file_exclude) + "}";
    if (d->file_sort)
        s += "^" + std::to_string(d->file_sort);
    s += "(";
    for (int i = 0; i < d->nsecs; i++) {
        s += std::string(i ? " " : "") + d->secs[i].pattern;
        if (d->secs[i].exclude)
            s += "{" + names(d->secs[i].exclude) + "}";
        if (d->secs[i].sort)
            s += "^" + std::to_string(d->secs[i].sort);
    }
    s += ")";
    // Two decimal masks: flags a section must have and flags it must lack. SHF_ALLOC & !SHF_WRITE
    // gives "[2/1]".
    if (d->flags_with || d->flags_without)
        s += "[" + std::to_string(d->flags_with) + "/" + std::to_string(d->flags_without) + "]";
    return s;
}

// Modules join the link in the order of these calls, and the placement tests depend on it: among
// equals, the sections of the module made first come first.
ObjectUnit* module(GlobalVars* gv, const char* path)
{
    ObjectUnit* obj = make_module(gv, path);
    add_objunit(gv, obj, false);
    return obj;
}

// align is an exponent, 0 when left out, so sections follow each other without padding unless a
// test asks for it. Tests that need other rights or an unallocated section change protection or
// flags on the returned pointer before the second pass.
Section* sect(ObjectUnit* obj, const char* name, uint8_t type, uint32_t size, uint8_t align = 0)
{
    bool bss = type == ST_BSS;
    // A section of size 0 still gets one byte, so that its data pointer is not null. Null data is
    // kept for bss, which is also the one type that gets SF_UNINITIALIZED.
    uint8_t* data = bss ? nullptr : static_cast<uint8_t*>(alloczero(size ? size : 1));
    uint8_t prot = type == ST_CODE ? SP_READ | SP_EXEC : SP_READ | SP_WRITE;
    return add_section(obj, name, data, size, type, bss ? SF_ALLOC | SF_UNINITIALIZED : SF_ALLOC, prot, align,
                       false);
}

// A link state with the script read by the first pass.
struct Script : ::testing::Test {
    GlobalVars* gv = nullptr;
    // Owns the script text. The link state holds just the pointer from c_str(), and the second
    // pass reads the script again, so the string has to stay unchanged until that pass is over.
    std::string text;
    // Messages of the first pass alone; second_pass() returns its own. Tests can so tell in which
    // pass a message appears.
    std::string err;

    // capture: keep the messages in err (not inside death tests, whose
    // messages are checked by the death test itself).
    void first_pass(const std::string& script, uint8_t format = FMT_RAWBIN1, int64_t text_base = 0, bool capture = true)
    {
        // Makes a new link state, so a test may call this in a loop and add its modules anew after
        // each call. Text base, script text and name must be set before init_ld_script(), which
        // reads them.
        gv = fresh_link(format);
        gv->text_base = text_base;
        text = script;
        gv->ldscript_text = text.c_str();
        gv->ldscript_name = "test.ld";
        if (capture)
            testing::internal::CaptureStderr();
        init_ld_script(gv);
        if (capture)
            err = testing::internal::GetCapturedStderr();
    }

    // The second pass, through the engine's joining phase.
    std::string second_pass(bool capture = true)
    {
        // Uncaptured for death tests: there the child process has to write the fatal message to
        // the stderr that EXPECT_EXIT looks at.
        if (!capture) {
            linker_join(gv);
            return "";
        }
        testing::internal::CaptureStderr();
        linker_join(gv);
        return testing::internal::GetCapturedStderr();
    }
};

// ================================================================ first pass

struct ReadCase {
    // One script for the first pass: its expected messages, empty when it has to be silent, and a
    // check on the resulting link state. check may be null where the messages tell enough.
    const char* what;
    std::string script;
    std::string err;
    std::function<void(GlobalVars*)> check;
};

TEST_F(Script, ChoosingTheScript)
{
    // dest_object stands for -r and dest_sharedobj for -shared. -r alone disables the script, but
    // both together read one given with -T; without -T that combination ends up with no script.
    struct {
        const char* what;
        int dest_object, dest_sharedobj;
        bool with_t;
        const char* expect; // the script read, or null
    } rows[] = {
        {"an executable with -T", 0, 0, true, "test.ld"},
        {"an executable: the built-in script", 0, 0, false, "built-in script"},
        {"-shared alone reads -T", 0, 1, true, "test.ld"},
        {"-r ignores -T", 1, 0, true, nullptr},
        {"-r -shared reads -T", 1, 1, true, "test.ld"},
        {"-r -shared: no built-in shared script", 1, 1, false, nullptr},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        gv = fresh_link(FMT_RAWBIN1);
        // These fields are set before init_ld_script(), which decides by them which script to
        // read. The test calls it directly, since first_pass() would put in a script text in any
        // case.
        gv->dest_object = r.dest_object;
        gv->dest_sharedobj = r.dest_sharedobj;
        text = "SECTIONS { .x : { *(.x) } }";
        if (r.with_t) {
            gv->ldscript_text = text.c_str();
            gv->ldscript_name = "test.ld";
        }
        init_ld_script(gv);
        // A link with a script has a module for the script itself at the head of selobjects; the
        // anchor sections of the first pass belong to it. With no script read, the list stays
        // empty.
        ObjectUnit* first = gv->selobjects.empty() ? nullptr : reinterpret_cast<ObjectUnit*>(gv->selobjects.first());
        if (!r.expect) {
            EXPECT_EQ(gv->use_ldscript, 0);
            EXPECT_EQ(first, nullptr);
            continue;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first->objname), std::string("Linker Script <") + r.expect + ">");
        // Compared as a whole, so the script's module must carry no other flag. It counts as
        // linked from the start.
        EXPECT_EQ(first->flags, OUF_LINKED | OUF_SCRIPT);
        EXPECT_TRUE(is_ld_script(first));
        EXPECT_EQ(gv->use_ldscript, 1);
    }
    EXPECT_FALSE(is_ld_script(nullptr));
    // Shares its beginning with the name of the script's module but is an ordinary file, so the
    // test for a script module must not stop at the common part.
    ObjectUnit* other = make_module(gv, "Linker Scripts.o");
    EXPECT_FALSE(is_ld_script(other));
}

TEST_F(Script, TopLevel)
{
    const ReadCase cases[] = {
        {"an empty script makes the regions but uses no script", "", "",
         [](GlobalVars* gv) {
             // use_ldscript stays 0, yet the regions "default" and "lmadefault" exist, so code
             // that looks them up finds them even for an empty script. The default region reaches
             // up to the largest signed 64-bit value.
             EXPECT_EQ(gv->use_ldscript, 0);
             ASSERT_NE(find_memblock("default"), nullptr);
             ASSERT_NE(find_memblock("lmadefault"), nullptr);
             EXPECT_EQ(find_memblock("default")->length, INT64_MAX);
         }},
        {"assignments and commands alone use no script", "x = 1; ENTRY(start)", "",
         [](GlobalVars* gv) {
             // A SECTIONS or MEMORY block is what turns script placement on; these statements take
             // effect without it.
             EXPECT_EQ(gv->use_ldscript, 0);
             EXPECT_EQ(sym(gv, "x")->value, 1);
             EXPECT_STREQ(gv->entry_name, "start");
         }},
        {"blanks around = and ; do not matter", "x=1;y = 2 ;\n z\t=\n3\n;", "",
         [](GlobalVars* gv) {
             // z is spread over three lines with a tab in front of the '=', which shows that a
             // line end counts as a blank.
             EXPECT_EQ(sym(gv, "x")->value, 1);
             EXPECT_EQ(sym(gv, "y")->value, 2);
             EXPECT_EQ(sym(gv, "z")->value, 3);
         }},
        {"an assignment without ; is an error and swallows the next one", "x = 1 y = 2; z = 3;",
         E(66, 1, "';' expected"),
         [](GlobalVars* gv) {
             // x already has its value when the missing ';' is noticed. The reader then skips to
             // the next ';', and y = 2 is lost with it, so y does not exist while z is read
             // normally.
             EXPECT_EQ(sym(gv, "x")->value, 1);
             EXPECT_EQ(sym(gv, "y"), nullptr);
             EXPECT_EQ(sym(gv, "z")->value, 3);
         }},
        {"a script symbol is absolute, global and listed", "LIM = 0x100 * 4;", "",
         [](GlobalVars* gv) {
             Symbol* s = sym(gv, "LIM");
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(s->type, SYM_ABS);
             EXPECT_EQ(s->bind, SYMB_GLOBAL);
             EXPECT_EQ(s->value, 0x400);
             // An absolute symbol has no section to be relative to. The value 0x100 * 4 = 0x400 is
             // complete in the first pass because it needs no input.
             EXPECT_EQ(s->relsect, nullptr);
             EXPECT_EQ(reinterpret_cast<Symbol*>(gv->scriptsymbols.first()), s);
         }},
        {"# is no comment: the rest is not read", "# text\nx = 1;", E(78, 1, "Missing argument"),
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "x"), nullptr); }},
        {"OUTPUT with arguments: 65, then 78, then nothing", "OUTPUT(a.out)\nx = 1;",
         E(65, 1, "Unknown keyword <OUTPUT> ignored") + E(78, 1, "Missing argument"),
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "x"), nullptr); }},
        {"a symbol assigned twice takes the later value", "x = 1;\nx = 2;", "",
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "x")->value, 2); }},
        {"`. =` outside SECTIONS is read for its checks", ". = 0x100;", "", nullptr},
        {"a value that needs the inputs waits for them (the first pass says nothing)",
         "x = . + 1;\ny = SIZEOF(.text);\nz = objsym;", "",
         [](GlobalVars* gv) {
             // The symbols exist after this pass, with 0 as a placeholder, so that later parts can
             // refer to them. Their values come when the sections have been placed.
             EXPECT_EQ(sym(gv, "x")->value, 0);
             EXPECT_EQ(sym(gv, "y")->value, 0);
             EXPECT_EQ(sym(gv, "z")->value, 0);
         }},
        {"three numbers in a row", ". = 1 2 3;\nx = 4;", E(66, 1, "';' expected"),
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "x")->value, 4); }},
        {"an earlier script symbol in a value", "a = 3; b = a * 2;", "",
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "b")->value, 6); }},
        {"a keyword that needs { at the end", "SECTIONS", E(66, 1, "'{' expected"), nullptr},
        {"an unclosed MEMORY block", "MEMORY {", E(66, 1, "'}' expected"), nullptr},
        {"SECTIONS twice", "SECTIONS { }\nSECTIONS { .x : { } }", E(74, 2, "SECTIONS block defined twice"),
         [](GlobalVars* gv) { EXPECT_EQ(lnksec_names(gv), ".x"); }},
        {"MEMORY behind SECTIONS", "SECTIONS { }\nMEMORY { m : o = 0, l = 1 }\ny = 1;",
         E(100, 2, "<MEMORY> behind SECTIONS ignored"),
         [](GlobalVars* gv) {
             // The block is reported once and passed over as a whole, up to its closing brace. The
             // assignment behind it is still read, which proves that the reader found the end.
             EXPECT_EQ(find_memblock("m"), nullptr);
             EXPECT_EQ(sym(gv, "y")->value, 1);
         }},
        {"PHDRS behind SECTIONS", "SECTIONS { }\nPHDRS { t PT_LOAD; }", E(100, 2, "<PHDRS> behind SECTIONS ignored"),
         [](GlobalVars* gv) { EXPECT_EQ(phdr(gv, "t"), nullptr); }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh link for each row: a symbol or region from one script cannot satisfy the check
        // of the next.
        first_pass(c.script);
        EXPECT_EQ(err, c.err);
        if (c.check)
            c.check(gv);
    }
}

TEST_F(Script, Memory)
{
    const ReadCase cases[] = {
        {"attributes, abbreviated keywords", "MEMORY {\n ram (rwx) : o = 0x1000, l = 0x800\n rom : ORIGIN = 0, len = 1K\n}",
         "",
         [](GlobalVars*) {
             // find_memblock() takes no link state and answers for the script read last. Regions
             // of earlier rows are gone: "a" exists after one row and is expected to be missing
             // after the following ones.
             MemoryBlock* ram = find_memblock("ram");
             ASSERT_NE(ram, nullptr);
             EXPECT_EQ(ram->origin, 0x1000);
             EXPECT_EQ(ram->length, 0x800);
             // The region's counter starts at its origin and moves up as sections are placed;
             // current must stay within origin and origin + length.
             EXPECT_EQ(ram->current, 0x1000);
             EXPECT_EQ(find_memblock("rom")->length, 1024);
         }},
        {"the location counter is the -Ttext address", "MEMORY { m : org = ., len = 0x10000 - . }", "",
         [](GlobalVars*) {
             // The 0x400 comes from the text base passed in the loop below. The same counter is
             // used in the length: 0x10000 - 0x400 = 0xfc00, so the region ends at 0x10000.
             EXPECT_EQ(find_memblock("m")->origin, 0x400);
             EXPECT_EQ(find_memblock("m")->length, 0x10000 - 0x400);
         }},
        {"entries separated by ; end the block", "MEMORY { a : o = 1, l = 2; b : o = 3, l = 4 }\nx = 1;",
         E(66, 1, "'}' expected"),
         [](GlobalVars* gv) {
             // Entries follow each other without a separator. The ';' behind a is taken as a
             // missing '}' and ends the block, so b is lost but the assignment behind the block is
             // read.
             EXPECT_NE(find_memblock("a"), nullptr);
             EXPECT_EQ(find_memblock("b"), nullptr);
             EXPECT_EQ(sym(gv, "x")->value, 1);
         }},
        {"a missing colon drops the entry", "MEMORY {\n a o = 1, l = 2\n b : o = 3, l = 4\n}",
         E(66, 2, "':' expected") + E(66, 2, "':' expected") + E(66, 2, "'}' expected"),
         [](GlobalVars*) { EXPECT_EQ(find_memblock("a"), nullptr); }},
        {"a wrong keyword", "MEMORY { a : x = 1, l = 2 }",
         E(68, 1, "Keyword <ORIGIN> expected") + E(66, 1, "',' expected") + E(66, 1, "'}' expected"),
         [](GlobalVars*) { EXPECT_EQ(find_memblock("a"), nullptr); }},
        {"a missing =", "MEMORY { a : o 1, l = 2 }",
         E(66, 1, "'=' expected") + E(66, 1, "',' expected") + E(66, 1, "'}' expected"), nullptr},
        {"a region beyond the largest address ends there",
         "MEMORY { hi : o = 0x7000000000000000, l = 0x7000000000000000 }", "",
         [](GlobalVars*) {
             // Origin plus length would be larger than a signed 64-bit number can hold. The length
             // is cut to 0x0fffffffffffffff, which makes the sum exactly INT64_MAX.
             MemoryBlock* hi = find_memblock("hi");
             EXPECT_EQ(hi->origin + hi->length, INT64_MAX);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Text base 0x400 for all rows; just the row with '.' in its expressions depends on it.
        first_pass(c.script, FMT_RAWBIN1, 0x400);
        EXPECT_EQ(err, c.err);
        if (c.check)
            c.check(gv);
    }
}

TEST_F(Script, Phdrs)
{
    const ReadCase cases[] = {
        {"types and options; no PT_PHDR entry the block does not name",
         "PHDRS {\n text PT_LOAD FILEHDR PHDRS FLAGS(5) AT(0x100);\n data PT_LOAD;\n dyn PT_DYNAMIC;\n"
         " i PT_INTERP; n PT_NOTE; s PT_SHLIB; z PT_NULL;\n}",
         "",
         [](GlobalVars* gv) {
             // The segments stay in the order of the block, and nothing is added: a PHDRS block
             // replaces the default " text" and " data" segments.
             EXPECT_EQ(phdr_names(gv), "<text>,<data>,<dyn>,<i>,<n>,<s>,<z>");
             Phdr* t = phdr(gv, "text");
             EXPECT_EQ(t->type, PT_LOAD);
             EXPECT_EQ(t->flags, PHDR_FILEHDR | PHDR_PHDRS | 0x40 | 0x80 | 5);
             EXPECT_EQ(t->lma, 0x100);
             // -1 means that no section has been placed in the segment yet. For lma, -1 means that
             // no AT() was given, as with "data" below; 0 would not do, since it is a usable
             // address.
             EXPECT_EQ(t->start, -1);
             // The segment gets a region when a section is put into it, not from its declaration.
             EXPECT_EQ(t->destmem, nullptr);
             EXPECT_EQ(phdr(gv, "data")->lma, -1);
             EXPECT_EQ(phdr(gv, "dyn")->type, PT_DYNAMIC);
             EXPECT_EQ(phdr(gv, "i")->type, PT_INTERP);
             EXPECT_EQ(phdr(gv, "n")->type, PT_NOTE);
             EXPECT_EQ(phdr(gv, "s")->type, PT_SHLIB);
             EXPECT_EQ(phdr(gv, "z")->type, PT_NOTE); // only the fourth character counts
             EXPECT_EQ(phdr(gv, " headers"), nullptr);
         }},
        {"a PT_LOAD page alignment follows the output format", "PHDRS { t PT_LOAD; }", "",
         [](GlobalVars* gv) { EXPECT_EQ(phdr(gv, "t")->alignment, 13); }},
        {"a PT_PHDR entry of its own: no headers segment",
         "PHDRS { h PT_PHDR PHDRS; t PT_LOAD FILEHDR PHDRS; }", "",
         [](GlobalVars* gv) { EXPECT_EQ(phdr_names(gv), "<h>,<t>"); }},
        // The headers go into a segment whole, the file header with the table.
        {"FILEHDR alone", "PHDRS { t PT_LOAD FILEHDR; d PT_LOAD; }", "",
         [](GlobalVars* gv) { EXPECT_EQ(phdr(gv, "t")->flags & (PHDR_FILEHDR | PHDR_PHDRS), PHDR_FILEHDR | PHDR_PHDRS); }},
        {"PHDRS alone", "PHDRS { t PT_LOAD PHDRS; d PT_LOAD; }", "",
         [](GlobalVars* gv) { EXPECT_EQ(phdr(gv, "t")->flags & (PHDR_FILEHDR | PHDR_PHDRS), PHDR_FILEHDR | PHDR_PHDRS); }},
        {"the headers behind a PT_LOAD without them",
         "PHDRS {\n d PT_LOAD;\n h PT_PHDR PHDRS;\n t PT_LOAD FILEHDR PHDRS;\n}",
         E(170, 4, "PHDRS and FILEHDR are not supported when prior PT_LOAD headers lack them"),
         [](GlobalVars* gv) {
             // The entry is reported but kept, just without its two header flags. Its place in the
             // list must survive because sections may refer to the segment by name.
             EXPECT_EQ(phdr_names(gv), "<d>,<h>,<t>");
             EXPECT_EQ(phdr(gv, "t")->flags & (PHDR_FILEHDR | PHDR_PHDRS), 0);
         }},
        {"a type without PT_", "PHDRS {\n t LOAD;\n d PT_LOAD;\n}", E(99, 2, "Illegal PHDR type: <LOAD>"),
         [](GlobalVars* gv) { EXPECT_EQ(phdr_names(gv), "<d>"); }},
        {"an unknown fourth character keeps the entry with type 0", "PHDRS { t PT_XYZ; }",
         E(99, 1, "Illegal PHDR type: <PT_XYZ>"),
         [](GlobalVars* gv) { EXPECT_EQ(phdr(gv, "t")->type, PT_NULL); }},
        {"no type", "PHDRS { t ; d PT_LOAD; }", E(78, 1, "Missing argument"),
         [](GlobalVars* gv) { EXPECT_EQ(phdr_names(gv), "<d>"); }},
        {"an unknown option", "PHDRS { t PT_LOAD BOGUS; }", E(65, 1, "Unknown keyword <BOGUS> ignored"),
         [](GlobalVars* gv) { EXPECT_NE(phdr(gv, "t"), nullptr); }},
        {"no ; before the closing brace ends the block", "PHDRS { t PT_LOAD PHDRS FILEHDR }\ny = 2;",
         E(66, 1, "';' expected"),
         [](GlobalVars* gv) {
             // The entry is added when its ';' has been read. Without one it is dropped, though
             // its type and options were valid, and the reader goes on behind the block.
             EXPECT_EQ(gv->phdrlist, nullptr);
             EXPECT_EQ(sym(gv, "y")->value, 2);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The format hangs on the description: a row whose text contains "page" runs with
        // elf32m68k, whose 8K pages give the alignment exponent 13, and the others with rawbin1.
        // Rewording a row can thus change what it tests.
        first_pass(c.script, std::string(c.what).find("page") != std::string::npos ? FMT_ELF32M68K : FMT_RAWBIN1);
        EXPECT_EQ(err, c.err);
        if (c.check)
            c.check(gv);
    }
}

TEST_F(Script, Commands)
{
    const ReadCase cases[] = {
        {"INPUT: plain, quoted, and a library behind a blank", "INPUT(a.o, \"b c.o\" -lfoo)", "",
         [](GlobalVars* gv) {
             // The entries keep the order of the script, which matters for linking. A name after
             // -l loses that prefix and is marked as a library; the quotes are removed, but the
             // blank inside "b c.o" stays.
             std::string s;
             for (InputEntry* e : each<InputEntry>(gv->inputlist))
                 s += std::string(e->name) + (e->is_lib ? "[lib]" : "") + ";";
             EXPECT_EQ(s, "a.o;b c.o;foo[lib];");
         }},
        {"GROUP is INPUT; -l takes the dynamic setting", "GROUP(\"-l m\")", "",
         [](GlobalVars* gv) {
             // The quoted word includes the blank between -l and the name, and both are stripped:
             // "-l m" gives the library m.
             InputEntry* e = reinterpret_cast<InputEntry*>(gv->inputlist.first());
             EXPECT_STREQ(e->name, "m");
             EXPECT_EQ(e->is_lib, 1);
         }},
        {"EXTERN", "EXTERN(a b\n c)", "",
         [](GlobalVars* gv) {
             // Line ends separate names like blanks do, and the list keeps the order of the
             // script.
             std::string s;
             for (SymNames* n = gv->undef_syms; n; n = n->next)
                 s += std::string(n->name) + ";";
             EXPECT_EQ(s, "a;b;c;");
         }},
        {"EXTERN separated by commas, as GNU ld writes it", "EXTERN(a, b,c)\nx = 1;", "",
         [](GlobalVars* gv) {
             std::string s;
             for (SymNames* n = gv->undef_syms; n; n = n->next)
                 s += std::string(n->name) + ";";
             EXPECT_EQ(s, "a;b;c;");
             EXPECT_EQ(sym(gv, "x")->value, 1);
         }},
        {"EXTERN with an empty name gives up on the list", "EXTERN(a, , b)\nx = 1;", E(78, 1, "Missing argument"),
         [](GlobalVars* gv) {
             // The names before the empty one stay in the list. The rest of the statement is
             // skipped to its end, so x on the next line is still assigned.
             EXPECT_STREQ(gv->undef_syms->name, "a");
             EXPECT_EQ(gv->undef_syms->next, nullptr);
             EXPECT_EQ(sym(gv, "x")->value, 1);
         }},
        {"AS_NEEDED inside INPUT and GROUP marks its names", "GROUP(a.so AS_NEEDED(b.so -lc) d.o)\nINPUT(AS_NEEDED(e.so))", "",
         [](GlobalVars* gv) {
             // The mark holds inside the parentheses of AS_NEEDED and ends with them: a.so and d.o
             // around them have none. It applies to libraries given with -l in the same way as to
             // files.
             std::string s;
             for (InputEntry* e : each<InputEntry>(gv->inputlist))
                 s += std::string(e->name) + (e->is_lib ? "[lib]" : "") + ((e->flags & LFF_ASNEEDED) ? "[as-needed]" : "") + ";";
             EXPECT_EQ(s, "a.so;b.so[as-needed];c[lib][as-needed];d.o;e.so[as-needed];");
         }},
        {"HIDDEN and PROVIDE_HIDDEN", "HIDDEN(_h = 4);\nPROVIDE_HIDDEN(_ph = _h + 1);", "",
         [](GlobalVars* gv) {
             // HIDDEN makes an ordinary assignment with a hidden symbol, so it carries
             // SYMF_ASSIGNED. PROVIDE_HIDDEN carries SYMF_PROVIDED in its place. Its value 4 + 1
             // shows that a hidden symbol can be used in later expressions.
             EXPECT_EQ(sym(gv, "_h")->value, 4);
             EXPECT_EQ(sym(gv, "_h")->flags, SYMF_HIDDEN | SYMF_ASSIGNED);
             EXPECT_EQ(sym(gv, "_ph")->value, 5);
             EXPECT_EQ(sym(gv, "_ph")->flags, SYMF_PROVIDED | SYMF_HIDDEN);
         }},
        {"compound assignments at the top level", "a = 6; a += 2; a -= 1; a *= 4; a /= 2; a <<= 4; a >>= 1; a &= 0xfc; a |= 1;", "",
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "a")->value, ((((((6 + 2 - 1) * 4 / 2) << 4) >> 1) & 0xfc) | 1)); }},
        {"a compound assignment to a symbol without a value", "b += 2;", E(104, 1, "Unknown symbol or function: <b>"),
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "b")->value, 2); }},
        {"REGION_ALIAS names a region for > and ORIGIN()", "MEMORY { rom : ORIGIN = 0x100, LENGTH = 0x200 }\n"
         "REGION_ALIAS(\"REGION_TEXT\", rom)\nREGION_ALIAS(flash, REGION_TEXT)\n"
         "top = ORIGIN(flash) + LENGTH(REGION_TEXT);\nSECTIONS { .t : { *(.t) } > REGION_TEXT }", "",
         [](GlobalVars* gv) {
             // An alias leads to the same region object, also through a second alias: flash names
             // REGION_TEXT, which names rom. ORIGIN 0x100 and LENGTH 0x200 therefore add up to
             // 0x300, and both names share one counter.
             EXPECT_EQ(sym(gv, "top")->value, 0x300);
             EXPECT_EQ(find_memblock("flash"), find_memblock("rom"));
             EXPECT_EQ(lnksec(gv, ".t")->destmem, find_memblock("rom"));
         }},
        {"REGION_ALIAS of an unknown region, or with a name in use", "MEMORY { rom : o = 0, l = 1 }\n"
         "REGION_ALIAS(a, nowhere)\nREGION_ALIAS(rom, rom)\nREGION_ALIAS(b rom)\nx = 1;",
         E(70, 2, "Unknown memory region <nowhere>") + E(154, 3, "Region alias <rom> is already the name of a memory region") +
             E(66, 4, "',' expected"),
         [](GlobalVars* gv) {
             // Each faulty statement is given up alone. None of them leaves a half-made alias, and
             // the reader is back in step for the assignment at the end.
             EXPECT_EQ(find_memblock("a"), nullptr);
             EXPECT_EQ(find_memblock("b"), nullptr);
             EXPECT_EQ(sym(gv, "x")->value, 1);
         }},
        {"REGION_ALIAS of GNU ld's default region is refused", "MEMORY { rom : o = 0, l = 1 }\n"
         "REGION_ALIAS(\"*default*\", rom)\nREGION_ALIAS(code, rom)",
         E(198, 2, "REGION_ALIAS: *default* names the default memory region, which cannot be an alias"),
         [](GlobalVars*) {
             // The refused alias makes no region, and the next REGION_ALIAS in the same script
             // works as usual.
             EXPECT_EQ(find_memblock("*default*"), nullptr);
             EXPECT_EQ(find_memblock("code"), find_memblock("rom"));
         }},
        {"ALIGN_WITH_INPUT beside ALIGN() is refused, alone or beside SUBALIGN accepted",
         "SECTIONS {\n .a : ALIGN(4) ALIGN_WITH_INPUT { *(.a) }\n .b : ALIGN_WITH_INPUT ALIGN(8) { *(.b) }\n"
         " .c : ALIGN_WITH_INPUT SUBALIGN(4) { *(.c) }\n .d : ALIGN(16) { *(.d) }\n}",
         E(197, 2, "ALIGN_WITH_INPUT and ALIGN() exclude each other in an output section header") +
             E(197, 3, "ALIGN_WITH_INPUT and ALIGN() exclude each other in an output section header"),
         nullptr},
        {"ENTRY", "ENTRY(_start)", "", [](GlobalVars* gv) { EXPECT_STREQ(gv->entry_name, "_start"); }},
        {"ENTRY without a name", "ENTRY()", E(78, 1, "Missing argument"),
         [](GlobalVars* gv) { EXPECT_EQ(gv->entry_name, nullptr); }},
        {"ENTRY without parentheses", "ENTRY start", E(66, 1, "'(' expected") + E(65, 1, "Unknown keyword <start> ignored"), nullptr},
        {"SEARCH_DIR", "SEARCH_DIR(/opt/m68k/lib)", "",
         [](GlobalVars* gv) {
             // Read from the head of the list: the script gives one directory, and a new link has
             // none before it.
             EXPECT_STREQ(reinterpret_cast<LibPath*>(gv->libpath.first())->path, "/opt/m68k/lib");
         }},
        {"SEARCH_DIR without a path", "SEARCH_DIR()", E(78, 1, "Missing argument"), nullptr},
        {"OUTPUT_ARCH and OUTPUT_FORMAT are skipped", "OUTPUT_ARCH(m68k)\nOUTPUT_FORMAT(\"a(b)\")\nx = 1;",
         W(69, 1, "GNU command <OUTPUT_ARCH> ignored") + W(69, 2, "GNU command <OUTPUT_FORMAT> ignored"),
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "x")->value, 1); }},
        {"FILL", "FILL(0x12344e71)", "", [](GlobalVars* gv) { EXPECT_EQ(gv->filldata, 0x4e71); }},
        {"PROVIDE at the top level", "PROVIDE(_stack = 0x8000);", "",
         [](GlobalVars* gv) {
             Symbol* s = sym(gv, "_stack");
             // The symbol has its value but is marked as provided, with no sign yet that anything
             // needs it. Flags are compared as a whole, so a reference mark would fail here.
             EXPECT_EQ(s->value, 0x8000);
             EXPECT_EQ(s->flags, SYMF_PROVIDED);
         }},
        {"PROVIDE without =", "PROVIDE(_x 5);", E(66, 1, "'=' expected") + E(78, 1, "Missing argument"), nullptr},
        {"ASSERT at the top level is never evaluated", "ASSERT(0, \"never\")\nASSERT(0)\nx = 1;", "",
         [](GlobalVars* gv) { EXPECT_EQ(sym(gv, "x")->value, 1); }},
        {"two constructor types", "CONSTRUCTORS\nTOSK_CONSTRUCTORS", E(71, 2, "Multiple constructor types in output file"),
         [](GlobalVars* gv) { EXPECT_EQ(gv->collect_ctors_type, CCDT_VBCC); }},
        {"a constructor keyword inside an output section names it",
         "SECTIONS { .data : { TOSK_CONSTRUCTORS_ELF *(.data) } }", "",
         [](GlobalVars* gv) {
             // Besides the type, the name of the output section around the keyword is recorded,
             // because the tables are to go there. The pattern behind the keyword is read on
             // normally.
             EXPECT_EQ(gv->collect_ctors_type, CCDT_VBCC_ELF);
             EXPECT_STREQ(gv->collect_ctors_secname, ".data");
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        first_pass(c.script);
        EXPECT_EQ(err, c.err);
        if (c.check)
            c.check(gv);
    }
}

TEST_F(Script, EntryOptionWins)
{
    gv = fresh_link(FMT_RAWBIN1);
    // A name from the command line is there before the script is read, and ENTRY() must not
    // replace it. In a new link the field is null, which is why ENTRY() sets it in the rows above.
    gv->entry_name = "from_e";
    text = "ENTRY(from_script)";
    gv->ldscript_text = text.c_str();
    init_ld_script(gv);
    EXPECT_STREQ(gv->entry_name, "from_e");
}

TEST_F(Script, SectionsFirstPass)
{
    const ReadCase cases[] = {
        {"output sections in order, each with its anchor",
         "SECTIONS {\n .text : { *(.text) *(.rodata*) }\n .data : { *(.da?a*) }\n .bss : { *() }\n .none : { }\n}",
         "",
         [](GlobalVars* gv) {
             EXPECT_EQ(lnksec_names(gv), ".text .data .bss .none");
             // The first pass gives an output section an anchor: an empty section that belongs to
             // the script's module and is named after the first pattern. It makes the section's
             // list non-empty before any input is known and can serve symbols as a base.
             Section* a = reinterpret_cast<Section*>(lnksec(gv, ".text")->sections.first());
             EXPECT_STREQ(a->name, ".text");
             EXPECT_EQ(a->size, 0u);
             EXPECT_EQ(a->lnksec, lnksec(gv, ".text"));
             EXPECT_TRUE(is_ld_script(a->obj));
             // The name is made from the pattern ".da?a*": '?' becomes '_' and '*' is dropped. A
             // pattern of just '*', or an empty list, leaves an empty name.
             EXPECT_STREQ(reinterpret_cast<Section*>(lnksec(gv, ".data")->sections.first())->name, ".da_a");
             EXPECT_STREQ(reinterpret_cast<Section*>(lnksec(gv, ".bss")->sections.first())->name, "");
             // No input description, no anchor. Code that takes the first member of an output
             // section has to be ready for an empty list at this point.
             EXPECT_TRUE(lnksec(gv, ".none")->sections.empty());
         }},
        {"anchors of KEEP and SORT take the first section pattern",
         "SECTIONS {\n .ctors : { KEEP(*(.ctors*)) }\n .t : { *(SORT(.text.?)) }\n .s : { SORT(*)(.s1 .s2) }\n}",
         "",
         [](GlobalVars* gv) {
             // The words KEEP and SORT and the file pattern do not get into the name. For
             // SORT(*)(.s1 .s2) the file pattern is passed over, and .s1 names the anchor.
             EXPECT_STREQ(reinterpret_cast<Section*>(lnksec(gv, ".ctors")->sections.first())->name, ".ctors");
             EXPECT_STREQ(reinterpret_cast<Section*>(lnksec(gv, ".t")->sections.first())->name, ".text._");
             EXPECT_STREQ(reinterpret_cast<Section*>(lnksec(gv, ".s")->sections.first())->name, ".s1");
         }},
        {"NOLOAD, AT, a type word without effect",
         "SECTIONS {\n .a (NOLOAD) : { }\n .b 0x100 (COPY) : AT(0x8000) { }\n .c : { }\n}", "",
         [](GlobalVars* gv) {
             // NOLOAD sets a flag; the word COPY is accepted in the same place but leaves ld_flags
             // at 0. An AT() gives .b a load region different from its run region.
             EXPECT_EQ(lnksec(gv, ".a")->ld_flags, LSF_NOLOAD);
             EXPECT_EQ(lnksec(gv, ".b")->ld_flags, 0);
             EXPECT_EQ(lnksec(gv, ".b")->loadmem, find_memblock("lmadefault"));
             EXPECT_EQ(lnksec(gv, ".b")->destmem, find_memblock("default"));
             // behind a section with AT, the load addresses go on from there
             EXPECT_EQ(lnksec(gv, ".c")->loadmem, find_memblock("lmadefault"));
         }},
        {"two descriptions of one name make two output sections", "SECTIONS { .t : { } .t : { } }", "",
         [](GlobalVars* gv) { EXPECT_EQ(lnksec_names(gv), ".t .t"); }},
        {"symbols inside SECTIONS get 0 first; a second assignment is the same symbol",
         "SECTIONS {\n start = 0x40;\n .t : { _etext = .; PROVIDE(_end = .); }\n _etext = 5;\n}", "",
         [](GlobalVars* gv) {
             // Even the constant 0x40 is not assigned here: inside SECTIONS the first pass just
             // makes the symbols, and the second carries out the assignments in order. This keeps
             // `_etext` from showing the 5 of its second assignment too early.
             EXPECT_EQ(sym(gv, "start")->value, 0);
             EXPECT_EQ(sym(gv, "_etext")->value, 0);
             EXPECT_EQ(sym(gv, "_end")->flags, SYMF_PROVIDED);
         }},
        {"default segments when no PHDRS", "SECTIONS { .t : { } }", "",
         [](GlobalVars* gv) {
             // The blank in front marks the linker's own segments and keeps them apart from names
             // in a PHDRS block. Both are in use from the beginning, before a section is known to
             // go into them.
             EXPECT_EQ(phdr_names(gv), "< text>,< data>");
             EXPECT_EQ(phdr(gv, " text")->flags, 0x45 | PHDR_USED);
             EXPECT_EQ(phdr(gv, " data")->flags, 0x46 | PHDR_USED);
             EXPECT_EQ(phdr(gv, " text")->lma, -1);
         }},
        {"sections in regions use a load segment; .interp a special one",
         "MEMORY { m : o = 0, l = 0x100 }\nSECTIONS { .interp : { } > m }", "",
         [](GlobalVars* gv) {
             // A section with a region goes into " load", which is tied to that region, so " text"
             // and " data" exist but lose their use mark. .interp gets its special segment in
             // addition.
             EXPECT_EQ(phdr_names(gv), "< text>,< data>,< load>,< interp>");
             EXPECT_EQ(phdr(gv, " text")->flags & PHDR_USED, 0);
             EXPECT_EQ(phdr(gv, " load")->destmem, find_memblock("m"));
             EXPECT_EQ(phdr(gv, " interp")->type, PT_INTERP);
             EXPECT_EQ(phdr(gv, " interp")->flags, PHDR_USED);
         }},
        {"named segments are used, also by the sections behind",
         "PHDRS { a PT_LOAD; b PT_LOAD; c PT_X; }\nSECTIONS { .x : { } :b :c .y : { } }",
         E(99, 1, "Illegal PHDR type: <PT_X>"),
         [](GlobalVars* gv) {
             // .x names b and c, and .y inherits that list. a is named by nobody and stays unused;
             // c lost its type through the error, and such an entry is not marked even though it
             // is named.
             EXPECT_EQ(phdr(gv, "a")->flags & PHDR_USED, 0);
             EXPECT_EQ(phdr(gv, "b")->flags & PHDR_USED, PHDR_USED);
             EXPECT_EQ(phdr(gv, "c")->flags & PHDR_USED, 0); // a type-0 segment is never used
         }},
        {"trailer errors", "SECTIONS {\n .x : { } > nowhere\n .y : { } :nophdr\n .z : { } >\n}",
         E(70, 2, "Unknown memory region <nowhere>") + E(111, 3, "Unknown PHDR: <nophdr>") + E(78, 5, "Missing argument"),
         nullptr},
        {"an A that does not start AT> ends the trailer", "MEMORY { m : o = 0, l = 9 }\nSECTIONS { .x : { } > m\nAbc : { } }", "",
         [](GlobalVars* gv) {
             // The letter A could begin AT>, but Abc is the next section's name. It must be left
             // for the header reader, and the region of .x is inherited by the new section.
             EXPECT_EQ(lnksec_names(gv), ".x Abc");
             EXPECT_EQ(lnksec(gv, "Abc")->destmem, find_memblock("m"));
         }},
        {"AT without > is taken as AT>", "MEMORY { m : o = 0, l = 9 }\nSECTIONS { .x : { } AT m }", E(66, 2, "'>' expected"),
         [](GlobalVars* gv) { EXPECT_EQ(lnksec(gv, ".x")->loadmem, find_memblock("m")); }},
        {"the at sign names the load region", "MEMORY { m : o = 0, l = 9 }\nSECTIONS { .x : { } @m }", "",
         [](GlobalVars* gv) {
             // Changes the load region alone; the section still runs in the default region.
             EXPECT_EQ(lnksec(gv, ".x")->loadmem, find_memblock("m"));
             EXPECT_EQ(lnksec(gv, ".x")->destmem, find_memblock("default"));
         }},
        {"a fill value in the trailer", "SECTIONS { .x : { } = 0x4e71 }", "",
         [](GlobalVars* gv) { EXPECT_EQ(gv->filldata, 0x4e71); }},
        {"header errors make the description invalid",
         "SECTIONS {\n .a { }\n}\nx = 1;",
         E(66, 2, "':' expected") + E(65, 2, "Unknown keyword <.a> ignored") + E(66, 2, "'}' expected") +
             E(78, 3, "Missing argument"),
         [](GlobalVars* gv) {
             // A header that cannot be read makes no output section. The '}' of its body is then
             // taken as the end of SECTIONS, and what follows no longer fits, which explains the
             // four messages.
             EXPECT_EQ(lnksec_names(gv), "");
             EXPECT_EQ(sym(gv, "x"), nullptr); // the block ended at .a's brace, the rest is not read
         }},
        {"AT without its parenthesis", "SECTIONS {\n .a : AT 5 { }\n}",
         E(66, 2, "'(' expected") + E(65, 2, "Unknown keyword <.a> ignored") + E(66, 2, "'}' expected"), nullptr},
        {"a word between : and { other than AT", "SECTIONS { .a : BYTE { } }", E(65, 1, "Unknown keyword <BYTE> ignored"),
         [](GlobalVars* gv) { EXPECT_EQ(lnksec_names(gv), ".a"); }},
        {"a file name without a section list takes all its sections (its anchor is unnamed, as for `*`)",
         "SECTIONS { .a : { foo.o *(.a) } }", "",
         [](GlobalVars* gv) {
             EXPECT_STREQ(reinterpret_cast<Section*>(lnksec(gv, ".a")->sections.first())->name, "");
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        first_pass(c.script);
        EXPECT_EQ(err, c.err);
        if (c.check)
            c.check(gv);
    }
}

TEST_F(Script, PatternsAndSegmentsHaveNoLimit)
{
    std::string pats63, pats64, segs64;
    // 63 and 64 patterns and 64 segments lie on both sides of a likely table size, so that a fixed
    // array of 64 entries with a terminator would show up here.
    for (int i = 0; i < 63; i++)
        pats63 += " .s" + std::to_string(i);
    pats64 = pats63 + " .s63";
    std::string phdrs = "PHDRS {";
    for (int i = 0; i < 64; i++) {
        phdrs += " p" + std::to_string(i) + " PT_NOTE;";
        segs64 += " :p" + std::to_string(i);
    }
    phdrs += " }\n";

    // Both pattern scripts and the segment script have to be read without any message; an entry
    // that is cut off or refused would be reported in err.
    first_pass("SECTIONS { .x : { *(" + pats63 + ") } }");
    EXPECT_EQ(err, "");
    first_pass("SECTIONS { .x : { *(" + pats64 + ") } }");
    EXPECT_EQ(err, "") << "a statement takes any number of patterns";
    first_pass(phdrs + "SECTIONS { .x : { }" + segs64 + " }", FMT_RAWBIN1);
    EXPECT_EQ(err, "") << "a trailer names any number of segments";
}

// ================================================================ patterns

TEST(Patterns, WildcardMatching)
{
    // Letters match in either case, so ".TEXT" fits ".text" and "[A-Z]" fits "q". '?' needs a
    // character: "a*?" does not fit "a". A '[' without its ']' stands for itself, and ']' directly
    // behind '[' is a member of the class.
    struct {
        const char* pattern;
        const char* name;
        int match;
    } rows[] = {
        {".text", ".text", 1},   {".TEXT", ".text", 1},  {".text.*", ".text", 0}, {".text*", ".text", 1},
        {"*.o", "a.o", 1},       {"*.o", "B.O", 1},      {"*.o", "a.obj", 0},     {"?", "", 0},
        {"?", "a", 1},           {"*", "", 1},           {"", "", 1},             {"", "a", 0},
        {"a**b", "ab", 1},       {"*a*b", "xaxxb", 1},   {"*ab", "aab", 1},       {"a*?", "a", 0},
        {"a*??", "abc", 1},      {"a*?c", "abbbc", 1},   {"*.c*", "x.cpp", 1},    {"*x", "xxy", 0},
        {"crt0.o", "crt0.o", 1}, {"$.text", ".text", 0},
        // classes
        {".text.[a-c]*", ".text.b1", 1}, {".text.[a-c]*", ".text.d", 0}, {"[!.]*", ".x", 0},  {"[!.]*", "x", 1},
        {"[^0-9]", "a", 1},              {"[^0-9]", "5", 0},              {"a[]]b", "a]b", 1}, {"[A-Z]", "q", 1},
        {"*[0-9]", "v12", 1},            {"a[b", "a[b", 1},               {"a[b", "ab", 0},    {"[xy]", "", 0},
    };
    for (auto& r : rows) {
        EXPECT_EQ(pattern_match(r.pattern, r.name), r.match) << r.pattern << " vs " << r.name;
        // The portable version answers the other way round, 0 for a match and 1 for none. A caller
        // that swaps the two functions has to invert its test.
        EXPECT_EQ(portable_pattern_match(r.pattern, r.name), 1 - r.match) << r.pattern << " vs " << r.name;
    }
    char a[] = ".data", b[] = ".t*";
    char* list[] = {a, b, nullptr};
    // The second entry, ".t*", decides: one fitting pattern in the list is enough. A null list
    // fits nothing and is no error.
    EXPECT_EQ(patternlist_match(list, ".text"), 1);
    EXPECT_EQ(patternlist_match(list, ".bss"), 0);
    EXPECT_EQ(patternlist_match(nullptr, ".text"), 0);
}

// ================================================================ regions and segments

TEST_F(Script, RegionCounters)
{
    // ram covers 0x1000 to 0x1100 and rom 0 to 0x100. The calls below build on each other, so
    // their order and the counter values they leave matter.
    first_pass("MEMORY { ram : o = 0x1000, l = 0x100\n rom : o = 0, l = 0x100 }");
    MemoryBlock* ram = find_memblock("ram");
    MemoryBlock* rom = find_memblock("rom");
    change_address(ram, 0x1100); // the end itself is still inside
    EXPECT_EQ(ram->current, 0x1100);
    change_address(ram, 0x1003);
    // From 0x1003 the next multiple of 8 is 0x1008. The load counter moves by the same 5 bytes
    // rather than being aligned itself, so it goes from 0 to 5.
    align_address(ram, rom, 3); // run counter aligned, load counter moved alike
    EXPECT_EQ(ram->current, 0x1008);
    EXPECT_EQ(rom->current, 5);
    // Run and load region are the same here, and the 8 bytes are counted once: 0x1008 becomes
    // 0x1010, not 0x1018.
    update_address(ram, ram, 8);
    EXPECT_EQ(ram->current, 0x1010);
    // The fatal calls run in a child process, so the counters in the test stay at 0x1010 in ram
    // and 5 in rom for the next steps.
    EXPECT_EXIT(change_address(ram, 0x1101), testing::ExitedWithCode(1),
                "^Fatal error 63: Predefined limits of destination memory region ram for section default were "
                "exceeded \\(0x1101\\)\\.\nAborting\\.\n$");
    EXPECT_EXIT(change_address(ram, 0xfff), testing::ExitedWithCode(1), "region ram .*\\(0xfff\\)");
    // 0x1010 + 0xf8 = 0x1108 is beyond ram's end. The run region is the one named in the message.
    EXPECT_EXIT(update_address(ram, rom, 0xf8), testing::ExitedWithCode(1), "region ram .*\\(0x1108\\)");
    // Gives ram room again so that the load region fails instead: 0x1000 + 0xfc still fits in ram,
    // while rom's 5 + 0xfc = 0x101 is one byte over its end.
    change_address(ram, 0x1000);
    EXPECT_EXIT(update_address(ram, rom, 0xfc), testing::ExitedWithCode(1), "region rom .*\\(0x101\\)");
    // An exponent of 40 asks for a multiple of 2^40, far beyond the region. Alignment is checked
    // against the limits like any other move.
    EXPECT_EXIT(align_address(ram, ram, 40), testing::ExitedWithCode(1), "Fatal error 63: .* region ram");
}

TEST_F(Script, TtextOutsideTheDefaultRegionIsFatal)
{
    // A text base below 0 lies outside the default region and is shown as an unsigned 64-bit
    // number. Capturing is off because the message is matched in the child process.
    EXPECT_EXIT(first_pass("", FMT_RAWBIN1, -4, false), testing::ExitedWithCode(1),
                "Fatal error 63: Predefined limits of destination memory region default for section default were "
                "exceeded \\(0xfffffffffffffffc\\)");
}

TEST_F(Script, SegmentHelpers)
{
    first_pass("");
    MemoryBlock* def = find_memblock("default");
    const char* name = nullptr;
    struct {
        const char* section;
        const char* segment;
        uint32_t type;
    } rows[] = {
        {".interp", " interp", PT_INTERP}, {".dynamic", " dynamic", PT_DYNAMIC}, {".note.ABI-tag", " note", PT_NOTE},
        {".notes", " note", PT_NOTE},      {".text", nullptr, PT_NULL},          {".dyn", nullptr, PT_NULL},
    };
    for (auto& r : rows) {
        // The function writes name for both outcomes. The variable still holds " note" from the
        // row before when .text is tried, so the expected null shows that it is cleared when
        // nothing fits.
        EXPECT_EQ(guess_special_segment(r.section, &name), r.type) << r.section;
        if (r.segment)
            EXPECT_STREQ(name, r.segment);
        else
            EXPECT_EQ(name, nullptr);
    }
    // One PT_PHDR at most; find_phdr compares the regions too.
    EXPECT_NE(add_phdr(gv, "h1", PT_PHDR, PHDR_PHDRS, -1, def, def), nullptr);
    // A second PT_PHDR entry is refused with null even under another name, so callers have to
    // check the result.
    EXPECT_EQ(add_phdr(gv, "h2", PT_PHDR, PHDR_PHDRS, -1, def, def), nullptr);
    // Two calls with the same name and regions give one segment. The lookup then fails with a load
    // region that differs from the null it was made with, so the name alone does not identify a
    // segment.
    use_segment(gv, " load", PT_LOAD, def, nullptr);
    use_segment(gv, " load", PT_LOAD, def, nullptr);
    EXPECT_EQ(phdr_names(gv), "<h1>,< load>");
    EXPECT_EQ(find_phdr(gv->phdrlist, " load", def, def), nullptr);
    EXPECT_EQ(find_phdr(gv->phdrlist, " load", def, nullptr)->flags, PHDR_USED);
}

// ================================================================ second pass

TEST_F(Script, PlacementInTheDefaultRegion)
{
    first_pass("SECTIONS {\n .text : { *(.text) }\n .data : { *(.data) }\n}", FMT_RAWBIN1, 0x1000);
    ObjectUnit* a = module(gv, "a.o");
    ObjectUnit* b = module(gv, "b.o");
    Section* at = sect(a, ".text", ST_CODE, 0x1c, 2);
    Section* ad = sect(a, ".data", ST_DATA, 6, 1);
    Section* bt = sect(b, ".text", ST_CODE, 0x10, 4);
    Section* bd = sect(b, ".data", ST_DATA, 4, 3);
    EXPECT_EQ(second_pass(), "");
    LinkedSection* t = lnksec(gv, ".text");
    LinkedSection* d = lnksec(gv, ".data");
    EXPECT_EQ(t->base, 0x1000u);
    EXPECT_EQ(at->va, 0x1000u);
    // a.o's part ends at 0x101c, and alignment 4 moves the next to 0x1020. That ends at 0x1030,
    // already a multiple of 8, where .data starts; its second member goes from 0x1036 to 0x1038,
    // and 0x1038 + 4 - 0x1030 = 0xc.
    EXPECT_EQ(bt->va, 0x1020u); // aligned to 16
    EXPECT_EQ(bt->offset, 0x20u);
    EXPECT_EQ(t->size, 0x30u);
    EXPECT_EQ(t->type, ST_CODE);
    EXPECT_EQ(t->alignment, 4);
    EXPECT_EQ(d->base, 0x1030u); // .data's own alignment (8) is met
    EXPECT_EQ(ad->va, 0x1030u);
    EXPECT_EQ(bd->va, 0x1038u);
    EXPECT_EQ(d->size, 0xcu);
    // With one region for running and loading the two addresses agree.
    EXPECT_EQ(d->copybase, d->base);
    // Members in placement order behind the anchor.
    std::string order;
    // The anchor from the first pass stays at the head of the list during the link, so a walk over
    // the members meets a section of the script's module first.
    for (Section* s : each<Section>(t->sections))
        order += std::string(s->obj->objname) + ":" + s->name + " ";
    EXPECT_EQ(order, "Linker Script <test.ld>:.text a.o:.text b.o:.text ");
}

TEST_F(Script, AddressesAndTheLocationCounter)
{
    first_pass("SECTIONS {\n"
               " .text 0x1001 : { *(.text) . = . + 0x100; }\n"
               " gap = .;\n"
               " .data : { *(.data) }\n"
               " . = ALIGN(0x1000);\n"
               " .bss : { *(.bss) end_bss = .; }\n"
               "}");
    ObjectUnit* a = module(gv, "a.o");
    sect(a, ".text", ST_CODE, 0x10, 2);
    sect(a, ".data", ST_DATA, 8, 0);
    Section* bss = sect(a, ".bss", ST_BSS, 0x20, 2);
    EXPECT_EQ(second_pass(), "");
    LinkedSection* t = lnksec(gv, ".text");
    // Worked through: 0x1001 becomes 0x1004 for .text's alignment, 0x10 bytes lead to 0x1014, and
    // the assignment adds 0x100. The section ends at 0x1114, where .data follows; it ends at
    // 0x111c, and ALIGN(0x1000) gives 0x2000.
    EXPECT_EQ(t->base, 0x1004u); // the explicit address is aligned
    EXPECT_EQ(t->size, 0x110u);  // the room `.` moves over behind the last pattern counts
    EXPECT_EQ(lnksec(gv, ".data")->base, 0x1114u);
    // `.` between output sections is an address in the one before
    Symbol* gap = sym(gv, "gap");
    EXPECT_EQ(gap->type, SYM_RELOC);
    // The offset from .text's base: 0x1114 - 0x1004. The symbol is written behind the closing
    // brace, but keeps .text as its section and so would move with it.
    EXPECT_EQ(gap->value, 0x110);
    EXPECT_EQ(gap->relsect->lnksec, t);
    EXPECT_EQ(lnksec(gv, ".bss")->base, 0x2000u);
    EXPECT_EQ(bss->va, 0x2000u);
    // bss takes 0x20 bytes of memory and none in the file.
    EXPECT_EQ(lnksec(gv, ".bss")->filesize, 0u);
    Symbol* e = sym(gv, "end_bss");
    EXPECT_EQ(e->type, SYM_RELOC);
    EXPECT_EQ(e->value, 0x20); // relative to the output section's start
    EXPECT_TRUE(is_ld_script(e->relsect->obj));
    // A symbol defined from '.' inside a section is attached to the anchor, not to the input
    // section placed last. The anchor lies at the start of the section, so the value is the offset
    // from there.
    EXPECT_EQ(e->relsect, reinterpret_cast<Section*>(lnksec(gv, ".bss")->sections.first()));
    // It is placed with its section now, no longer with the script symbols.
    for (Symbol* s : each<Symbol>(gv->scriptsymbols))
        EXPECT_STRNE(s->name, "end_bss");
}

// Inside an output section `.` is an address that only grows: setting it
// below what is placed is refused and changes nothing, so nothing is laid
// over what is there. Between the output sections it may go anywhere.
TEST_F(Script, LocationCounterNeverMovesBackInASection)
{
    // Input of 0x10 bytes at 0x100 puts '.' at 0x110. data_at stays there when a move back is
    // refused, follows the value when it is larger, and an assignment of the current address is
    // allowed.
    struct {
        const char* statement;
        const char* err;
        uint32_t data_at;
    } rows[] = {
        {". = . - 4;", "Error 169: test.ld line 2: Location counter in section .text moved backwards from 0x110 to 0x10c.\n",
         0x110},
        {". = 0x100;", "Error 169: test.ld line 2: Location counter in section .text moved backwards from 0x110 to 0x100.\n",
         0x110},
        {". = 0x110;", "", 0x110},
        {". = 0x118;", "", 0x118},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.statement);
        first_pass(std::string("SECTIONS {\n .text 0x100 : { *(.text) ") + r.statement + " *(.data) }\n}");
        // The first pass cannot judge the move, because it does not know how large .text will be.
        // The error belongs to the second pass and is not fatal: the link goes on with .data
        // placed.
        ASSERT_EQ(err, "");
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".text", ST_CODE, 0x10);
        Section* data = sect(a, ".data", ST_DATA, 8);
        EXPECT_EQ(second_pass(), r.err);
        EXPECT_EQ(data->va, r.data_at);
    }
    // The same move back between two output sections is accepted: .text ends at 0x110 and .data
    // starts at 0x80.
    first_pass("SECTIONS {\n .text 0x100 : { *(.text) }\n . = 0x80;\n .data : { *(.data) }\n}");
    ObjectUnit* a = module(gv, "a.o");
    sect(a, ".text", ST_CODE, 0x10);
    sect(a, ".data", ST_DATA, 8);
    EXPECT_EQ(second_pass(), "");
    EXPECT_EQ(lnksec(gv, ".data")->base, 0x80u);
}

// Words inside an output section may go on with '-', but the expressions
// of its assignments still read '-' as the operator, with or without blanks.
TEST_F(Script, DashesInAssignmentsStillSubtract)
{
    // A type of 0 marks rows without a symbol. ". + 8 - 4" moves from 0x110 to 0x114; ".-2" gives
    // offset 0x10 - 2 = 0xe. 10-2-1 is read from left to right and gives 7, not 9.
    struct {
        const char* statement;
        uint32_t data_at; // where the next input section goes
        int64_t value;    // of sym, relative to .text when relocatable
        uint8_t type;
    } rows[] = {
        {". = . + 8 - 4;", 0x114, 0, 0},
        {". = .+8-4;", 0x114, 0, 0},
        {".=.+8-4;", 0x114, 0, 0},
        {"sym = ADDR(.text)-2;", 0x110, -2, SYM_RELOC},
        {"sym=ADDR(.text)-2;", 0x110, -2, SYM_RELOC},
        {"sym = .-2;", 0x110, 0xe, SYM_RELOC},
        {"sym = 10-2-1;", 0x110, 7, SYM_ABS},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.statement);
        // The tested statement stands between two input descriptions, so a wrongly read '-' would
        // show in the address of .data or as a message.
        first_pass(std::string("SECTIONS {\n .text 0x100 : { *(.text) ") + r.statement + " *(.data) }\n}");
        ASSERT_EQ(err, "");
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".text", ST_CODE, 0x10);
        Section* data = sect(a, ".data", ST_DATA, 8);
        EXPECT_EQ(second_pass(), "");
        EXPECT_EQ(data->va, r.data_at);
        if (r.type) {
            Symbol* s = sym(gv, "sym");
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->type, r.type);
            EXPECT_EQ(s->value, r.value);
        }
    }
}

TEST_F(Script, RunAndLoadRegions)
{
    first_pass("MEMORY {\n rom : o = 0x1000, l = 0x1000\n ram : o = 0x8000, l = 0x800\n}\n"
               "SECTIONS {\n"
               " .text : { *(.text) } > rom\n"
               " .data : { *(.data) } > ram AT> rom\n"
               " .data2 : { *(.data2) }\n"
               " .bss : { *(.bss) } > ram\n"
               " .bss2 : { *(.bss2) } > ram\n"
               " .rom2 : { *(.rom2) } > rom\n"
               " .abs 0x100 : AT(0x8000) { *(.abs) } > default\n"
               " .ov 0x8600 : AT(0x100) { *(.ov) } > ram AT> ram\n"
               "}");
    // Sizes and alignments are chosen so that run and load counters drift apart: .data has 6
    // bytes, after which .data2 needs padding in ram but none in rom.
    ObjectUnit* a = module(gv, "a.o");
    sect(a, ".text", ST_CODE, 0x20, 2);
    sect(a, ".data", ST_DATA, 0x6, 1);
    sect(a, ".data2", ST_DATA, 0x4, 2);
    sect(a, ".bss", ST_BSS, 0x10, 2);
    sect(a, ".bss2", ST_BSS, 0x4, 2);
    sect(a, ".rom2", ST_DATA, 0x4, 2);
    sect(a, ".abs", ST_DATA, 0x4, 2);
    sect(a, ".ov", ST_DATA, 0x4, 2);
    EXPECT_EQ(second_pass(), "");
    // In ram .data fills 0x8000 to 0x8006, .data2 starts at 0x8008, .bss at 0x800c and .bss2 at
    // 0x801c. rom's counter goes from 0x1020 to 0x1026 and 0x102a, and .rom2, which runs there, is
    // aligned up to 0x102c.
    struct {
        const char* name;
        uint32_t base, copybase, size;
        const char* dest;
        const char* load;
    } rows[] = {
        {".text", 0x1000, 0x1000, 0x20, "rom", "rom"},
        {".data", 0x8000, 0x1020, 0x6, "ram", "rom"},
        // The run address is aligned, the load address in a region of its
        // own is not (GNU ld: 0x8008 at 0x1026).
        {".data2", 0x8008, 0x1026, 0x4, "ram", "rom"},
        // In the run region of the section before, > alone goes on in its
        // load region, of which bss uses up nothing.
        {".bss", 0x800c, 0x102a, 0x10, "ram", "rom"},
        {".bss2", 0x801c, 0x102a, 0x4, "ram", "rom"},
        {".rom2", 0x102c, 0x102c, 0x4, "rom", "rom"}, // > alone names the load region
        {".abs", 0x100, 0x8000, 0x4, "default", "lmadefault"},
        {".ov", 0x8600, 0x100, 0x4, "ram", "lma"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        LinkedSection* ls = lnksec(gv, r.name);
        ASSERT_NE(ls, nullptr);
        EXPECT_EQ(ls->base, r.base);
        EXPECT_EQ(ls->copybase, r.copybase);
        EXPECT_EQ(ls->size, r.size);
        // Sections with an AT() address do not load in the regions the script declares: their load
        // region is one of the linker's own, so the fixed address moves neither rom's nor ram's
        // load counter.
        EXPECT_STREQ(ls->destmem->name, r.dest);
        EXPECT_STREQ(ls->loadmem->name, r.load);
    }
}

// `.` in front of the first output section is the default region's
// counter, whatever region the first pass named last; ORIGIN() is an
// address that belongs to the section `.` is in, LENGTH() a number.
TEST_F(Script, LocationCounterInFrontOfSectionsAndOrigin)
{
    first_pass("MEMORY {\n rom : o = 0x100, l = 0x1000\n ram : o = 0x2000, l = 0x100\n}\n"
               "SECTIONS {\n . = 0;\n"
               " .text : { t_org = ORIGIN(rom); *(.text) } > rom\n"
               " d_org = ORIGIN(ram);\n d_top = ORIGIN(ram) + LENGTH(ram);\n d_len = LENGTH(ram);\n"
               " .data : { *(.data) } > ram\n}");
    ObjectUnit* a = module(gv, "a.o");
    sect(a, ".text", ST_CODE, 0x20, 2);
    sect(a, ".data", ST_DATA, 0x8, 2);
    EXPECT_EQ(second_pass(), ""); // (was fatal 63: ram's counter set to 0)
    EXPECT_EQ(lnksec(gv, ".text")->base, 0x100u);
    EXPECT_EQ(lnksec(gv, ".data")->base, 0x2000u);
    // The two symbols behind .text count as belonging to it, although their addresses lie in ram.
    // d_org has the value 0x2000 - 0x100 = 0x1f00 relative to .text, and address() adds the 0x100
    // back. LENGTH() alone is a plain number.
    struct {
        const char* name;
        int64_t address;
        const char* section; // null: absolute
    } rows[] = {
        {"t_org", 0x100, ".text"},
        {"d_org", 0x2000, ".text"},
        {"d_top", 0x2100, ".text"},
        {"d_len", 0x100, nullptr},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        Symbol* s = sym(gv, r.name);
        EXPECT_EQ(address(s), r.address);
        if (r.section) {
            ASSERT_EQ(s->type, SYM_RELOC);
            EXPECT_EQ(s->relsect->lnksec, lnksec(gv, r.section));
        } else {
            EXPECT_EQ(s->type, SYM_ABS);
        }
    }
}

// An output section that names no region goes to the first region whose
// attributes it has and whose negated ones it lacks; one with an address or
// a `>` of its own, or whose attributes no region has, keeps the region the
// section before it had. Without AT> the load region follows the run region.
TEST_F(Script, RegionsChosenByAttributes)
{
    // (read-only code has the attribute r too: the code region comes first)
    first_pass("MEMORY {\n plain : o = 0x100, l = 0x100\n code (x) : o = 0x2000, l = 0x100\n"
               " ro (r) : o = 0x1000, l = 0x100\n rw (w!x) : o = 0x3000, l = 0x100\n"
               " lma : o = 0x4000, l = 0x100\n}\n"
               "SECTIONS {\n"
               " .first : { *(.first) } > plain\n"
               " .text : { *(.text) }\n"
               " .rodata : { *(.rodata) }\n"
               " .data : { *(.data) }\n"
               " .bss : { *(.bss) }\n"
               " .fixed 0x180 : { *(.fixed) }\n"
               " .named : { *(.named) } > plain\n"
               " .loaded : { *(.loaded) } AT> lma\n"
               "}");
    ObjectUnit* a = module(gv, "a.o");
    sect(a, ".first", ST_DATA, 4, 2);
    // Protections are set by hand because the choice of a region goes by the rights of the
    // contents. Without this .rodata would be writable, like other data made by sect(), and could
    // not go to ro.
    sect(a, ".text", ST_CODE, 0x10, 2)->protection = SP_READ | SP_EXEC;
    sect(a, ".rodata", ST_DATA, 8, 2)->protection = SP_READ;
    sect(a, ".data", ST_DATA, 8, 2)->protection = SP_READ | SP_WRITE;
    sect(a, ".bss", ST_BSS, 8, 2)->protection = SP_READ | SP_WRITE;
    sect(a, ".fixed", ST_DATA, 4, 2)->protection = SP_READ;
    sect(a, ".named", ST_DATA, 4, 2)->protection = SP_READ;
    sect(a, ".loaded", ST_DATA, 4, 2)->protection = SP_READ | SP_WRITE;
    EXPECT_EQ(second_pass(), "");
    // .data and .bss fill rw up to 0x3010, where .loaded continues, while its load address starts
    // the untouched region lma. .fixed lands in the default region in spite of being read-only,
    // because it has an address of its own.
    struct {
        const char* name;
        uint32_t base, copybase;
        const char* dest;
        const char* load;
    } rows[] = {
        {".first", 0x100, 0x100, "plain", "plain"},
        {".text", 0x2000, 0x2000, "code", "code"}, // (x)
        {".rodata", 0x1000, 0x1000, "ro", "ro"},   // (r)
        {".data", 0x3000, 0x3000, "rw", "rw"},     // (w!x)
        {".bss", 0x3008, 0x3008, "rw", "rw"},      // allocated and writable: data
        {".fixed", 0x180, 0x180, "default", "default"},
        {".named", 0x104, 0x104, "plain", "plain"},
        {".loaded", 0x3010, 0x4000, "rw", "lma"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        LinkedSection* ls = lnksec(gv, r.name);
        ASSERT_NE(ls, nullptr);
        EXPECT_EQ(ls->base, r.base);
        EXPECT_EQ(ls->copybase, r.copybase);
        EXPECT_STREQ(ls->destmem->name, r.dest);
        EXPECT_STREQ(ls->loadmem->name, r.load);
    }
}

TEST_F(Script, RegionAttributesWithAStrayCharacter)
{
    first_pass("MEMORY {\n m (rq) : o = 0, l = 0x100\n n : o = 0x100, l = 0x100\n}");
    EXPECT_EQ(err, E(199, 2, "Invalid character 'q' in the attributes of memory region m"));
    ASSERT_NE(find_memblock("m"), nullptr);
    EXPECT_EQ(find_memblock("m")->attributes, MEM_READONLY);
    EXPECT_NE(find_memblock("n"), nullptr);
}

// NOLOAD contents take memory but no file space and nothing of their load
// region; contents that are not allocated take no memory at all.
TEST_F(Script, NoloadAndUnallocatedSectionsTakeNoSpace)
{
    first_pass("MEMORY {\n rom : o = 0x1000, l = 0x100\n ram : o = 0x8000, l = 0x800\n}\n"
               "SECTIONS {\n"
               " .text : { *(.text) } > rom\n"
               " .buf (NOLOAD) : { *(.buf) } > ram AT> rom\n"
               " .info : { *(.info) } > ram AT> rom\n"
               " .data : { *(.data) } > ram AT> rom\n"
               "}");
    ObjectUnit* a = module(gv, "a.o");
    sect(a, ".text", ST_CODE, 0x20, 2);
    // 0x400 bytes would overflow rom's 0x100 if a NOLOAD section were charged to its load region,
    // and the link would end with fatal error 63.
    sect(a, ".buf", ST_DATA, 0x400, 2); // more than rom holds
    sect(a, ".info", ST_DATA, 0x10, 0)->flags = 0;
    sect(a, ".data", ST_DATA, 0x8, 2);
    EXPECT_EQ(second_pass(), "");
    LinkedSection* buf = lnksec(gv, ".buf");
    EXPECT_EQ(buf->base, 0x8000u);
    // rom's counter stands at 0x1020 behind .text, and .data has the same load address as .buf:
    // the NOLOAD section did not move it.
    EXPECT_EQ(buf->copybase, 0x1020u);
    EXPECT_TRUE(buf->flags & SF_UNINITIALIZED);
    EXPECT_EQ(buf->filesize, 0u);
    // .info gets the address of the counter, 0x8400, but does not advance it, so .data starts at
    // the same place. Its flags of 0 are what make the difference.
    EXPECT_EQ(lnksec(gv, ".info")->base, 0x8400u);
    EXPECT_EQ(lnksec(gv, ".data")->base, 0x8400u);
    EXPECT_EQ(lnksec(gv, ".data")->copybase, 0x1020u);
}

// A load address refers to what is placed already: an AT() naming a section
// placed behind its own is refused, one before it (or itself) is not.
TEST_F(Script, LoadAddressesReferToPlacedSections)
{
    // Each expression is put into the header of .bar, with .text before it and .foo behind it.
    // Size and address of .foo are equally unknown there; the section's own address is known by
    // then.
    struct {
        const char* at;
        std::string err;
    } rows[] = {
        {"AT(ADDR(.foo) + 0x100)", "Error 171: test.ld line 3: Nonconstant expression for the load address of "
                                   "section .bar: section .foo is placed behind it.\n"},
        {"AT(SIZEOF(.foo))", "Error 171: test.ld line 3: Nonconstant expression for the load address of "
                             "section .bar: section .foo is placed behind it.\n"},
        {"AT(ADDR(.text) + SIZEOF(.text))", ""},
        {"AT(ADDR(.bar))", ""},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.at);
        first_pass(std::string("SECTIONS {\n .text 0x100 : { *(.text) }\n .bar : ") + r.at +
                   " { *(.bar) }\n .foo : { *(.foo) }\n}");
        // The first pass accepts all four forms. The order of the sections is judged when the load
        // address is computed, and the error does not end the link.
        ASSERT_EQ(err, "");
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".text", ST_CODE, 0x10);
        sect(a, ".bar", ST_DATA, 4);
        sect(a, ".foo", ST_DATA, 4);
        EXPECT_EQ(second_pass(), r.err);
    }
}

TEST_F(Script, RegionOverflowIsFatal)
{
    first_pass("MEMORY { rom : o = 0, l = 0x10 }\nSECTIONS { .text : { *(.text) } > rom }");
    ObjectUnit* a = module(gv, "a.o");
    // One byte more than the region holds. Unlike the region tests above, the message names the
    // section being placed and not "default".
    sect(a, ".text", ST_CODE, 0x11, 0);
    EXPECT_EXIT(second_pass(false), testing::ExitedWithCode(1),
                "^Fatal error 63: Predefined limits of destination memory region rom for section .text were "
                "exceeded \\(0x11\\)\\.\nAborting\\.\n$");
}

TEST_F(Script, AssertionsInTheSecondPass)
{
    first_pass("SECTIONS {\n .text : { *(.text) ASSERT(. < 0x10, \"text too big\") }\n ASSERT(1)\n}");
    sect(module(gv, "a.o"), ".text", ST_CODE, 0x10, 0);
    // The assertion would fail if it were evaluated with '.' at 0. The first pass leaves it alone,
    // and the second checks it at the place where it stands, with '.' at 0x10.
    EXPECT_EQ(err, "");
    EXPECT_EXIT(second_pass(false), testing::ExitedWithCode(1),
                "^Fatal error 73: test.ld line 2: Assertion failed: text too big\\.\nAborting\\.\n$");
    // The same size with <= passes, so the failure above comes from the comparison and not from
    // the statement's form.
    first_pass("SECTIONS {\n .text : { *(.text) ASSERT(. <= 0x10, \"text too big\") }\n}");
    sect(module(gv, "a.o"), ".text", ST_CODE, 0x10, 0);
    EXPECT_EQ(second_pass(), "");
}

struct PatternCase {
    const char* what;
    std::string contents; // of one output section description
    // The number behind a description is a set of bits: 1 for KEEP, 2 for a sorted file pattern, 4
    // for sorted section patterns. KEEP(SORT(*)(SORT(.e))) has all three and gives 7.
    std::string read;     // what test_pattern returns: "file(sec sec) flags" per description
    std::string err;      // messages of the second pass
};

TEST_F(Script, InputSectionDescriptions)
{
    // Sorting keys: 1 is by name, 2 by alignment, 3 by priority. A nested key is stored 16 times
    // higher than the outer one: name then alignment is 1 + 2 * 16 = 33, alignment then name 2 +
    // 16 = 18. SORT within SORT adds nothing and stays 1.
    const PatternCase cases[] = {
        {"plain", "*(.text .text.*) crt0.o(.init)", "*(.text .text.*) 0;crt0.o(.init) 0;", ""},
        {"an empty list", "*()", "*() 0;", ""},
        {"KEEP", "KEEP(*(.ctors)) KEEP ( a.o ( .x ) )", "*(.ctors) 1;a.o(.x) 1;", ""},
        {"SORT around the file pattern, two forms", "SORT(*)(.a .b) SORT(*.o(.c))", "*^1(.a .b) 2;*.o^1(.c) 2;", ""},
        {"SORT among the section patterns", "*(SORT(.d1 .d2) .d3)", "*(.d1^1 .d2^1 .d3) 4;", ""},
        {"SORT inside KEEP", "KEEP(SORT(*)(SORT(.e)))", "*^1(.e^1) 7;", ""},
        {"the sorting keywords", "*(SORT_BY_NAME(.a) SORT_BY_ALIGNMENT(.b) SORT_BY_INIT_PRIORITY(.c) SORT_NONE(.d))",
         "*(.a^1 .b^2 .c^3 .d) 4;", ""},
        {"nested sorting: the inner key decides among equals", "*(SORT_BY_NAME(SORT_BY_ALIGNMENT(.a*)) "
         "SORT_BY_ALIGNMENT(SORT_BY_NAME(.b*)) SORT(SORT(.c*)))",
         "*(.a*^33 .b*^18 .c*^1) 4;", ""},
        {"EXCLUDE_FILE in front of the file pattern and of one section pattern",
         "EXCLUDE_FILE(*crtend.o b.o) *(.ctors) *(EXCLUDE_FILE(*crtend.o) .dtors .x)",
         "*{*crtend.o b.o}(.ctors) 0;*(.dtors{*crtend.o} .x) 0;", ""},
        {"EXCLUDE_FILE inside KEEP and SORT", "KEEP(*(SORT(EXCLUDE_FILE(a.o) .init_array.*)))",
         "*(.init_array.*{a.o}^1) 5;", ""},
        {"INPUT_SECTION_FLAGS", "INPUT_SECTION_FLAGS(SHF_ALLOC & !SHF_WRITE) *(.a) "
         "KEEP(INPUT_SECTION_FLAGS(SHF_EXECINSTR) *(.b))",
         "*(.a)[2/1] 0;*(.b)[4/0] 1;", ""},
        {"INPUT_SECTION_FLAGS of merging and ordering", "INPUT_SECTION_FLAGS(SHF_MERGE & !SHF_STRINGS & SHF_LINK_ORDER) *(.a)",
         "*(.a)[80/32] 0;", ""},
        {"INPUT_SECTION_FLAGS with an unknown flag", "INPUT_SECTION_FLAGS(SHF_GROUP & SHF_ALLOC) *(.a)",
         "*(.a)[2/0] 0;", E(155, 1, "Unknown section flag <SHF_GROUP> in INPUT_SECTION_FLAGS")},
        {"classes in patterns", "[ab]*.o(.text.[a-c]* .d[!0-9]) *([.]x)", "[ab]*.o(.text.[a-c]* .d[!0-9]) 0;*([.]x) 0;", ""},
        {"a file name alone", "crt0.o *.a", "crt0.o(*) 0;*.a(*) 0;", ""},
        {"EXCLUDE_FILE without its list", "EXCLUDE_FILE *(.a) *(.f)", "EXCLUDE_FILE(*) 0;*(.a) 0;*(.f) 0;", ""},
        {"a section named SORT", "*(SORT)", "*(SORT) 0;", ""},
        {"KEEP without its file pattern: the description is passed over", "KEEP() *(.f)", "*(.f) 0;",
         E(78, 1, "Missing argument")},
        {"KEEP without the section list", "KEEP(* .g) *(.f)", "*(.f) 0;", E(66, 1, "'(' expected")},
        {"SORT(file) without the section list", "SORT(*) *(.f)", "*(.f) 0;", E(66, 1, "'(' expected")},
        {"junk in SORT passes over the description", "*(SORT(.a ;)) *(.f)", "*(.f) 0;", E(66, 1, "')' expected")},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.what);
        first_pass("SECTIONS { .o : { " + c.contents + " } }");
        // The first pass says nothing about faulty descriptions. They are reported when the second
        // reading takes them apart, so a user sees each message once.
        EXPECT_EQ(err, "");
        testing::internal::CaptureStderr();
        // The calls have a fixed order: prepare the second reading, step to the first output
        // section, then fetch its descriptions one by one until test_pattern() returns 0.
        init_secdef_parse(gv);
        ASSERT_EQ(next_secdef(gv), lnksec(gv, ".o"));
        std::string read;
        InputDesc* d;
        // A description with an error is not returned; the loop gets the next valid one.
        // gv->pattern_flags belongs to the description just fetched, so it has to be read before
        // the next call.
        while (test_pattern(gv, &d))
            read += describe(d) + " " + std::to_string(gv->pattern_flags & 7) + ";";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(read, c.read);
    }
}

TEST_F(Script, SortedPatternsMatchAsWithoutSortInNameOrder)
{
    first_pass("SECTIONS {\n .a : { SORT(*)(.a1) }\n .c : { KEEP(SORT(*)(SORT(.c*))) }\n .d : { *(SORT(.d1) .d2) }\n}");
    ObjectUnit* m = module(gv, "m.o");
    // .d2 is made before .d1, so without sorting it would be placed first. The last check needs
    // this order of calls.
    Section* a1 = sect(m, ".a1", ST_DATA, 4);
    Section* c1 = sect(m, ".c1", ST_DATA, 4);
    Section* c2 = sect(m, ".c2", ST_DATA, 4);
    Section* d2 = sect(m, ".d2", ST_DATA, 4);
    Section* d1 = sect(m, ".d1", ST_DATA, 4);
    EXPECT_EQ(second_pass(), "");
    EXPECT_EQ(a1->lnksec, lnksec(gv, ".a"));
    EXPECT_EQ(c1->lnksec, lnksec(gv, ".c"));
    EXPECT_EQ(c2->lnksec, lnksec(gv, ".c"));
    // KEEP inside the description marks the output section as a whole, so that it is not dropped
    // when it has no contents.
    EXPECT_EQ(lnksec(gv, ".c")->ld_flags & LSF_PRESERVE, LSF_PRESERVE);
    // SORT puts what its description takes in name order.
    EXPECT_EQ(d1->lnksec, lnksec(gv, ".d"));
    EXPECT_LT(d1->va, d2->va);
}

// The sorting keywords give GNU ld's order; a table of section names and
// alignments per module, and the order the description places them in.
TEST_F(Script, SortingKeywordsPlaceInGnuOrder)
{
    struct Sec {
        const char* module;
        const char* name;
        uint8_t align;
    };
    // The order here is the module order: b.o before a.o, and within b.o .s.b before .s.a. Names,
    // alignments and modules all disagree with each other, so the sorting rules give results that
    // can be told apart.
    const std::vector<Sec> secs = {
        {"b.o", ".s.b", 2}, {"b.o", ".s.a", 4}, {"a.o", ".s.c", 3}, {"a.o", ".s.a", 2}, {"a.o", ".t", 0},
    };
    // By alignment: .s.a of b.o has 4, .s.c has 3, and the two with 2 keep the module order, b.o's
    // .s.b first. With the name as the inner key that tie is decided otherwise, and a.o's .s.a
    // comes before .s.b.
    struct {
        const char* what;
        const char* contents;
        const char* order; // module:name in placement order
    } rows[] = {
        {"no sorting: module order", "*(.s.*)", "b.o:.s.b b.o:.s.a a.o:.s.c a.o:.s.a"},
        {"by name, modules in order among equals", "*(SORT(.s.*))", "b.o:.s.a a.o:.s.a b.o:.s.b a.o:.s.c"},
        {"by alignment, largest first", "*(SORT_BY_ALIGNMENT(.s.*))", "b.o:.s.a a.o:.s.c b.o:.s.b a.o:.s.a"},
        {"by name, then alignment", "*(SORT_BY_NAME(SORT_BY_ALIGNMENT(.s.*)))", "b.o:.s.a a.o:.s.a b.o:.s.b a.o:.s.c"},
        {"by alignment, then name", "*(SORT_BY_ALIGNMENT(SORT_BY_NAME(.s.*)))", "b.o:.s.a a.o:.s.c a.o:.s.a b.o:.s.b"},
        {"SORT_NONE keeps the order", "*(SORT_NONE(.s.*))", "b.o:.s.b b.o:.s.a a.o:.s.c a.o:.s.a"},
        {"files by name, sections in their order", "SORT(*)(.s.* .t)", "a.o:.s.c a.o:.s.a a.o:.t b.o:.s.b b.o:.s.a"},
        {"an unsorted pattern's section goes behind all found before it", "*(.t SORT(.s.*))",
         "b.o:.s.a a.o:.s.a b.o:.s.b a.o:.s.c a.o:.t"},
        {"EXCLUDE_FILE leaves a module's sections out", "EXCLUDE_FILE(b.o) *(.s.*)", "a.o:.s.c a.o:.s.a"},
        {"EXCLUDE_FILE on one section pattern", "*(EXCLUDE_FILE(a*) .s.a .s.c)", "b.o:.s.a a.o:.s.c"},
        {"a file name alone", "a.o", "a.o:.s.c a.o:.s.a a.o:.t"},
        {"a class", "*(.s.[ab])", "b.o:.s.b b.o:.s.a a.o:.s.a"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        first_pass(std::string("SECTIONS { .o : { ") + r.contents + " } }");
        std::vector<Section*> made;
        std::map<std::string, ObjectUnit*> mods;
        for (const Sec& s : secs) {
            // The module is made at its first section, which gives b.o the first place in the
            // link.
            if (!mods.count(s.module))
                mods[s.module] = module(gv, s.module);
            made.push_back(sect(mods[s.module], s.name, ST_DATA, 4, s.align));
        }
        second_pass();
        // Sorting by address recovers the placement order. The sections have 4 bytes each, so no
        // two share an address and the names in the pairs do not influence the order.
        std::vector<std::pair<uint32_t, std::string>> placed;
        for (size_t i = 0; i < made.size(); i++)
            if (made[i]->lnksec == lnksec(gv, ".o"))
                placed.emplace_back(made[i]->va, std::string(secs[i].module) + ":" + secs[i].name);
        std::sort(placed.begin(), placed.end());
        std::string order;
        for (auto& p : placed)
            order += (order.empty() ? "" : " ") + p.second;
        EXPECT_EQ(order, r.order);
    }
}

// A sorted description orders the sections of every type together, as GNU
// ld does; an unsorted one takes them type by type.
TEST_F(Script, SortingOrdersSectionsOfAllTypesTogether)
{
    // The three alignments are 4, 16 and 64 bytes for .s.b, .s.c and .s.d. Without sorting, .s.c
    // comes first because it is code, and the two data sections follow in the module's order.
    struct {
        const char* contents;
        const char* order;
    } rows[] = {
        {"*(SORT_BY_ALIGNMENT(.s.*))", ".s.d .s.c .s.b"},
        {"*(SORT_BY_NAME(.s.*))", ".s.b .s.c .s.d"},
        {"*(.s.*)", ".s.c .s.b .s.d"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.contents);
        first_pass(std::string("SECTIONS { .o : { ") + r.contents + " } }");
        ObjectUnit* a = module(gv, "a.o");
        Section* b = sect(a, ".s.b", ST_DATA, 4, 2);
        Section* c = sect(a, ".s.c", ST_CODE, 4, 4);
        Section* d = sect(a, ".s.d", ST_DATA, 4, 6);
        second_pass();
        // Made by hand from the three pointers in a fixed order; the sort by address below gives
        // the order in memory.
        std::vector<std::pair<uint32_t, std::string>> placed = {{b->va, ".s.b"}, {c->va, ".s.c"}, {d->va, ".s.d"}};
        std::sort(placed.begin(), placed.end());
        EXPECT_EQ(placed[0].second + " " + placed[1].second + " " + placed[2].second, r.order);
    }
}

// ONLY_IF_RO and ONLY_IF_RW leave out a description whose inputs are not
// all read-only or all writable; READONLY drops write access;
// ASCIZ writes its text and a NUL; a header ALIGN that is no power of 2.
TEST_F(Script, HeaderAttributesAndAsciz)
{
    first_pass("SECTIONS {\n .a : ONLY_IF_RO { *(.x) }\n .b : ONLY_IF_RW { *(.x) }\n"
               " .z (READONLY) : { *(.z) ASCIZ \"hi\" }\n"
               " .w : ALIGN(3) { *(.w) }\n}");
    ObjectUnit* m = module(gv, "m.o");
    Section* x = sect(m, ".x", ST_DATA, 4);  // writable: the ONLY_IF_RW description takes it
    Section* z = sect(m, ".z", ST_DATA, 2);
    // The bad ALIGN is reported with the line of its header and does not end the link; the checks
    // below still find the other sections placed.
    EXPECT_EQ(second_pass(), E(156, 5, "Alignment 3 is no power of 2"));
    EXPECT_EQ(x->lnksec, lnksec(gv, ".b"));
    EXPECT_EQ(lnksec(gv, ".a")->size, 0u);
    LinkedSection* zl = lnksec(gv, ".z");
    EXPECT_EQ(zl->protection & SP_WRITE, 0);
    // Two bytes from the input and three from ASCIZ: 'h', 'i' and the NUL.
    EXPECT_EQ(zl->size, 5u);
    // The text becomes a section of its own directly behind the input section placed before it, so
    // it is reached as the next node of z.
    Section* text = reinterpret_cast<Section*>(z->n.next);
    ASSERT_EQ(text->size, 3u);
    // Both strings are built with an explicit length. Comparing them as C strings would stop at
    // the NUL and not notice if it were missing.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text->data), 3), std::string("hi\0", 3));
}

// INPUT_SECTION_FLAGS chooses sections by their protection and kind.
TEST_F(Script, InputSectionFlagsChooseSections)
{
    // The descriptions are tried in script order. .rest takes any .x section, so it must stand
    // last to receive just what the two with flags refuse.
    first_pass("SECTIONS {\n .ro : { INPUT_SECTION_FLAGS(SHF_ALLOC & !SHF_WRITE) *(.x*) }\n"
               " .rw : { INPUT_SECTION_FLAGS(SHF_WRITE) *(.x*) }\n .rest : { *(.x*) }\n}");
    ObjectUnit* m = module(gv, "m.o");
    Section* code = sect(m, ".x1", ST_CODE, 4);
    Section* data = sect(m, ".x2", ST_DATA, 4);
    Section* noalloc = sect(m, ".x3", ST_DATA, 4);
    // Without SF_ALLOC the section fails SHF_ALLOC for .ro, and without write access it fails .rw
    // as well, though its protection alone would suit .ro.
    noalloc->flags = 0;
    noalloc->protection = SP_READ;
    EXPECT_EQ(second_pass(), "");
    EXPECT_EQ(code->lnksec, lnksec(gv, ".ro"));
    EXPECT_EQ(data->lnksec, lnksec(gv, ".rw"));
    EXPECT_EQ(noalloc->lnksec, lnksec(gv, ".rest"));
}

// SHF_MERGE and SHF_STRINGS choose mergeable constants and strings.
TEST_F(Script, InputSectionFlagsChooseMergeableSections)
{
    // A string section is mergeable too and would also fit SHF_MERGE alone. .str has to come
    // before .cst for the strings to be told apart from the constants.
    first_pass("SECTIONS {\n .str : { INPUT_SECTION_FLAGS(SHF_MERGE & SHF_STRINGS) *(.r*) }\n"
               " .cst : { INPUT_SECTION_FLAGS(SHF_MERGE) *(.r*) }\n .rest : { *(.r*) }\n}");
    ObjectUnit* m = module(gv, "m.o");
    Section* str = sect(m, ".r1", ST_DATA, 4);
    str->merge = SECMERGE_STRINGS;
    str->entsize = 1;
    Section* cst = sect(m, ".r2", ST_DATA, 4);
    cst->merge = SECMERGE_ENTRIES;
    cst->entsize = 4;
    Section* plain = sect(m, ".r3", ST_DATA, 4);
    EXPECT_EQ(second_pass(), "");
    EXPECT_EQ(str->lnksec, lnksec(gv, ".str"));
    EXPECT_EQ(cst->lnksec, lnksec(gv, ".cst"));
    EXPECT_EQ(plain->lnksec, lnksec(gv, ".rest"));
}

// Constructors of several priorities run in the order of their priority.
TEST_F(Script, SortPlacesInitArraysByPriority)
{
    first_pass("SECTIONS {\n .init_array : { KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array)) }\n}");
    ObjectUnit* a = module(gv, "a.o");
    ObjectUnit* b = module(gv, "b.o");
    // Made first and placed last: ".init_array.*" wants a dot and something behind the name, so
    // the plain section waits for the second KEEP. The addresses 0, 4, 8 and 12 show the whole
    // order.
    Section* plain = sect(a, ".init_array", ST_DATA, 4);
    Section* late = sect(a, ".init_array.00200", ST_DATA, 4);
    Section* early_b = sect(b, ".init_array.00100", ST_DATA, 4);
    Section* late_b = sect(b, ".init_array.00200", ST_DATA, 4);
    EXPECT_EQ(second_pass(), "");
    EXPECT_EQ(early_b->va, 0u);
    EXPECT_EQ(late->va, 4u); // equal names keep the module order
    EXPECT_EQ(late_b->va, 8u);
    EXPECT_EQ(plain->va, 12u);
}

// SORT_BY_INIT_PRIORITY puts .ctors.NNNNN (65535 minus the priority) among
// .init_array.NNNNN by the priority itself.
TEST_F(Script, InitPriorityMixesCtorsAndInitArrays)
{
    // Sorted by name, both .ctors sections and numbers without leading zeros would come out wrong.
    // By number the order is 0, 101, 65535 - 65335 = 200, 300, across the two name families.
    first_pass("SECTIONS {\n .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.* .ctors.*))) }\n}");
    ObjectUnit* a = module(gv, "a.o");
    Section* ia300 = sect(a, ".init_array.00300", ST_DATA, 4);
    Section* ct65335 = sect(a, ".ctors.65335", ST_DATA, 4); // priority 200
    Section* ia101 = sect(a, ".init_array.101", ST_DATA, 4);
    Section* odd = sect(a, ".init_array.x", ST_DATA, 4);    // no number: priority 0
    EXPECT_EQ(second_pass(), "");
    EXPECT_EQ(odd->va, 0u);
    EXPECT_EQ(ia101->va, 4u);
    EXPECT_EQ(ct65335->va, 8u);
    EXPECT_EQ(ia300->va, 12u);
}

TEST_F(Script, FillNeedsAnAbsoluteValue)
{
    // The first pass reads FILL in the absolute context, the second with `.`
    // as a relocatable 0.
    first_pass("SECTIONS {\n .t : { FILL(.) *(.t) FILL(0x4e71) }\n}");
    EXPECT_EQ(err, E(101, 2, "Address symbol '.' invalid outside SECTIONS block"));
    sect(module(gv, "a.o"), ".t", ST_CODE, 4);
    // Each pass finds a fault of its own in the same FILL(.), and neither of them keeps the second
    // FILL from taking effect.
    EXPECT_EQ(second_pass(), E(67, 2, "Absolute number expected"));
    EXPECT_EQ(gv->filldata, 0x4e71);
}

TEST_F(Script, PatternsChooseFilesAndSections)
{
    // File patterns ignore case as well, so *.o fits B.O but not c.obj. The last output section
    // catches what is left.
    first_pass("SECTIONS {\n"
               " .text : { crt0.o(.text) *.o(.TEXT .text.*) }\n"
               " .rest : { *(*) }\n"
               "}");
    ObjectUnit* crt = module(gv, "crt0.o");
    ObjectUnit* a = module(gv, "a.o");
    ObjectUnit* B = module(gv, "B.O");
    ObjectUnit* c = module(gv, "c.obj");
    Section* at = sect(a, ".text", ST_CODE, 4);
    Section* crtt = sect(crt, ".text", ST_CODE, 4);
    Section* at2 = sect(a, ".text.hot", ST_CODE, 4);
    Section* Bt = sect(B, ".text", ST_CODE, 4);
    Section* ct = sect(c, ".text", ST_CODE, 4);
    EXPECT_EQ(second_pass(), "");
    LinkedSection* t = lnksec(gv, ".text");
    EXPECT_EQ(crtt->va, 0u); // crt0.o first, by its own description
    // crt0.o was taken by its own description before. Then the modules are gone through one after
    // the other: both sections of a.o come before B.O's, although .text is the first pattern and
    // .text.hot fits the second.
    EXPECT_EQ(at->va, 4u);
    EXPECT_EQ(at2->va, 8u);
    EXPECT_EQ(Bt->va, 12u);
    EXPECT_EQ(t->size, 16u);
    EXPECT_EQ(ct->lnksec, lnksec(gv, ".rest"));
}

TEST_F(Script, SectionTypesArePlacedInTypeOrder)
{
    first_pass("SECTIONS { .all : { *(*) } }");
    ObjectUnit* a = module(gv, "a.o");
    Section* bss = sect(a, "b", ST_BSS, 4);
    Section* data = sect(a, "d", ST_DATA, 4);
    Section* code = sect(a, "c", ST_CODE, 4);
    code->protection = SP_READ | SP_WRITE;
    EXPECT_EQ(second_pass(), "");
    // Made in the order bss, data, code and placed the other way round. With bss last the section
    // needs 8 bytes in the file for 12 in memory; bss in front would have to be written out as
    // zeros.
    EXPECT_EQ(code->va, 0u);
    EXPECT_EQ(data->va, 4u);
    EXPECT_EQ(bss->va, 8u);
    LinkedSection* ls = lnksec(gv, ".all");
    EXPECT_EQ(ls->size, 12u);
    EXPECT_EQ(ls->filesize, 8u);
    EXPECT_EQ(ls->type, ST_DATA); // bss, then data joined it; code does not change it
}

TEST_F(Script, UnrecognizedSections)
{
    first_pass("SECTIONS {\n .text : { *(.text) }\n .data : { *(.data) }\n}", FMT_AOUTNULL);
    ObjectUnit* a = module(gv, "a.o");
    sect(a, ".text", ST_CODE, 8);
    sect(a, ".data", ST_DATA, 0x20);
    // An a.out file holds no section that is not allocated.
    Section* comment = sect(a, ".comment", ST_DATA, 4);
    comment->flags = 0;
    Section* empty_named = sect(a, ".note", ST_DATA, 0);
    Section* empty_unnamed = sect(a, "", ST_DATA, 0);
    // A common symbol that is tied to the section about to be left out. Its section gets no output
    // section, so the symbol cannot stay relative to it and becomes absolute.
    Symbol* c = newrec<Symbol>();
    c->name = "cvar";
    c->type = SYM_COMMON;
    c->relsect = comment;
    add_objsymbol(a, c);
    // One warning for three sections the script does not name: the empty ones are placed without a
    // word, and just the section with contents is reported.
    EXPECT_EQ(second_pass(), "Warning 64: Section a.o(.comment) was not recognized by target linker script.\n");
    EXPECT_EQ(comment->lnksec, nullptr);
    EXPECT_EQ(c->type, SYM_ABS);
    // Empty sections go to the end of the largest output section.
    EXPECT_EQ(empty_named->lnksec, lnksec(gv, ".data"));
    EXPECT_EQ(empty_unnamed->lnksec, lnksec(gv, ".data"));
    // .text has 8 bytes and .data 0x20, so .data is the largest. It starts at 8 and ends at 0x28,
    // and an empty section put there changes no size.
    EXPECT_EQ(empty_unnamed->va, 0x28u);
}

// Without -T the Linux ELF formats lay a program out from the machine's
// base address and a shared object from 0, the headers in front of the
// first section; the data goes to a new page.
TEST_F(Script, BuiltInElfLayoutStartsAtTheMachinesBase)
{
    struct Case {
        uint8_t format;
        bool shared;
        uint32_t base, page;
    };
    const Case cases[] = {
        {FMT_ELF32I386, false, 0x08048000, 0x1000}, {FMT_ELF32PPCBE, false, 0x10000000, 0x10000},
        {FMT_ELF32M68K, false, 0x80000000, 0x2000}, {FMT_ELF32ARMLE, false, 0x10000, 0x1000},
        {FMT_ELF32I386, true, 0, 0x1000},           {FMT_ELF32PPCBE, true, 0, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(fff[c.format]->name) + (c.shared ? " shared" : ""));
        // first_pass() is not used because it would supply a script; a null script text is what
        // selects the built-in one.
        gv = fresh_link(c.format);
        gv->dest_sharedobj = c.shared;
        testing::internal::CaptureStderr();
        init_ld_script(gv);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".text", ST_CODE, 0x10, 2);
        sect(a, ".data", ST_DATA, 8, 2);
        EXPECT_EQ(second_pass(), "");
        // Asked for after the second pass, when it is settled which program headers will be
        // written. The size depends on their number, and the addresses checked below include it.
        uint32_t hdrs = static_cast<uint32_t>(dest_fmt(gv)->headersize(gv));
        EXPECT_EQ(lnksec(gv, ".text")->base, c.base + hdrs);
        // the data on the next page, at the same offset in it
        EXPECT_EQ(lnksec(gv, ".data")->base, c.base + c.page + hdrs + 0x10);
        EXPECT_EQ(address(sym(gv, "_end")), c.base + c.page + hdrs + 0x18);
    }
}

// Orphans: in the ELF formats, input sections the script does not name
// are placed as GNU ld places them; other formats leave them out.

static std::string layout_of(GlobalVars* gv)
{
    std::string s;
    char buf[128];
    for (LinkedSection* ls : each<LinkedSection>(gv->lnksecs))
        if (ls->size) {
            snprintf(buf, sizeof buf, "%s%s@%x+%x", s.empty() ? "" : " ", ls->name, ls->base, ls->size);
            s += buf;
        }
    return s;
}

TEST_F(Script, OrphansGoBesideTheirKind)
{
    using Inputs = std::function<void(ObjectUnit*, ObjectUnit*)>;
    // Read access alone is what makes a data section count as read-only when an orphan's place is
    // chosen; the name .rodata plays no part in this helper.
    auto rodata = [](ObjectUnit* o, const char* name, uint32_t size) { sect(o, name, ST_DATA, size)->protection = SP_READ; };
    // The first script has a bss section and the second does not, which tells "bss behind bss"
    // from "bss behind data".
    const std::string tdb = "SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) } .bss : { *(.bss) } }";
    const std::string td = "SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) } }";
    struct Case {
        const char* what;
        uint8_t format;
        std::string script;
        Inputs inputs; // besides a.o(.text) of 0x10 bytes and an empty .note.GNU-stack
        std::string err;
        std::string order;  // output sections in list order
        std::string layout; // those with contents: name@base+size
    };
    const Case cases[] = {
        {"code behind code, read-only data behind code when there is none, data behind data, bss behind bss",
         FMT_ELF32I386, tdb,
         [&](ObjectUnit* a, ObjectUnit*) {
             // The orphans are added out of order on purpose of the check: .init follows .text at
             // 0x1010, .rodata the code at 0x1014, and .data, .sdata, .bss and .sbss fill 0x101c
             // to 0x1030 without a gap.
             sect(a, ".data", ST_DATA, 8);
             sect(a, ".bss", ST_BSS, 4);
             rodata(a, ".rodata", 8);
             sect(a, ".sbss", ST_BSS, 4);
             sect(a, ".sdata", ST_DATA, 4);
             sect(a, ".init", ST_CODE, 4);
         },
         "", ".text .init .rodata .data .sdata .bss .sbss",
         ".text@1000+10 .init@1010+4 .rodata@1014+8 .data@101c+8 .sdata@1024+4 .bss@1028+4 .sbss@102c+4"},
        {"an orphan named like an output section goes to its end", FMT_ELF32I386,
         "SECTIONS { .text 0x1000 : { a.o(.text) } .data : { *(.data) } }",
         [](ObjectUnit* a, ObjectUnit* b) {
             // The script takes .text from a.o alone, so b.o's is an orphan. It joins the existing
             // .text at 0x1010 and makes it 0x14 bytes long instead of opening a second section of
             // that name.
             sect(a, ".data", ST_DATA, 8);
             sect(b, ".text", ST_CODE, 4);
         },
         "", ".text .data", ".text@1000+14 .data@1014+8"},
        {"orphans of one name from two modules make one output section", FMT_ELF32I386, td,
         [&](ObjectUnit* a, ObjectUnit* b) {
             // 8 bytes from one module and 4 from the other give one .rodata of 0xc bytes.
             rodata(a, ".rodata", 8);
             rodata(b, ".rodata", 4);
         },
         "", ".text .rodata .data", ".text@1000+10 .rodata@1010+c"},
        {"sections that are not allocated lie at address 0 behind everything", FMT_ELF32I386, td,
         [](ObjectUnit* a, ObjectUnit*) {
             // Added before .data, yet listed last and placed at 0: it takes no address from the
             // counter, so .data directly follows .text.
             sect(a, ".comment", ST_DATA, 6)->flags = 0;
             sect(a, ".data", ST_DATA, 8);
         },
         "", ".text .data .comment", ".text@1000+10 .data@1010+8 .comment@0+6"},
        {"notes follow .interp", FMT_ELF32I386, "SECTIONS { .interp 0x1000 : { *(.interp) } .text : { *(.text) } }",
         [&](ObjectUnit* a, ObjectUnit*) {
             // The lengths of 3 and 4 show that the note goes between .interp and .text: 0x1000,
             // 0x1003, 0x1007.
             rodata(a, ".interp", 3);
             rodata(a, ".note.ABI-tag", 4);
         },
         "", ".interp .note.ABI-tag .text", ".interp@1000+3 .note.ABI-tag@1003+4 .text@1007+10"},
        {"bss goes behind data when the script has no bss", FMT_ELF32I386, td,
         [](ObjectUnit* a, ObjectUnit*) {
             sect(a, ".data", ST_DATA, 8);
             sect(a, ".bss", ST_BSS, 4);
         },
         "", ".text .data .bss", ".text@1000+10 .data@1010+8 .bss@1018+4"},
        {"what /DISCARD/ names is no orphan", FMT_ELF32I386,
         "SECTIONS { .text 0x1000 : { *(.text) } /DISCARD/ : { *(.rodata) } }",
         [&](ObjectUnit* a, ObjectUnit*) { rodata(a, ".rodata", 8); }, "", ".text", ".text@1000+10"},
        {"a raw image gives them output sections of their own", FMT_RAWBIN1,
         "SECTIONS { .text 0x1000 : { *(.text) } }", [&](ObjectUnit* a, ObjectUnit*) { rodata(a, ".rodata", 8); }, "",
         ".text .rodata", ".text@1000+10 .rodata@1010+8"},
        // A format whose sections are fixed (a.out's three) takes them into
        // the output section of their kind; the stack note is no contents.
        {"a.out puts them at the end of the output section of their kind", FMT_AOUTNULL,
         "SECTIONS { .text 0x1000 : { *(.text) } }", [&](ObjectUnit* a, ObjectUnit*) { rodata(a, ".rodata", 8); }, "",
         ".text", ".text@1000+18"},
        {"there, what is not allocated stays out", FMT_AOUTNULL, "SECTIONS { .text 0x1000 : { *(.text) } }",
         [&](ObjectUnit* a, ObjectUnit*) { sect(a, ".debug_info", ST_DATA, 8)->flags = 0; },
         "Warning 64: Section a.o(.debug_info) was not recognized by target linker script.\n", ".text",
         ".text@1000+10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        first_pass(c.script, c.format);
        ASSERT_EQ(err, "");
        ObjectUnit* a = module(gv, "a.o");
        ObjectUnit* b = module(gv, "b.o");
        sect(a, ".text", ST_CODE, 0x10);
        c.inputs(a, b);
        Section* stack = sect(a, ".note.GNU-stack", ST_DATA, 0);
        EXPECT_EQ(second_pass(), c.err);
        EXPECT_EQ(lnksec_names(gv), c.order);
        EXPECT_EQ(layout_of(gv), c.layout);
        // Checked for all formats: the empty stack note is in no output section and brings no
        // warning, although no script here names it.
        EXPECT_EQ(stack->lnksec, nullptr); // no contents, in no output section
    }
}

struct DiscardCase {
    // Every row runs with the same five inputs, so outputs and left must together account for them
    // all.
    const char* what;
    std::string script;
    std::string err;       // messages of both passes
    std::string outputs;   // output sections made
    std::string left;      // sections left out of the output
    std::function<void(GlobalVars*)> check;
};

// /DISCARD/ leaves what it matches out of the output: no output section,
// no segment, no warning 64; later descriptions cannot take it back.
TEST_F(Script, DiscardLeavesSectionsOut)
{
    // Shared by several rows: .text takes 8 bytes and .data 0x10, so .data starts at 8 unless
    // something between them moved the counter.
    const std::string body = " .text : { *(.text) }\n .data : { *(.data) }\n";
    const DiscardCase cases[] = {
        {"what GCC leaves in every object", "SECTIONS {\n" + body + " /DISCARD/ : { *(.comment) *(.note.GNU-stack) }\n}",
         "", ".text .data", ".comment .note.GNU-stack",
         [](GlobalVars* gv) { EXPECT_EQ(phdr_names(gv), "< text>,< data>"); }},
        {"first in the block, it wins over a later description",
         "SECTIONS {\n /DISCARD/ : { *(.comment) }\n .text : { *(.text) }\n .data : { *(.data) *(.comment) }\n}",
         "", ".text .data",
         ".comment .note.GNU-stack",
         [](GlobalVars* gv) {
             // The later .data description names .comment too. Its 4 bytes would make the size
             // 0x14 if the section could be taken back.
             EXPECT_EQ(lnksec(gv, ".data")->size, 0x10u);
             EXPECT_EQ(lnksec(gv, ".data")->base, 8u);
         }},
        {"sections an earlier description took stay where they are",
         "SECTIONS {\n" + body + " /DISCARD/ : { *(*) }\n}", "", ".text .data", ".comment .note.GNU-stack",
         [](GlobalVars* gv) { EXPECT_EQ(lnksec(gv, ".text")->size, 8u); }},
        {"an address, a type and AT() in the header change no counter",
         "SECTIONS {\n .text : { *(.text) }\n /DISCARD/ 0x100 (NOLOAD) : AT(0x200) { *(.comment) *(.note*) }\n"
         " .data : { *(.data) }\n}",
         "", ".text .data", ".comment .note.GNU-stack",
         [](GlobalVars* gv) {
             // The header asks for the addresses 0x100 and 0x200. Both run and load address of
             // .data still follow .text, so the discarded part touched neither counter.
             EXPECT_EQ(lnksec(gv, ".data")->base, 8u);
             EXPECT_EQ(lnksec(gv, ".data")->copybase, 8u);
             EXPECT_EQ(find_memblock("lma"), nullptr);
         }},
        {"its regions and segments change no default and are not inherited",
         "MEMORY { rom : o = 0x1000, l = 0x100 }\nPHDRS { p PT_LOAD; }\n"
         "SECTIONS {\n .text : { *(.text) }\n /DISCARD/ : { *(.comment) *(.note*) } > rom AT> rom :p\n"
         " .data : { *(.data) }\n}",
         "", ".text .data", ".comment .note.GNU-stack",
         [](GlobalVars* gv) {
             LinkedSection* d = lnksec(gv, ".data");
             // .data names no region, and sections normally inherit from the one before. Here it
             // must get what .text had, not rom from the /DISCARD/ trailer, and the segment p
             // stays unused with nothing placed in it.
             EXPECT_STREQ(d->destmem->name, "default");
             EXPECT_STREQ(d->loadmem->name, "default");
             EXPECT_EQ(d->base, 8u);
             EXPECT_EQ(phdr(gv, "p")->flags & PHDR_USED, 0);
             EXPECT_EQ(phdr(gv, "p")->start, -1);
         }},
        {"assignments inside are carried out, and are absolute",
         "SECTIONS {\n .text : { *(.text) }\n /DISCARD/ : { here = .; *(.comment) *(.note*) four = 4; }\n"
         " .data : { *(.data) }\n}",
         "", ".text .data", ".comment .note.GNU-stack",
         [](GlobalVars* gv) {
             // There is no output section the symbol could be relative to, so '.' is stored as the
             // plain address 8, the end of .text.
             EXPECT_EQ(sym(gv, "here")->type, SYM_ABS);
             EXPECT_EQ(sym(gv, "here")->value, 8);
             EXPECT_EQ(sym(gv, "four")->value, 4);
         }},
        {"a header without its colon is reported like any other",
         "SECTIONS {\n" + body + " /DISCARD/ { *(.comment) }\n}",
         E(66, 4, "':' expected") + E(65, 4, "Unknown keyword </DISCARD/> ignored") + E(66, 4, "'}' expected") +
             E(78, 5, "Missing argument") + E(66, 4, "':' expected"),
         ".text .data .comment", ".note.GNU-stack", nullptr}, // .comment is an orphan then
        {"a name that only begins like it is no output section name",
         "SECTIONS {\n" + body + " /DISCARDS/ : { *(.comment) }\n}", E(66, 4, "'}' expected"),
         ".text .data .comment", ".note.GNU-stack", nullptr},
    };
    for (const DiscardCase& c : cases) {
        SCOPED_TRACE(c.what);
        first_pass(c.script);
        // Messages of the first pass come first, then those of the second, so c.err can hold a
        // header error that is found by both passes.
        std::string e = err;
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".text", ST_CODE, 8);
        sect(a, ".data", ST_DATA, 0x10);
        Section* comment = sect(a, ".comment", ST_DATA, 4);
        comment->flags = 0;
        sect(a, ".note.GNU-stack", ST_DATA, 0);
        // A common symbol that lives in a section left out becomes absolute.
        Symbol* cs = newrec<Symbol>();
        cs->name = "cvar";
        cs->type = SYM_COMMON;
        // Ties the symbol to .comment, the section most rows discard.
        cs->relsect = comment;
        add_objsymbol(a, cs);
        e += second_pass();
        EXPECT_EQ(e, c.err);
        EXPECT_EQ(lnksec_names(gv), c.outputs);
        std::string left;
        // Sections without an output section, in the order the module got them; .comment therefore
        // stands before .note.GNU-stack.
        for (Section* sec : each<Section>(a->sections))
            if (!sec->lnksec)
                left += std::string(left.empty() ? "" : " ") + sec->name;
        EXPECT_EQ(left, c.left);
        // In the last two rows the /DISCARD/ statement is not valid and .comment is placed as an
        // orphan, so the symbol's type is not checked there.
        if (!comment->lnksec) {
            EXPECT_EQ(cs->type, SYM_ABS);
        }
        if (c.check)
            c.check(gv);
    }
}

TEST_F(Script, NoSectionsBlock)
{
    // Every section is an orphan, and there is no output section to put
    // it beside: it gets one of its own.
    first_pass("MEMORY { m : o = 0, l = 0x100 }");
    // A MEMORY block is enough to turn on placement by the script, even without SECTIONS.
    EXPECT_EQ(gv->use_ldscript, 1);
    ObjectUnit* a = module(gv, "a.o");
    Section* t = sect(a, ".text", ST_CODE, 8);
    Section* e = sect(a, "", ST_DATA, 0);
    EXPECT_EQ(second_pass(), "");
    // The empty section brings no output section into being and is not put into .text either; it
    // is left out without a warning.
    EXPECT_EQ(e->lnksec, nullptr);
    EXPECT_EQ(lnksec_names(gv), ".text");
    EXPECT_EQ(t->lnksec, lnksec(gv, ".text"));
}

TEST_F(Script, DescriptionsOfOneNameFillTheFirst)
{
    first_pass("SECTIONS {\n .t : { *(.a) }\n .t : { *(.b) }\n}");
    ObjectUnit* a = module(gv, "a.o");
    Section* sa = sect(a, ".a", ST_CODE, 4);
    Section* sb = sect(a, ".b", ST_CODE, 4);
    EXPECT_EQ(second_pass(), "");
    LinkedSection* first = lnksec(gv, ".t", 0);
    LinkedSection* second = lnksec(gv, ".t", 1);
    EXPECT_EQ(sa->lnksec, first);
    EXPECT_EQ(sb->lnksec, first);
    // The first .t takes what both descriptions match: .a fills 0 to 4 and .b follows at 4.
    EXPECT_EQ(sb->va, 4u);
    EXPECT_EQ(second->size, 0u);
    // The second section of that name exists but holds nothing except its anchor, which belongs to
    // the script's module.
    EXPECT_EQ(reinterpret_cast<Section*>(second->sections.first())->obj, reinterpret_cast<ObjectUnit*>(gv->selobjects.first()));
}

TEST_F(Script, KeepFillAndCommons)
{
    first_pass("SECTIONS {\n"
               " .text : { FILL(0x4e71) *(.text) } = 0x1234\n"
               " .ctors : { KEEP(*(.ctors)) }\n"
               " .bss : { *(.bss) *(COMMON) }\n"
               " .after : { *(.after) }\n"
               "}");
    ObjectUnit* a = module(gv, "a.o");
    Section* ctors = sect(a, ".ctors", ST_DATA, 0);
    Section* text = sect(a, ".text", ST_CODE, 4);
    Section* bss = sect(a, ".bss", ST_BSS, 4);
    Section* after = sect(a, ".after", ST_DATA, 4);
    Section* com = common_section(gv, a);
    // Alignment 8 is given in bytes in the value argument, the size 0x10 near the end.
    addsymbol(gv, com, "buf", nullptr, 8, SYM_COMMON, 0, SYMI_OBJECT, SYMB_GLOBAL, 0x10, true);
    EXPECT_EQ(second_pass(), "");
    LinkedSection* c = lnksec(gv, ".ctors");
    EXPECT_EQ(ctors->lnksec, c);
    EXPECT_EQ(c->ld_flags & LSF_PRESERVE, LSF_PRESERVE);
    // .ctors receives just an empty section. KEEP preserves it, and it is marked as allocated so
    // that it is written like one with contents.
    EXPECT_EQ(c->flags & SF_ALLOC, SF_ALLOC);
    EXPECT_EQ(lnksec(gv, ".text")->ld_flags & LSF_PRESERVE, 0);
    // A fill value holds from where it is given on: FILL() stands before the pattern and reaches
    // .text, while the value in the trailer is read after .text is complete and so reaches the
    // sections behind it.
    EXPECT_EQ(text->filldata, 0x4e71);
    EXPECT_EQ(after->filldata, 0x1234);
    // The common section takes the symbol's alignment (8), and so does .bss;
    // the symbol is allocated in it and moves what follows.
    EXPECT_EQ(bss->va, 8u);
    EXPECT_EQ(com->va, 16u);
    Symbol* buf = sym(gv, "buf");
    EXPECT_EQ(buf->type, SYM_RELOC);
    EXPECT_EQ(buf->relsect, com);
    EXPECT_EQ(com->va + buf->value, 16);
    EXPECT_EQ(lnksec(gv, ".bss")->size, 0x18u);
    EXPECT_EQ(after->va, 0x20u);
}

TEST_F(Script, SizeofHeaders)
{
    first_pass("SECTIONS { . = SIZEOF_HEADERS; .text : { *(.text) } }", FMT_AMSDOS);
    Section* t = sect(module(gv, "a.o"), ".text", ST_CODE, 4);
    EXPECT_EQ(second_pass(), "");
    // The format's header has a fixed size of 128 bytes, so the first section starts directly
    // behind it.
    EXPECT_EQ(t->va, 128u);
    // Using SIZEOF_HEADERS also makes a " headers" segment in the default region, though the
    // script has no PHDRS block.
    Phdr* h = phdr(gv, " headers");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, PT_PHDR);
    EXPECT_EQ(h->destmem, find_memblock("default"));
}

// In ELF, SIZEOF_HEADERS counts the program headers that will be written:
// the text and data segments of the kinds the output holds, PT_GNU_STACK only
// when an input has a .note.GNU-stack.
TEST_F(Script, SizeofHeadersCountsTheSegmentsWritten)
{
    // headers is the number expected in the size as well as in the list of used segments, so the
    // two counts cannot drift apart without a failure.
    struct {
        const char* what;
        bool code, data, note;
        uint32_t headers; // program headers counted
    } rows[] = {
        {"data alone", false, true, false, 1},
        {"code alone", true, false, false, 1},
        {"code and data", true, true, false, 2},
        {"data and a stack note", false, true, true, 2},
        {"code, data and a stack note", true, true, true, 3},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        // SIZEOF_HEADERS is needed before any section is placed, so the number of segments has to
        // be worked out in advance from the inputs. .data goes to a boundary of 0x10000 to be sure
        // of a segment of its own.
        first_pass("SECTIONS { . = 0x10000 + SIZEOF_HEADERS; hdrs = SIZEOF_HEADERS; .text : { *(.text) }\n"
                   " .data ALIGN(0x10000) : { *(.data) } "
                   "/DISCARD/ : { *(.note.GNU-stack) } }",
                   FMT_ELF32M68K);
        ObjectUnit* a = module(gv, "a.o");
        if (r.code)
            sect(a, ".text", ST_CODE, 4);
        if (r.data)
            sect(a, ".data", ST_DATA, 4);
        if (r.note)
            sect(a, ".note.GNU-stack", ST_DATA, 0);
        EXPECT_EQ(second_pass(), "");
        // An ELF32 file header has 52 bytes and a program header 32. Code and data without a note
        // give 52 + 64 = 116.
        EXPECT_EQ(sym(gv, "hdrs")->value, 52 + 32 * r.headers);
        // An empty note is enough to bring the segment, and its being discarded by the script does
        // not matter.
        EXPECT_EQ(phdr(gv, " stack") != nullptr, r.note);
        uint32_t used = 0;
        for (Phdr* p = gv->phdrlist; p; p = p->next)
            used += (p->flags & PHDR_USED) != 0;
        EXPECT_EQ(used, r.headers);
    }
}

TEST_F(Script, ProvidedAndReassignedSymbols)
{
    first_pass("SECTIONS {\n"
               " .text : { *(.text) PROVIDE(_etext = .); x = 1; x = . ; }\n"
               " PROVIDE(. = 4);\n"
               " after = ADDR(.text) + SIZEOF(.text);\n"
               "}");
    EXPECT_EQ(err, "");
    sect(module(gv, "a.o"), ".text", ST_CODE, 0x10);
    // The first pass accepts PROVIDE(. = 4) silently; the second reports it, and since '.' is left
    // alone the symbol behind it gets its expected value.
    EXPECT_EQ(second_pass(), E(108, 3, "Address symbol '.' cannot be provided"));
    Symbol* e = sym(gv, "_etext");
    // Compared as a whole: nothing refers to _etext, so it has no reference mark, yet its value is
    // computed.
    EXPECT_EQ(e->flags, SYMF_PROVIDED);
    EXPECT_EQ(e->value, 0x10);
    EXPECT_EQ(e->type, SYM_RELOC);
    // Both assignments to x are carried out, in order.
    EXPECT_EQ(sym(gv, "x")->type, SYM_RELOC);
    // The value of the second assignment, '.', which is 0x10 behind the start of .text. The 1 from
    // the first would also have left the symbol absolute.
    EXPECT_EQ(sym(gv, "x")->value, 0x10);
    EXPECT_EQ(sym(gv, "after")->value, 0x10);
}

// A PROVIDE that only an unneeded PROVIDE names is not needed either; one
// that a needed PROVIDE or an assignment names is, behind or in front of it.
TEST_F(Script, ProvideNeededOnlyThroughWhatIsNeeded)
{
    // x needs d, which needs c; y needs in2, which needs in. unused needs a, but nothing needs
    // unused, so the chain that leads to a does not count.
    first_pass("PROVIDE(a = 1);\nPROVIDE(unused = a + 1);\n"
               "PROVIDE(c = 2);\nPROVIDE(d = c + 1);\nx = d;\n"
               "SECTIONS {\n .text : { *(.text) PROVIDE(in = .); PROVIDE(in2 = in + 4); }\n"
               " y = in2;\n}");
    sect(module(gv, "a.o"), ".text", ST_CODE, 0x10);
    EXPECT_EQ(second_pass(), "");
    struct {
        const char* name;
        bool needed;
    } rows[] = {{"a", false}, {"unused", false}, {"c", true}, {"d", true}, {"in", true}, {"in2", true}};
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The mark is looked for alone, as other flags may be set on these symbols too.
        EXPECT_EQ((sym(gv, r.name)->flags & SYMF_REFERENCED) != 0, r.needed);
    }
    EXPECT_EQ(sym(gv, "x")->value, 3);
}

// The entry point needs a PROVIDE of its name; an assignment of just a
// symbol's name (also as the branch of `?:` taken) takes its kind.
TEST_F(Script, EntryNeedsItsProvideAndAssignmentsCopyTheKind)
{
    // start and counter come from the input modules, so these values can be settled in the second
    // pass alone. The PROVIDE stands before the ENTRY() that makes it needed.
    first_pass("PROVIDE(__start = DEFINED(start) ? start : 0x100);\nENTRY(__start)\n"
               "PROVIDE(other = start);\nobj = (counter);\nnum = -start;\nnone = DEFINED(nowhere) ? nowhere : 4;\n"
               "SECTIONS { .text : { *(.text) } }");
    ObjectUnit* a = module(gv, "a.o");
    Section* text = sect(a, ".text", ST_CODE, 8);
    // A function at offset 4 of .text, which itself lies at 0; __start therefore has to come out
    // as address 4 and not as the 0x100 of the other branch.
    addsymbol(gv, text, "start", nullptr, 4, SYM_RELOC, 0, SYMI_FUNC, SYMB_GLOBAL, 0, true);
    addsymbol(gv, text, "counter", nullptr, 0, SYM_RELOC, 0, SYMI_OBJECT, SYMB_GLOBAL, 4, true);
    EXPECT_EQ(second_pass(), "");
    Symbol* st = sym(gv, "__start");
    EXPECT_EQ(st->flags & SYMF_REFERENCED, SYMF_REFERENCED);
    EXPECT_EQ(address(st), 4);
    EXPECT_EQ(st->info, SYMI_FUNC);
    EXPECT_EQ(sym(gv, "other")->flags & SYMF_REFERENCED, 0); // nothing needs it
    // Parentheses around the name keep the kind. A sign in front makes it an expression, and the 4
    // taken for "none" is a number, so both of those have no type.
    EXPECT_EQ(sym(gv, "obj")->info, SYMI_OBJECT);
    EXPECT_EQ(sym(gv, "num")->info, SYMI_NOTYPE);
    EXPECT_EQ(sym(gv, "none")->info, SYMI_NOTYPE);
}

// An output section left out for receiving nothing moves neither counter,
// but ADDR() and LOADADDR() give its address and AT() as in GNU ld.
TEST_F(Script, LeftOutSectionKeepsItsAddressesForAddrAndLoadaddr)
{
    first_pass("SECTIONS {\n .a 0x100 : { *(.a) }\n .e 0x3000 : AT(0x5000) { *(.none) }\n"
               " .b : { *(.b) }\n}\ne_addr = ADDR(.e);\ne_load = LOADADDR(.e);");
    ObjectUnit* m = module(gv, "a.o");
    sect(m, ".a", ST_DATA, 8);
    sect(m, ".b", ST_DATA, 4);
    EXPECT_EQ(second_pass(), "");
    // .e matches nothing and is left out, but its addresses from the header and from AT() remain
    // known to the expressions at the end of the script.
    EXPECT_EQ(address(sym(gv, "e_addr")), 0x3000);
    EXPECT_EQ(sym(gv, "e_load")->value, 0x5000);
    EXPECT_EQ(lnksec(gv, ".b")->base, 0x108u); // `.` did not move
}

// A description without input section descriptions has no anchor from the
// first pass; a symbol relative to `.` in it still belongs to it.
TEST_F(Script, RelocatableValueWithoutDescriptionBelongsToItsSection)
{
    first_pass("SECTIONS {\n .a : { *(.a) }\n .b : { mark = .; }\n}", FMT_RAWBIN1, 0x300);
    sect(module(gv, "a.o"), ".a", ST_DATA, 8);
    EXPECT_EQ(second_pass(), "");
    Symbol* m = sym(gv, "mark");
    // .b contains an assignment and no pattern. The symbol still needs a section to be relative
    // to, so the second pass has to supply one that belongs to the script's module.
    EXPECT_EQ(m->type, SYM_RELOC);
    EXPECT_EQ(m->relsect->lnksec, lnksec(gv, ".b"));
    EXPECT_TRUE(is_ld_script(m->relsect->obj));
    // Text base 0x300 plus the 8 bytes of .a.
    EXPECT_EQ(address(m), 0x308);
}

// Segments: the state of each after a link, in list order (without the
// PT_GNU_STACK entry of the ELF formats, which holds nothing).
std::string segment_state(GlobalVars* gv)
{
    std::string s;
    char buf[160];
    for (Phdr* p = gv->phdrlist; p; p = p->next) {
        if (p->type == PT_GNU_STACK)
            continue;
        // -1 is written as such because it means "none" for start and lma; as a hexadecimal 64-bit
        // number it would read like a very high address.
        auto hex = [](int64_t v) {
            char h[24];
            snprintf(h, sizeof h, v == -1 ? "-1" : "%llx", static_cast<unsigned long long>(v));
            return std::string(h);
        };
        // One line per segment: name, marks, then start, load address, end in the file and end in
        // memory. The tables below compare the whole text, including the order of the list.
        snprintf(buf, sizeof buf, "%s%s%s start=%s lma=%s file=%s mem=%s\n", p->name,
                 (p->flags & PHDR_USED) ? " used" : "", (p->flags & PHDR_CLOSED) ? " closed" : "",
                 hex(p->start).c_str(), hex(p->lma).c_str(), hex(p->file_end).c_str(), hex(p->mem_end).c_str());
        s += buf;
    }
    return s;
}

struct SegCase {
    const char* what;
    std::string script;
    std::string err;
    std::string segments;
};

TEST_F(Script, Segments)
{
    // A segment is closed when the placement goes on without it: once .data is in " data", " text"
    // is closed. The last one stays open. bss raises the memory end alone, so " data" ends at 0x18
    // in the file and at 0x28 in memory.
    const SegCase cases[] = {
        {"default segments: code in text, data in data",
         "SECTIONS { .text : { *(.text) } .data : { *(.data) } .bss : { *(.bss) } .comment : { *(.comment) } }", "",
         " text used closed start=0 lma=0 file=10 mem=10\n"
         " data used start=10 lma=10 file=18 mem=28\n"},
        {".interp goes to text and to interp",
         "SECTIONS { .interp : { *(.interp) } .text : { *(.text) } }", "",
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " interp used closed start=0 lma=0 file=4 mem=4\n"
         " text used start=0 lma=0 file=14 mem=14\n"},
        {"a section without : inherits the list before it",
         "PHDRS { text PT_LOAD; data PT_LOAD; }\n"
         "SECTIONS { .text : { *(.text) } :text .data : { *(.data) } :data .bss : { *(.bss) } }",
         "",
         "text used closed start=0 lma=0 file=10 mem=10\n"
         "data used start=10 lma=10 file=18 mem=28\n"},
        {"a closed segment cannot be reused",
         "PHDRS { a PT_LOAD; b PT_LOAD; }\n"
         "SECTIONS {\n .text : { *(.text) } :a\n .data : { *(.data) } :b\n .bss : { *(.bss) } :a\n}",
         E(75, 5, "Segment a is closed and can't be reused"),
         "b used closed start=10 lma=10 file=18 mem=18\n"
         "a used closed start=0 lma=0 file=10 mem=10\n"},
        {"two PT_LOAD segments for one section",
         "PHDRS { a PT_LOAD; b PT_LOAD; }\nSECTIONS {\n .text : { *(.text) } :a :b\n}",
         E(80, 3, "Section .text was assigned to more than one PT_LOAD segment"),
         "a used start=0 lma=0 file=10 mem=10\n" // PHDRS segments keep their order
         "b start=-1 lma=-1 file=0 mem=0\n"},
        {"a segment with an AT address below what it holds",
         "PHDRS { a PT_LOAD AT(0x100); }\nSECTIONS {\n .text : { *(.text) } :a\n .data 0x8 : { *(.data) }\n}",
         "Error 83: Section <.data> (0x8-0x10) conflicts with ELF segment <a> (currently: 0x100-0x10).\n",
         "a used start=0 lma=100 file=10 mem=10\n"},
        {"a segment with an AT address is not closed before it is started",
         "PHDRS { a PT_LOAD; c PT_LOAD AT(0x100); }\n"
         "SECTIONS { .text : { *(.text) } :a .data 0x100 : { *(.data) } :c }",
         "",
         "a used closed start=0 lma=0 file=10 mem=10\n"
         "c used start=100 lma=100 file=108 mem=108\n"},
        {"sections that are not allocated close nothing",
         "PHDRS { a PT_LOAD; }\nSECTIONS { .text : { *(.text) } :a .comment : { *(.comment) } .data : { *(.data) } }",
         "",
         "a used start=0 lma=0 file=18 mem=18\n"}, // .comment takes no addresses: .data follows .text
    };
    for (const SegCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Sections the script does not name would join those of their
        // kind; here they are left out.
        std::string script = c.script;
        // Each script here ends with its SECTIONS block, so the last '}' closes it. The catch-all
        // goes in right before it and takes just what the case's own descriptions left.
        script.insert(script.rfind('}'), " /DISCARD/ : { *(*) } ");
        first_pass(script);
        ASSERT_EQ(err, "");
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".interp", ST_DATA, 4)->protection = SP_READ;
        sect(a, ".text", ST_CODE, 0x10);
        sect(a, ".data", ST_DATA, 8);
        sect(a, ".bss", ST_BSS, 0x10);
        Section* comment = sect(a, ".comment", ST_DATA, 4);
        comment->flags = 0; // not allocated
        // Captured after the inputs are made, so that the text holds the messages of the joining
        // alone.
        testing::internal::CaptureStderr();
        linker_join(gv);
        std::string e = testing::internal::GetCapturedStderr();
        // Sections the script does not name are warned about; not the point here.
        std::string wanted;
        for (size_t pos = 0; pos < e.size();) {
            // Needs each message to end in a newline, since the loop steps to the character behind
            // it.
            size_t nl = e.find('\n', pos);
            std::string line = e.substr(pos, nl - pos + 1);
            if (line.find("Warning 64") == std::string::npos)
                wanted += line;
            pos = nl + 1;
        }
        EXPECT_EQ(wanted, c.err);
        EXPECT_EQ(segment_state(gv), c.segments);
    }
}

struct OwnSegCase {
    // As SegCase, with a format of its own per row: whether segments are written, and the page
    // size, decide the outcome.
    const char* what;
    uint8_t format;
    std::string script;
    std::string err;
    std::string segments;
};

// Segments quarn makes for sections without `:` entries never fail a link
// for being closed: another one of the same kind is started, as GNU ld
// starts another PT_LOAD (also when a section would leave a whole page
// empty in an ELF segment). A format that writes no segments also ignores
// a section that begins below what such a segment holds; one that writes
// them keeps reporting it.
TEST_F(Script, OwnSegmentsNeverFailALink)
{
    // Data, code, data: the second data section comes when " data" is already closed, which is the
    // situation that must not fail.
    const std::string ddc = "SECTIONS { .data : { *(.data) } .text : { *(.text) } .data2 : { *(.data2) } }";
    // The second section lies at a lower address than the first, so it cannot be added to a
    // segment that starts at 0x2000.
    const std::string back = "SECTIONS { .text 0x2000 : { *(.text) } .text2 0x1000 : { *(.text2) } }";
    // .text ends at 0x10010; the argument places .text2 at various distances from it.
    auto far = [](const char* at) {
        return std::string("SECTIONS { .text 0x10000 : { *(.text) } .text2 ") + at + " : { *(.text2) } }";
    };
    // The new segment is named after the closed one with a number behind it, " data2". The three
    // ranges 0 to 8, 8 to 0x18 and 0x18 to 0x1c join without a gap.
    const std::string data_then_data = " data used closed start=0 lma=0 file=8 mem=8\n"
                                       " text used closed start=8 lma=8 file=18 mem=18\n"
                                       " data2 used start=18 lma=18 file=1c mem=1c\n";
    // With 8K pages the code ends on the page 0x10000. A section at 0x12000 or 0x13ffc is on the
    // page directly behind and extends the segment. At 0x14000 the page from 0x12000 on would be
    // empty, so a new segment starts.
    const OwnSegCase cases[] = {
        {"data, code, data in a raw image", FMT_RAWBIN1, ddc, "", data_then_data},
        {"data, code, data on pages of their own in ELF", FMT_ELF32M68K,
         "SECTIONS { .data 0x2000 : { *(.data) } .text 0x4000 : { *(.text) } .data2 0x6000 : { *(.data2) } }", "",
         " data used closed start=2000 lma=2000 file=2008 mem=2008\n"
         " text used closed start=4000 lma=4000 file=4010 mem=4010\n"
         " data2 used start=6000 lma=6000 file=6004 mem=6004\n"},
        {"code, data, code: the code goes on in the open data segment", FMT_RAWBIN1,
         "SECTIONS { .text : { *(.text) } .data : { *(.data) } .text2 : { *(.text2) } }", "",
         " text used closed start=0 lma=0 file=10 mem=10\n"
         " data used start=10 lma=10 file=1c mem=1c\n"},
        {"code when the text and data segments are both closed", FMT_ELF32M68K,
         "SECTIONS { .text : { *(.text) } .data 0x4000 : { *(.data) } .data2 0x100 : AT(0x200) { *(.data2) }\n"
         " .text2 0x104 : { *(.text2) } }",
         "",
         " text used closed start=0 lma=0 file=10 mem=10\n"
         " data used closed start=4000 lma=4000 file=4008 mem=4008\n"
         " load used closed start=100 lma=200 file=204 mem=204\n"
         " text2 used start=104 lma=104 file=108 mem=108\n"},
        {"a section below what the segment holds, raw image", FMT_RAWBIN1, back, "",
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " text used closed start=2000 lma=2000 file=2010 mem=2010\n"
         " text2 used start=1000 lma=1000 file=1004 mem=1004\n"},
        {"a section below what the segment holds, ELF", FMT_ELF32M68K, back,
         "Error 83: Section <.text2> (0x1000-0x1004) conflicts with ELF segment < text> (currently: 0x2000-0x2010).\n",
         " data start=-1 lma=-1 file=0 mem=0\n"
         " text used start=2000 lma=2000 file=2010 mem=2010\n"},
        {"ELF: a section pages away starts another segment", FMT_ELF32M68K, far("0x40000"), "",
         " data start=-1 lma=-1 file=0 mem=0\n"
         " text used closed start=10000 lma=10000 file=10010 mem=10010\n"
         " text2 used start=40000 lma=40000 file=40004 mem=40004\n"},
        {"ELF: a section on the page after the segment's end stays in it", FMT_ELF32M68K, far("0x12000"), "",
         " data start=-1 lma=-1 file=0 mem=0\n"
         " text used start=10000 lma=10000 file=12004 mem=12004\n"},
        // (GNU ld m68k: one LOAD up to 0x13ffc, two from 0x14000 on)
        {"ELF: a section anywhere on the page behind the segment's last stays in it", FMT_ELF32M68K,
         far("0x13ffc"), "",
         " data start=-1 lma=-1 file=0 mem=0\n"
         " text used start=10000 lma=10000 file=14000 mem=14000\n"},
        {"ELF: a section that leaves a whole page empty does not", FMT_ELF32M68K, far("0x14000"), "",
         " data start=-1 lma=-1 file=0 mem=0\n"
         " text used closed start=10000 lma=10000 file=10010 mem=10010\n"
         " text2 used start=14000 lma=14000 file=14004 mem=14004\n"},
        {"ELF: a section in another MEMORY region on the same page starts another segment", FMT_ELF32M68K,
         "MEMORY { a : o = 0x10000, l = 0x10\n b : o = 0x10010, l = 0x10 }\n"
         "SECTIONS { .text : { *(.text) } > a .text2 : { *(.text2) } > b }", "",
         " text start=-1 lma=-1 file=0 mem=0\n data start=-1 lma=-1 file=0 mem=0\n"
         " load used closed start=10000 lma=10000 file=10010 mem=10010\n"
         " load used start=10010 lma=10010 file=10014 mem=10014\n"},
        {"a raw image has no pages", FMT_RAWBIN1, far("0x40000"), "",
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " text used start=10000 lma=10000 file=40004 mem=40004\n"},
        {"an empty output section goes into no segment and closes none", FMT_RAWBIN1,
         "SECTIONS { .text : { *(.text) } .nothing : { *(.empty) } .text2 : { *(.text2) } }", "",
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " text used start=0 lma=0 file=14 mem=14\n"},
        {"ELF: nor does it start a segment pages away", FMT_ELF32M68K,
         "SECTIONS { .data 0x10000 : { *(.data) } .nothing 0x40000 : { *(.empty) } }", "",
         " text start=-1 lma=-1 file=0 mem=0\n"
         " data used start=10000 lma=10000 file=10008 mem=10008\n"},
        {"notes apart get a note segment each", FMT_ELF32M68K,
         "SECTIONS { .note.a : { *(.note.a) } .text : { *(.text) } .note.b : { *(.note.b) } }", "",
         " data start=-1 lma=-1 file=0 mem=0\n"
         " note used closed start=0 lma=0 file=4 mem=4\n"
         " text used start=0 lma=0 file=18 mem=18\n"
         " note2 used start=14 lma=14 file=18 mem=18\n"},
    };
    for (const OwnSegCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Sections a script does not name go beside their kind; here they
        // are left out.
        std::string script = c.script;
        // Put before the closing brace of SECTIONS, behind the case's own descriptions, so the
        // inputs a row does not mention cannot turn into orphans and change its segments.
        script.insert(script.rfind('}'), " /DISCARD/ : { *(*) } ");
        first_pass(script, c.format);
        ASSERT_EQ(err, "");
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".text", ST_CODE, 0x10);
        sect(a, ".data", ST_DATA, 8);
        sect(a, ".data2", ST_DATA, 4);
        sect(a, ".text2", ST_CODE, 4);
        // Read-only, as note sections usually are; the scripts of the last row place them on both
        // sides of the code.
        sect(a, ".note.a", ST_DATA, 4)->protection = SP_READ;
        sect(a, ".note.b", ST_DATA, 4)->protection = SP_READ;
        // Has no contents: the output section .nothing that takes it must neither join, close nor
        // start a segment.
        sect(a, ".empty", ST_DATA, 0);
        std::string e = second_pass();
        std::string wanted; // sections the script does not name are not the point here
        for (size_t pos = 0; pos < e.size();) {
            size_t nl = e.find('\n', pos);
            std::string line = e.substr(pos, nl - pos + 1);
            if (line.find("Warning 64") == std::string::npos)
                wanted += line;
            pos = nl + 1;
        }
        EXPECT_EQ(wanted, c.err);
        EXPECT_EQ(segment_state(gv), c.segments);
    }
}

struct PageCase {
    const char* what;
    uint8_t format;
    std::string script;
    std::string segments;
    bool no_page_align = false; // -n
};

// A loader maps whole pages: an output section that begins on the page where
// the segment quarn made for the section before it ends goes into that
// segment, whatever its kind, so that no two segments share a page. Segments
// declared in PHDRS, formats without segments or without pages, and
// sections with another distance between run and load address are left as
// they were.
TEST_F(Script, OwnSegmentsShareNoPage)
{
    // elf32i386 has 4K pages; rawseg writes segments, but has no pages;
    // aoutbsd68k4k has 4K pages, but writes no segments.
    const std::string text_data = "SECTIONS { .text 0x80000000 : { *(.text) } .data : { *(.data) } }";
    // An empty second argument gives .data no address, so it follows the code directly.
    auto at = [](const char* text, const char* data) {
        return std::string("SECTIONS { .text ") + text + " : { *(.text) } .data " + data + " : { *(.data) } }";
    };
    // Used where code at 0 and data at 0x1000 lie on different pages of 4K.
    const std::string apart = " text used closed start=0 lma=0 file=10 mem=10\n"
                              " data used start=1000 lma=1000 file=1008 mem=1008\n";
    // The address 0x1000 is still on the first page of 8K but on the second of 4K, so the same
    // script gives one segment in elf32m68k and two in elf32i386. Code from 0x1ff0 to 0x2000 fills
    // its page to the end, so data behind it shares none.
    const PageCase cases[] = {
        {"ELF: data behind code on its page goes into the text segment", FMT_ELF32M68K, text_data,
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " text used start=80000000 lma=80000000 file=80000018 mem=80000018\n"},
        {"ELF: code behind data on its page goes into the data segment", FMT_ELF32M68K,
         "SECTIONS { .data 0x1000 : { *(.data) } .text : { *(.text) } }",
         " text used start=-1 lma=-1 file=0 mem=0\n"
         " data used start=1000 lma=1000 file=1018 mem=1018\n"},
        {"ELF: code, data, code on one page make one segment", FMT_ELF32M68K,
         "SECTIONS { .text : { *(.text) } .data : { *(.data) } .text2 : { *(.text2) } }",
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " text used start=0 lma=0 file=1c mem=1c\n"},
        {"ELF: data further on in the last page of the code still joins it", FMT_ELF32M68K, at("0", "0x1000"),
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " text used start=0 lma=0 file=1008 mem=1008\n"},
        {"ELF with 4K pages: the same data is on the next page and gets a segment", FMT_ELF32I386, at("0", "0x1000"),
         apart},
        {"ELF: data on the next page gets the data segment", FMT_ELF32M68K, at("0", "0x2000"),
         " text used closed start=0 lma=0 file=10 mem=10\n"
         " data used start=2000 lma=2000 file=2008 mem=2008\n"},
        {"ELF: code that ends at a page end leaves the data behind it a segment", FMT_ELF32M68K, at("0x1ff0", ""),
         " text used closed start=1ff0 lma=1ff0 file=2000 mem=2000\n"
         " data used start=2000 lma=2000 file=2008 mem=2008\n"},
        {"ELF: data with another load distance (AT) stays apart", FMT_ELF32M68K,
         "SECTIONS { .text 0x1000 : { *(.text) } .data : AT(0x8000) { *(.data) } }",
         " data start=-1 lma=-1 file=0 mem=0\n"
         " text used closed start=1000 lma=1000 file=1010 mem=1010\n"
         " load used start=1010 lma=8000 file=8008 mem=8008\n"},
        {"ELF with -n: data behind code on its page still joins it", FMT_ELF32M68K, text_data,
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " text used start=80000000 lma=80000000 file=80000018 mem=80000018\n",
         true},
        {"PHDRS segments on one page stay as declared", FMT_ELF32M68K,
         "PHDRS { t PT_LOAD; d PT_LOAD; }\n"
         "SECTIONS { .text 0x80000000 : { *(.text) } :t .data : { *(.data) } :d }",
         "t used closed start=80000000 lma=80000000 file=80000010 mem=80000010\n"
         "d used start=80000010 lma=80000010 file=80000018 mem=80000018\n"},
        {"a PHDRS segment behind one of quarn's on its page stays as declared", FMT_ELF32M68K,
         "PHDRS { d PT_LOAD; }\nSECTIONS { .text 0x80000000 : { *(.text) } .data : { *(.data) } :d }",
         "d used start=80000010 lma=80000010 file=80000018 mem=80000018\n" // in front of quarn's own
         " data used start=-1 lma=-1 file=0 mem=0\n"
         " text used closed start=80000000 lma=80000000 file=80000010 mem=80000010\n"},
        {"a raw image writes no segments: code and data keep theirs", FMT_RAWBIN1, at("0", ""),
         " text used closed start=0 lma=0 file=10 mem=10\n"
         " data used start=10 lma=10 file=18 mem=18\n"},
        {"a.out has pages but writes no segments: code and data keep theirs", FMT_AOUTBSD68K4K, at("0", ""),
         " text used closed start=0 lma=0 file=10 mem=10\n"
         " data used start=10 lma=10 file=18 mem=18\n"},
        {"rawseg has no pages: code and data keep their segments", FMT_RAWSEG, at("0", ""),
         " text used closed start=0 lma=0 file=10 mem=10\n"
         " data used start=10 lma=10 file=18 mem=18\n"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        first_pass(c.script, c.format);
        ASSERT_EQ(err, "");
        // Set between the passes: segments are formed in the second one, and first_pass() makes a
        // new link state that would lose an earlier setting.
        gv->no_page_align = c.no_page_align;
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".text", ST_CODE, 0x10);
        sect(a, ".data", ST_DATA, 8);
        // There is no /DISCARD/ in these scripts, so a .text2 that the script does not name would
        // be placed as an orphan and lengthen a segment.
        if (c.script.find(".text2") != std::string::npos)
            sect(a, ".text2", ST_CODE, 4);
        EXPECT_EQ(second_pass(), "");
        EXPECT_EQ(segment_state(gv), c.segments);
    }
}

// ================================================================ broken scripts

struct BrokenCase {
    const char* what;
    std::string script;
    // Left out in most rows, where the reader must report at least one error. True marks odd
    // scripts that are nevertheless valid.
    bool fine = false; // nothing wrong as far as the reader goes
};

// Scripts no user should write: both passes must end, without reading
// outside the text, and report what is wrong.
TEST_F(Script, BrokenScriptsEndCleanly)
{
    std::string word300(300, 'w');
    // The NUL is inside the std::string, but the reader gets a C string and ends there. What
    // follows would be an error if it were read, so the row is marked as fine.
    std::string nul_inside = std::string("SECTIONS { .text : { *(.text) } }") + '\0' + "garbage {{{";
    // Thousands of nested parentheses, braces or signs: a reader that calls itself for each must
    // have a limit or run out of stack.
    std::string many_parens = "SECTIONS { .t " + std::string(3000, '(') + " : { } }";
    std::string many_braces = "SECTIONS { .t : " + std::string(3000, '{') + " }";
    std::string deep_addr = "SECTIONS { .t " + std::string(2000, '+') + "1 : { *(.text) } }";
    const BrokenCase cases[] = {
        {"an unterminated comment at the end", "SECTIONS { .text : { *(.text) } } /* never closed", false},
        {"an unterminated comment inside SECTIONS", "SECTIONS { .text : { /* *(.text) } }"},
        {"a 300-letter word at the top", word300 + " = 1;"},
        {"a 300-letter section name", "SECTIONS { " + word300 + " : { *(.text) } }"},
        {"a 300-letter pattern is two patterns", "SECTIONS { .t : { *(" + word300 + ") } }", true},
        {"a 300-letter region name", "SECTIONS { .t : { } > " + word300 + " }"},
        {"a NUL in the middle", nul_inside, true},
        {"only opening parentheses", many_parens},
        {"only opening braces", many_braces},
        {"a long chain of unary operators", deep_addr},
        {"unclosed everything", "MEMORY { m : o = (1 + , l = SECTIONS { .t : { KEEP(*(.t"},
        {"stray closers", ") } ] ; SECTIONS } ) .t : } { *(.text)) } >"},
        {"a missing ( in KEEP", "SECTIONS { .t : { KEEP(* .t) *(.text) } }"},
        {"KEEP with nothing", "SECTIONS { .t : { KEEP() *(.text) } }"},
        {"SORT in every place", "SECTIONS { .t : { SORT(*)(.a) SORT(*(.b)) KEEP(SORT(*)(SORT(.c))) *(SORT(.d) .e) } }",
         true},
        {"SORT broken", "SECTIONS { .t : { SORT(*) .a SORT( *(SORT(.b ) } }"},
        {"AT trailers", "SECTIONS { .a : { } AT .b : { } AT> .c : { } A"},
        {"a quote that never ends", "ASSERT(1, \"abc"},
        {"assignments that never end", "SECTIONS { x = 1 + .t : { *(.text) } }"},
        {"commands cut short", "SECTIONS { .t : { FILL( PROVIDE( ENTRY( INPUT( EXTERN( ASSERT("},
        {"PHDRS cut short", "PHDRS { a PT_LOAD AT( FLAGS("},
        {"MIN and MAX cut short", "SECTIONS { .t MAX(1, MIN(2 : { } }"},
        {"the first pass sees fewer sections than the second",
         "SECTIONS { x = ADDR(;.text); .text : { *(.text) } .data : { *(.data) } }"},
        {"a trailer with many regions", "SECTIONS { .t : { } > a > b > c AT> d @e :f :g = 1 = 2 }"},
        {"high bytes", "SECTIONS { \xe9\xff : { *(\xc0) } > \x80 }"},
        {"control characters", std::string("SECTIONS {\x01\x02 .t\x7f : { *(.t) } }")},
        {"/DISCARD/ cut short", "SECTIONS { /DISCARD/"},
        {"/DISCARD/ contents cut short", "SECTIONS { /DISCARD/ : { *(.text"},
        {"/DISCARD/ with everything wrong in it",
         "SECTIONS { /DISCARD/ 0x( : AT( { KEEP(*(.text)) x = ADDR(.text); junk FILL(.) } > nowhere :nophdr }"},
        {"/DISCARD/ outside SECTIONS", "/DISCARD/ : { *(.text) }"},
        {"/DISCARD/ twice and a section after", "SECTIONS { /DISCARD/ : { *(.text) } /DISCARD/ : { *(.text) } "
                                                ".d : { *(.data) } }", true},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        first_pass(c.script);
        // The modules are added even when the first pass found errors, so that the second pass has
        // to work on the damaged script with real input.
        ObjectUnit* a = module(gv, "a.o");
        sect(a, ".text", ST_CODE, 4);
        sect(a, ".data", ST_DATA, 4);
        std::string e = second_pass();
        // An internal error would mean that the damaged script led the linker into a state it does
        // not expect. Reaching this line also shows that neither pass ended the process.
        EXPECT_EQ(e.find("INTERNAL"), std::string::npos) << e;
        // Errors of both passes count together. The text of the messages is left open and just
        // printed when the check fails.
        EXPECT_EQ(gv->errors_seen != 0, !c.fine) << err << e;
    }
}

} // namespace

// GNU's default scripts: a pair of descriptions of one name, ONLY_IF_RO in
// front of a section and ONLY_IF_RW behind it, takes read-only inputs into
// the first and writable ones into the second; SPECIAL changes nothing; a
// name goes on across '-'; SORT(CONSTRUCTORS) reads as CONSTRUCTORS, which
// keeps no empty section.
TEST_F(Script, GnuDefaultScriptForms)
{
    for (bool writable : {false, true}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        // The two descriptions of .e stand before and behind .d, so the address of .x tells which
        // of them took it, while the name is the same for both.
        first_pass("SECTIONS {\n . = 0x1000;\n .e : ONLY_IF_RO { *(.x) }\n .d : { *(.d) SORT(CONSTRUCTORS) }\n"
                   " .e : ONLY_IF_RW { *(.x) }\n .got : SPECIAL { *(.got) }\n"
                   " .note.gnu.build-id : { *(.note.gnu.build-id) }\n"
                   " .k : { *(.none) CONSTRUCTORS }\n}");
        ObjectUnit* m = module(gv, "m.o");
        // Code made by sect() is not writable and data is, which selects ONLY_IF_RO or ONLY_IF_RW.
        Section* x = sect(m, ".x", writable ? ST_DATA : ST_CODE, 4);
        Section* d = sect(m, ".d", ST_DATA, 8);
        Section* got = sect(m, ".got", ST_DATA, 4);
        Section* id = sect(m, ".note.gnu.build-id", ST_DATA, 4);
        EXPECT_EQ(second_pass(), "");
        ASSERT_NE(x->lnksec, nullptr);
        EXPECT_STREQ(x->lnksec->name, ".e");
        // Read-only: .x at 0x1000, then .d from 0x1004. Writable: .d from 0x1000 to 0x1008, then
        // .x. Both ways end at 0x100c, where .got follows.
        EXPECT_EQ(x->va, writable ? 0x1008u : 0x1000u);
        EXPECT_EQ(x->lnksec->base, x->va);
        EXPECT_EQ(x->lnksec->size, 4u);
        EXPECT_EQ(d->va, writable ? 0x1000u : 0x1004u);
        EXPECT_EQ(got->lnksec, lnksec(gv, ".got"));
        EXPECT_EQ(id->lnksec, lnksec(gv, ".note.gnu.build-id"));
        // The same address in both rounds, 0x100c + 4. The name with its '-' must be read as one
        // word, in the header and in the pattern.
        EXPECT_EQ(id->va, 0x1010u);
        // CONSTRUCTORS alone keeps no section (ELF has no such tables)
        EXPECT_TRUE(lnksec(gv, ".k")->ld_flags & LSF_IGNORED);
    }
}
