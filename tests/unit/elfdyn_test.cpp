// The dynamic tables of ELF output: the versions a program needs from its
// shared objects (.gnu.version and .gnu.version_r as GNU ld writes them)
// and the bucket count of .hash.
#include "engine_fixture.h"
#include "targets/elf.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// The tables are static state of their file: compile it inside a namespace
// of its own to reach them.
namespace dyn {
#include "targets/elf_dynamic.cpp"
}

namespace {

using namespace enginetest;

// An import `name` of the shared object `soname`, defined under `version`.
Symbol* import(GlobalVars* gv, const char* soname, const char* name, const char* version)
{
    static std::map<std::string, ObjectUnit*> libs;
    ObjectUnit*& lib = libs[soname];
    if (!lib)
        lib = make_module(gv, soname, ID_SHAREDOBJ);
    Symbol* s = newrec<Symbol>();
    s->name = name;
    s->type = SYM_RELOC;
    s->bind = SYMB_GLOBAL;
    s->info = SYMI_FUNC;
    s->relsect = abs_section(lib);
    s->version = version;
    return s;
}

TEST(ElfDynVersions, ImportsGetTheIndexOfTheirVersionPerSharedObjectInNeededOrder)
{
    GlobalVars* gv = fresh_link(FMT_ELF32I386);
    elf_endianess = 0;
    dyn::ds = {};
    dyn::ds.cls = &elf32_dyn;
    elf_initstrlist(&dyn::ds.strtab);
    dyn::ds.needed = {"libm.so.6", "libc.so.6"};

    Symbol* puts = import(gv, "libc.so.6", "puts", "GLIBC_2.0");
    Symbol* sin = import(gv, "libm.so.6", "sin", "GLIBC_2.0");
    Symbol* plain = import(gv, "libc.so.6", "plain", nullptr);
    Symbol* qsort = import(gv, "libc.so.6", "qsort", "GLIBC_2.1");
    Symbol* printf = import(gv, "libc.so.6", "printf", "GLIBC_2.0");
    for (Symbol* s : {puts, sin, plain, qsort, printf})
        dyn::add_dynsym(s, false);
    dyn::number_versions(gv);

    // libm first (DT_NEEDED order), then libc with its versions in the order
    // the symbols name them; indexes from 2 in that order
    ASSERT_NE(dyn::ds.verneed, nullptr);
    ASSERT_EQ(dyn::ds.verneed->size, 5u * 16);
    EXPECT_EQ(dyn::ds.nverneed, 2u);
    const uint8_t* v = dyn::ds.verneed->data;
    auto str = [&](uint32_t off) {
        const StrTabList& t = dyn::ds.strtab;
        return off < t.size ? std::string(t.bytes + off) : std::string("?");
    };
    struct Need {
        const char* file;
        uint16_t cnt;
        uint32_t next;
    };
    struct Aux {
        const char* name;
        uint16_t other;
        uint32_t next;
    };
    const Need libm{"libm.so.6", 1, 32}, libc{"libc.so.6", 2, 0};
    const Aux m0{"GLIBC_2.0", 2, 0}, c0{"GLIBC_2.0", 3, 16}, c1{"GLIBC_2.1", 4, 0};
    auto check_need = [&](const uint8_t* p, const Need& n) {
        EXPECT_EQ(read16le(p), 1) << n.file;
        EXPECT_EQ(read16le(p + 2), n.cnt) << n.file;
        EXPECT_EQ(str(read32le(p + 4)), n.file);
        EXPECT_EQ(read32le(p + 8), 16u) << n.file;
        EXPECT_EQ(read32le(p + 12), n.next) << n.file;
    };
    auto check_aux = [&](const uint8_t* p, const Aux& a) {
        EXPECT_EQ(read32le(p), elf_hash(a.name)) << a.name;
        EXPECT_EQ(read16le(p + 4), 0) << a.name;
        EXPECT_EQ(read16le(p + 6), a.other) << a.name;
        EXPECT_EQ(str(read32le(p + 8)), a.name);
        EXPECT_EQ(read32le(p + 12), a.next) << a.name;
    };
    check_need(v, libm);
    check_aux(v + 16, m0);
    check_need(v + 32, libc);
    check_aux(v + 48, c0);
    check_aux(v + 64, c1);

    // .gnu.version: 0 for the null symbol, 1 for the unversioned import
    ASSERT_NE(dyn::ds.versym, nullptr);
    ASSERT_EQ(dyn::ds.versym->size, 2u * 6);
    const uint16_t expected[] = {0, 3, 2, 1, 4, 3};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(read16le(dyn::ds.versym->data + 2 * i), expected[i]) << "dynamic symbol " << i;
}

TEST(ElfDynVersions, WithoutVersionsThereAreNoVersionTables)
{
    GlobalVars* gv = fresh_link(FMT_ELF32I386);
    dyn::ds = {};
    dyn::ds.cls = &elf32_dyn;
    elf_initstrlist(&dyn::ds.strtab);
    dyn::add_dynsym(import(gv, "libfoo.so", "foo", nullptr), false);
    dyn::number_versions(gv);
    EXPECT_EQ(dyn::ds.verneed, nullptr);
    EXPECT_EQ(dyn::ds.versym, nullptr);
}

TEST(ElfDynHash, BucketCountIsTheLargestOfTheTableNotAboveTheSymbolCount)
{
    const struct {
        uint32_t symbols, buckets;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {16, 3}, {17, 17}, {36, 17}, {37, 37}, {40000, 32771}};
    for (const auto& c : cases)
        EXPECT_EQ(elf_num_buckets(c.symbols), c.buckets) << c.symbols << " symbols";
}

} // namespace
