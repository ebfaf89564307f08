// Reading real ELF shared objects: Debian's C library of every 32-bit ELF
// machine, with its symbol versions, indirect functions and thread-local
// symbols, and the same library with damaged version tables.
#include "driver/fff.h"
#include "engine_fixture.h"
#include "targets/elf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace enginetest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// One row ties a library to the format number that indexes fff[] and to its path. The machine
// string is the key by which the expectation rows are matched to a library.
struct Libc {
    const char* machine;
    uint8_t format;
    const char* path;
};

// The i386 entry must stay first: the tests that look at one library only take libcs[0] and pair
// it with FMT_ELF32I386 and with messages that spell out its path.
const Libc libcs[] = {
    {"i386", FMT_ELF32I386, "/usr/i686-linux-gnu/lib/libc.so.6"},
    {"powerpc", FMT_ELF32PPCBE, "/usr/powerpc-linux-gnu/lib/libc.so.6"},
    {"m68k", FMT_ELF32M68K, "/usr/m68k-linux-gnu/lib/libc.so.6"},
    {"arm", FMT_ELF32ARMLE, "/usr/arm-linux-gnueabi/lib/libc.so.6"},
};

std::vector<uint8_t> file_bytes(const char* path)
{
    // A file that can't be opened gives an empty vector, just as an empty file does, so callers
    // test for empty() before they use the bytes.
    std::vector<uint8_t> v;
    if (FILE* f = fopen(path, "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            v.insert(v.end(), buf, buf + n);
        fclose(f);
    }
    return v;
}

// Reads `bytes` as the shared object `path` through the format's reader,
// as linker_load does; returns its module.
ObjectUnit* read_shared_object(GlobalVars* gv, uint8_t format, const char* path, const std::vector<uint8_t>& bytes)
{
    LinkFile* lf = newrec<LinkFile>();
    lf->pathname = path;
    lf->filename = base_name(path);
    lf->format = format;
    // The image gets memory of its own because the caller's vector may be gone long before the
    // link is: read_quietly's vector ends when it returns, while the tests go on looking up
    // symbols in gv.
    lf->data = static_cast<uint8_t*>(alloc(bytes.size()));
    memcpy(lf->data, bytes.data(), bytes.size());
    lf->length = static_cast<uint32_t>(bytes.size());
    lf->type = ID_SHAREDOBJ;
    fff[format]->readconv(gv, lf);
    // The module is picked up from the end of the list of shared objects, so this depends on the
    // reader having appended it there.
    return reinterpret_cast<ObjectUnit*>(gv->sharedobjects.last());
}

bool count_entry(Symbol*, void* n)
{
    // The caller's int comes in through the untyped pointer. The count depends on false not ending
    // the search, as otherwise a second definition would go unnoticed.
    ++*static_cast<int*>(n);
    return false;
}

// How many definitions of `name` the global table holds.
int entries(GlobalVars* gv, const char* name)
{
    int n = 0;
    find_global_entry(gv, name, count_entry, &n);
    return n;
}

// A regular expression that matches `text` as it is.
std::string literally(const std::string& text)
{
    // Needed because the expected messages are full of dots, which a pattern would let stand for
    // other characters: "libc.so.6" becomes "libc\.so\.6".
    std::string re;
    for (char c : text) {
        if (strchr("\\^$.|?*+()[]{}", c))
            re += '\\';
        re += c;
    }
    return re;
}

// Reads a library of the system as linker_load does, then lets its module
// join the link; returns what was said meanwhile.
std::string read_quietly(GlobalVars* gv, uint8_t format, const char* path, ObjectUnit** obj)
{
    std::vector<uint8_t> bytes = file_bytes(path);
    // In this case *obj is not set. Callers compare the result with "" by ASSERT_EQ, so this text
    // both explains the failure and stops the test before it dereferences obj.
    if (bytes.empty())
        return std::string(path) + " is missing (see tests/deps.txt)";
    CaptureStderr();
    *obj = read_shared_object(gv, format, path, bytes);
    // Done while stderr is still captured, so that messages kept back for the module count as
    // well. An empty result means that neither reading nor joining the link said anything.
    report_obj_errors(*obj);
    return GetCapturedStderr();
}

// A null symbol and a symbol without a version both give "(none)", so a failed comparison prints
// readable text instead of building a string from a null pointer.
std::string version_of(Symbol* s) { return s && s->version ? s->version : "(none)"; }

// Where a section of an ELF32 file is, found by name, for damaging it.
struct SectionAt {
    // Kept beside the contents' offset because some damage goes into the header itself: its fields
    // at +16, +20 and +28 are the section's file offset, its size and its info word, which for the
    // version definitions and needs is the number of entries.
    size_t header; // file offset of the section header
    uint32_t offset, size;
};

struct Elf32 {
    // A reference, not a copy: put16 and put32 change the caller's vector, which must outlive this
    // view. Offsets are file offsets and have to lie inside the vector.
    std::vector<uint8_t>& d;
    bool be;
    uint32_t get32(size_t off) const { return read32(be, &d[off]); }
    uint16_t get16(size_t off) const { return read16(be, &d[off]); }
    void put32(size_t off, uint32_t v) { write32(be, &d[off], v); }
    void put16(size_t off, uint16_t v) { write16(be, &d[off], v); }
    SectionAt section(const char* name) const
    {
        // The ELF32 file header holds the offset of the section headers at 32, and the size of one
        // header, their number and the index of the section with the names at 46, 48 and 50.
        // Adding 16 to that last section's header reaches its file offset, where the name strings
        // begin.
        uint32_t shoff = get32(32);
        uint16_t shentsize = get16(46), shnum = get16(48), shstrndx = get16(50);
        uint32_t strs = get32(shoff + shstrndx * shentsize + 16);
        for (uint16_t i = 0; i < shnum; i++) {
            size_t h = shoff + static_cast<size_t>(i) * shentsize;
            if (!strcmp(reinterpret_cast<const char*>(&d[strs + get32(h)]), name))
                return {h, get32(h + 16), get32(h + 20)};
        }
        // ASSERT_ macros can't be used in a function that returns a value, so the failure is
        // recorded and the caller goes on with zeros.
        ADD_FAILURE() << "no section " << name;
        return {0, 0, 0};
    }
    // Index of the dynamic symbol `name` (its default version).
    uint32_t dynsym(const char* name) const
    {
        SectionAt ds = section(".dynsym"), str = section(".dynstr"), vs = section(".gnu.version");
        // Symbols take 16 bytes each, and entry 0 is the reserved null symbol. The version table
        // runs parallel with 2 bytes per symbol, so symbol 5 has its version at offset 10. Bit
        // 0x8000 there marks a hidden, non-default version, which is passed over: with several
        // versions of a name, the one new links get is found.
        for (uint32_t i = 1; i < ds.size / 16; i++) {
            uint32_t st_name = get32(ds.offset + i * 16);
            if (!strcmp(reinterpret_cast<const char*>(&d[str.offset + st_name]), name) &&
                !(get16(vs.offset + 2 * i) & 0x8000))
                return i;
        }
        ADD_FAILURE() << "no dynamic symbol " << name;
        return 0;
    }
};

} // namespace

// A symbol's facts as `readelf --dyn-syms -V` shows them for Debian's C
// library (bookworm) of each machine.
TEST(ElfSharedObject, CLibraryOfEveryMachineIsReadWithItsDefaultVersions)
{
    struct Expect {
        const char* machine;
        const char* name;
        const char* version; // of the default (@@) definition; null: not defined for new links
        uint8_t info;
    } expects[] = {
        {"i386", "printf", "GLIBC_2.0", SYMI_FUNC},
        {"i386", "stdout", "GLIBC_2.0", SYMI_OBJECT},
        {"i386", "environ", "GLIBC_2.0", SYMI_OBJECT},
        {"i386", "regexec", "GLIBC_2.3.4", SYMI_FUNC},            // also @GLIBC_2.0
        {"i386", "__libc_start_main", "GLIBC_2.34", SYMI_FUNC},   // also @GLIBC_2.0
        {"i386", "pthread_cond_wait", "GLIBC_2.3.2", SYMI_FUNC},  // also @GLIBC_2.0
        {"i386", "memcpy", "GLIBC_2.0", SYMI_FUNC},               // an indirect function
        {"i386", "sys_errlist", nullptr, 0},                      // five versions, none of them the default
        {"powerpc", "printf", "GLIBC_2.4", SYMI_FUNC},            // also @GLIBC_2.0 (long double)
        {"powerpc", "stdout", "GLIBC_2.0", SYMI_OBJECT},
        {"powerpc", "environ", "GLIBC_2.0", SYMI_OBJECT},
        {"powerpc", "regexec", "GLIBC_2.3.4", SYMI_FUNC},
        {"powerpc", "sys_errlist", nullptr, 0},
        {"m68k", "printf", "GLIBC_2.0", SYMI_FUNC},
        {"m68k", "stdout", "GLIBC_2.0", SYMI_OBJECT},
        {"m68k", "environ", "GLIBC_2.0", SYMI_OBJECT},
        {"m68k", "regexec", "GLIBC_2.3.4", SYMI_FUNC},
        {"m68k", "pthread_cond_wait", "GLIBC_2.3.2", SYMI_FUNC},
        {"arm", "printf", "GLIBC_2.4", SYMI_FUNC},
        {"arm", "stdout", "GLIBC_2.4", SYMI_OBJECT},
        {"arm", "environ", "GLIBC_2.4", SYMI_OBJECT},
        {"arm", "__libc_start_main", "GLIBC_2.34", SYMI_FUNC},    // also @GLIBC_2.4
        {"arm", "_pthread_cleanup_pop", "GLIBC_2.34", SYMI_FUNC}, // also @GLIBC_2.4
    };
    for (const Libc& lib : libcs) {
        // Each library goes into a link of its own. They define the same names, and entries()
        // below must count the definitions of this library only.
        GlobalVars* gv = fresh_link(lib.format);
        ObjectUnit* obj = nullptr;
        ASSERT_EQ(read_quietly(gv, lib.format, lib.path, &obj), "") << lib.machine;
        EXPECT_EQ(gv->return_code, 0) << lib.machine;
        EXPECT_STREQ(obj->objname, "libc.so.6") << lib.machine;

        for (const Expect& e : expects) {
            if (strcmp(e.machine, lib.machine))
                continue;
            Symbol* s = findsymbol(gv, nullptr, e.name);
            // A name with only hidden versions must not be found at all. The checks after this one
            // dereference s, so such a row ends here.
            if (!e.version) {
                EXPECT_EQ(s, nullptr) << lib.machine << " " << e.name << ": only older versions, not for new links";
                continue;
            }
            ASSERT_NE(s, nullptr) << lib.machine << " " << e.name;
            EXPECT_EQ(version_of(s), e.version) << lib.machine << " " << e.name;
            // The memcpy row expects SYMI_FUNC too: an indirect function has to appear to the link
            // as an ordinary one.
            EXPECT_EQ(s->info, e.info) << lib.machine << " " << e.name;
            EXPECT_TRUE(s->flags & SYMF_SHLIB) << lib.machine << " " << e.name;
            // On i386, regexec exists as GLIBC_2.0 and GLIBC_2.3.4. The version check above wants
            // the newer one, and a count of 1 shows that the older one was not entered beside it.
            EXPECT_EQ(entries(gv, e.name), 1) << lib.machine << " " << e.name << ": one symbol for all versions";
        }
    }
}

// The C++ library defines names that the dynamic linker keeps unique in the
// process (binding STB_GNU_UNIQUE): to the link they are global definitions.
TEST(ElfSharedObject, CxxLibraryWithUniqueSymbolsIsReadWithoutMessages)
{
    struct Lib {
        uint8_t format;
        const char* path;
    } libs[] = {
        {FMT_ELF32I386, "/usr/i686-linux-gnu/lib/libstdc++.so.6"},
        {FMT_ELF32M68K, "/usr/m68k-linux-gnu/lib/libstdc++.so.6"},
        {FMT_ELF32ARMLE, "/usr/arm-linux-gnueabi/lib/libstdc++.so.6"},
    };
    for (const Lib& lib : libs) {
        GlobalVars* gv = fresh_link(lib.format);
        ObjectUnit* obj = nullptr;
        ASSERT_EQ(read_quietly(gv, lib.format, lib.path, &obj), "") << lib.path;
        EXPECT_EQ(gv->return_code, 0) << lib.path;
        // std::string's empty representation, unique in every program
        Symbol* s = findsymbol(gv, nullptr, "_ZNSs4_Rep11_S_terminalE");
        ASSERT_NE(s, nullptr) << lib.path;
        EXPECT_EQ(s->bind, SYMB_GLOBAL) << lib.path;
        EXPECT_EQ(version_of(s), "GLIBCXX_3.4") << lib.path;
        // Captured separately, since a problem with a single symbol is reported when the symbol is
        // used and would not show up in what read_quietly returns.
        CaptureStderr();
        report_sym_errors(s); // as when a program uses it
        EXPECT_EQ(GetCapturedStderr(), "") << lib.path;
    }
}

TEST(ElfSharedObject, ThreadLocalSymbolIsMarkedAsSuch)
{
    GlobalVars* gv = fresh_link(FMT_ELF32I386);
    ObjectUnit* obj = nullptr;
    ASSERT_EQ(read_quietly(gv, FMT_ELF32I386, libcs[0].path, &obj), "");
    Symbol* printf_sym = findsymbol(gv, nullptr, "printf");
    ASSERT_NE(printf_sym, nullptr);
    CaptureStderr();
    report_sym_errors(printf_sym);
    EXPECT_EQ(GetCapturedStderr(), "") << "using printf says nothing";

    // thread-local data, which only thread-local references reach
    Symbol* tls = findsymbol(gv, nullptr, "errno");
    ASSERT_NE(tls, nullptr);
    EXPECT_EQ(version_of(tls), "GLIBC_PRIVATE");
    EXPECT_TRUE(tls->flags & SYMF_TLS);
    // The counterpart to the check on errno: it shows that the flag comes from the symbol itself
    // and is not set on everything in the library.
    EXPECT_FALSE(printf_sym->flags & SYMF_TLS);
    CaptureStderr();
    report_sym_errors(tls); // what resolution does at the first reference
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(gv->return_code, 0);
}

// The C library of i386 with one field of its version tables changed.
TEST(ElfSharedObjectDeathTest, DamagedVersionTablesAreFatal)
{
    const char* path = libcs[0].path;
    const std::vector<uint8_t> pristine = file_bytes(path);
    ASSERT_FALSE(pristine.empty());
    // Elf32 needs a vector it may write to, so the probe works on a copy and pristine stays the
    // source for every case.
    std::vector<uint8_t> tmp = pristine;
    Elf32 probe{tmp, false};
    SectionAt vd = probe.section(".gnu.version_d");
    SectionAt vr = probe.section(".gnu.version_r");
    SectionAt vs = probe.section(".gnu.version");
    SectionAt str = probe.section(".dynstr");
    uint32_t vd_count = probe.get32(vd.header + 28);
    // The word at +16 of a definition is the distance to the next one, counted from the start of
    // the current definition, not from the start of the section.
    uint32_t vd2 = vd.offset + probe.get32(vd.offset + 16); // the second definition

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can't capture anything and get the section
        // positions as arguments. Those positions and the numbers in the messages were taken from
        // the undamaged file.
        void (*damage)(Elf32&, const SectionAt& vd, const SectionAt& vr, const SectionAt& vs, uint32_t vd2,
                       const SectionAt& str);
        std::string message;
    } cases[] = {
        {"a symbol version table shorter than the symbol table",
         [](Elf32& e, const SectionAt&, const SectionAt&, const SectionAt& vs, uint32_t, const SectionAt&) {
             // Takes away one 2-byte entry. A table of 100 bytes would be cut to 98 while the
             // symbol table still has 50 symbols, which are the two numbers in the message.
             e.put32(vs.header + 20, vs.size - 2);
         },
         ".gnu.version in libc.so.6 is damaged: it has " + std::to_string(vs.size - 2) + " bytes for " +
             std::to_string(vs.size / 2) + " dynamic symbols"},
        {"more definitions counted than chained",
         [](Elf32& e, const SectionAt& vd, const SectionAt&, const SectionAt&, uint32_t, const SectionAt&) {
             e.put32(vd.header + 28, e.get32(vd.header + 28) + 1);
         },
         ".gnu.version_d in libc.so.6 is damaged: the chain of definitions ends after " + std::to_string(vd_count) +
             " of " + std::to_string(vd_count + 1)},
        {"a definition chain that stops at its first entry (points to itself)",
         [](Elf32& e, const SectionAt& vd, const SectionAt&, const SectionAt&, uint32_t, const SectionAt&) {
             // A distance of 0 marks the last definition, so the chain ends after the first one
             // although the section header still counts them all.
             e.put32(vd.offset + 16, 0);
         },
         ".gnu.version_d in libc.so.6 is damaged: the chain of definitions ends after 1 of " +
             std::to_string(vd_count)},
        {"a definition beyond the end of the section",
         [](Elf32& e, const SectionAt& vd, const SectionAt&, const SectionAt&, uint32_t, const SectionAt&) {
             // The second definition would begin exactly at the end of the section. Messages count
             // from 0, so it is called definition 1.
             e.put32(vd.offset + 16, vd.size);
         },
         ".gnu.version_d in libc.so.6 is damaged: definition 1 lies outside the section"},
        {"a next offset that wraps around 32 bits",
         [](Elf32& e, const SectionAt& vd, const SectionAt&, const SectionAt&, uint32_t, const SectionAt&) {
             // Adding the 20 bytes of a definition to 0xfffffff0 gives 4 in 32-bit arithmetic,
             // which would pass a simple comparison with the section size.
             e.put32(vd.offset + 16, 0xfffffff0u);
         },
         ".gnu.version_d in libc.so.6 is damaged: definition 1 lies outside the section"},
        {"a definition's name beyond the section",
         [](Elf32& e, const SectionAt&, const SectionAt&, const SectionAt&, uint32_t vd2, const SectionAt&) {
             e.put32(vd2 + 12, 0x7ffffff0u);
         },
         ".gnu.version_d in libc.so.6 is damaged: definition 1's name 0 lies outside the section"},
        {"a definition's name beyond the string table",
         [](Elf32& e, const SectionAt&, const SectionAt&, const SectionAt&, uint32_t vd2, const SectionAt& str) {
             // The word at +12 leads from the definition to its name entry, whose first word is an
             // offset into .dynstr. The table's size is the first offset beyond it.
             e.put32(vd2 + e.get32(vd2 + 12), str.size);
         },
         ".gnu.version_d in libc.so.6 is damaged: the name of definition 1 lies outside the string table"},
        {"a definition without a name",
         [](Elf32& e, const SectionAt&, const SectionAt&, const SectionAt&, uint32_t vd2, const SectionAt&) {
             e.put16(vd2 + 6, 0);
         },
         ".gnu.version_d in libc.so.6 is damaged: definition 1 has no name"},
        {"a definition of an unknown revision",
         [](Elf32& e, const SectionAt&, const SectionAt&, const SectionAt&, uint32_t vd2, const SectionAt&) {
             e.put16(vd2, 2);
         },
         ".gnu.version_d in libc.so.6 is damaged: definition 1 has revision 2"},
        {"two definitions of one index",
         [](Elf32& e, const SectionAt& vd, const SectionAt&, const SectionAt&, uint32_t vd2, const SectionAt&) {
             // The first definition of the library has index 1, hence the number in the message.
             e.put16(vd2 + 4, e.get16(vd.offset + 4));
         },
         ".gnu.version_d in libc.so.6 is damaged: version index 1 is given twice"},
        {"needed versions beyond the section",
         [](Elf32& e, const SectionAt&, const SectionAt& vr, const SectionAt&, uint32_t, const SectionAt&) {
             // A needed-version entry takes 16 bytes. This one starts inside the section with only
             // 8 bytes left, so its end has to be checked and not just its start.
             e.put32(vr.offset + 8, vr.size - 8);
         },
         ".gnu.version_r in libc.so.6 is damaged: file 0's version 0 lies outside the section"},
        {"a needed-version chain that ends early",
         [](Elf32& e, const SectionAt&, const SectionAt& vr, const SectionAt&, uint32_t, const SectionAt&) {
             e.put32(vr.offset + e.get32(vr.offset + 8) + 12, 0);
         },
         ".gnu.version_r in libc.so.6 is damaged: the chain of file 0's versions ends after 1 of " +
             std::to_string(probe.get16(vr.offset + 2))},
        {"a needed file beyond the section",
         [](Elf32& e, const SectionAt&, const SectionAt& vr, const SectionAt&, uint32_t, const SectionAt&) {
             // The count is raised along with the distance: a library that needs a single file
             // would otherwise be done after file 0, and the bad distance to the next would never
             // be followed.
             e.put32(vr.header + 28, e.get32(vr.header + 28) + 1);
             e.put32(vr.offset + 12, 0x1000);
         },
         ".gnu.version_r in libc.so.6 is damaged: file 1 lies outside the section"},
        {"a version table outside the file",
         [](Elf32& e, const SectionAt& vd, const SectionAt&, const SectionAt&, uint32_t, const SectionAt&) {
             // The table starts 4 bytes before the end of the file, so its start is inside but the
             // rest is not. This is refused with a different error, so the message is given in
             // full.
             e.put32(vd.header + 16, static_cast<uint32_t>(e.d.size()) - 4);
         },
         "Fatal error 51: /usr/i686-linux-gnu/lib/libc.so.6: ELF version definition table has illegal offset in "
         "libc.so.6"},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> bytes = pristine;
        Elf32 e{bytes, false};
        c.damage(e, vd, vr, vs, vd2, str);
        // Messages that begin with "Fatal" are complete. The others share the prefix of error 138
        // and list only what differs.
        std::string want = c.message.rfind("Fatal", 0) == 0
                               ? c.message
                               : "Fatal error 138: /usr/i686-linux-gnu/lib/libc.so.6: ELF symbol version section " +
                                     c.message;
        // The statement runs in a child process, because a fatal error ends the program. If the
        // reader accepts the damage, the child reaches exit(0), and the expected exit code 1 makes
        // the case fail.
        EXPECT_EXIT(
            {
                GlobalVars* gv = fresh_link(FMT_ELF32I386);
                read_shared_object(gv, FMT_ELF32I386, path, bytes);
                exit(0);
            },
            testing::ExitedWithCode(1), literally(want + ".\n"))
            << c.what;
    }
}

TEST(ElfSharedObject, SymbolWithAnUndefinedVersionIsRefusedWhenReferenced)
{
    const char* path = libcs[0].path;
    std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_FALSE(bytes.empty());
    Elf32 e{bytes, false};
    SectionAt vs = e.section(".gnu.version");
    // 0x7ff0 is 32752, the number in the message below. Bit 0x8000 stays clear, so printf still
    // counts as a default version and is entered in the global table.
    e.put16(vs.offset + 2 * e.dynsym("printf"), 0x7ff0);

    GlobalVars* gv = fresh_link(FMT_ELF32I386);
    CaptureStderr();
    ObjectUnit* obj = read_shared_object(gv, FMT_ELF32I386, path, bytes);
    report_obj_errors(obj);
    EXPECT_EQ(GetCapturedStderr(), "") << "nothing is said until printf is used";
    Symbol* s = findsymbol(gv, nullptr, "printf");
    ASSERT_NE(s, nullptr);
    // The symbol is usable for lookup but has no version name. The complaint comes only from
    // report_sym_errors, and as a plain error that returns, so no child process is needed here.
    EXPECT_EQ(s->version, nullptr);
    CaptureStderr();
    report_sym_errors(s);
    EXPECT_EQ(GetCapturedStderr(), "Error 139: /usr/i686-linux-gnu/lib/libc.so.6: Symbol printf in libc.so.6 has "
                                   "version index 32752, which the file does not define.\n");
}
