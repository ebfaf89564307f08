// The ELF common layer: identification, string and symbol tables, segment
// placement and section header layout, linker symbols.
#include "driver/fff.h"
#include "engine_fixture.h"
#include "targets/elf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

// A minimal ELF32 file header (+ padding) of the given properties.
std::vector<uint8_t> elf_header(uint8_t cls, uint8_t data, uint16_t type, uint16_t machine, uint32_t version = 1,
                                size_t size = 64)
{
    // The size must be at least 24, since the version field written below ends at byte 23. Fields
    // that are not set stay zero.
    std::vector<uint8_t> f(size, 0);
    f[0] = 0x7f, f[1] = 'E', f[2] = 'L', f[3] = 'F';
    f[4] = cls;
    f[5] = data;
    f[6] = 1;
    // Byte 5 of the identification gives the byte order, 2 being big-endian; the fields from
    // offset 16 on have to be stored in that order. The version parameter goes only into the
    // 32-bit field at offset 20, while byte 6 stays 1.
    bool be = data == 2;
    write16(be, &f[16], type);
    write16(be, &f[18], machine);
    write32(be, &f[20], version);
    return f;
}

// An ar archive holding the given members.
std::vector<uint8_t> archive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members)
{
    // Names are written as given, so callers add the trailing slash themselves. They must fit the
    // 16 columns, or the later header fields would shift and the size would no longer be where a
    // reader looks for it.
    std::vector<uint8_t> a = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
    for (auto& [name, data] : members) {
        char hdr[61];
        snprintf(hdr, sizeof hdr, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", data.size());
        a.insert(a.end(), hdr, hdr + 60);
        a.insert(a.end(), data.begin(), data.end());
        if (data.size() & 1)
            a.push_back('\n');
    }
    return a;
}

// The defaults ask for 32-bit, big-endian, 68k files, which is what the test tables vary one
// property at a time.
int identify(std::vector<uint8_t>& f, int cls = 1, int enc = 2, uint32_t machine = EM_68K)
{
    return elf_identify(fff[FMT_ELF32M68K], "x.o", f.data(), f.size(), cls, enc, machine, 1);
}

} // namespace

// Each rejected file differs from an accepted one in a single property where possible, so a
// failing row names the check that is broken. An archive is judged by the machine of its first
// ordinary member, not by the ar magic alone.
TEST(ElfIdentify, RecognisesFileTypesAndRejectsOtherFiles)
{
    fresh_link(FMT_ELF32M68K);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int expected;
    } cases[] = {
        {"a relocatable object", elf_header(1, 2, ET_REL, EM_68K), ID_OBJECT},
        {"an executable", elf_header(1, 2, ET_EXEC, EM_68K), ID_EXECUTABLE},
        {"a shared object", elf_header(1, 2, ET_DYN, EM_68K), ID_SHAREDOBJ},
        {"a 24-byte file with the ELF magic is too short for ELF32", elf_header(1, 2, ET_REL, EM_68K, 1, 24), 0},
        {"52 bytes are enough for ELF32", elf_header(1, 2, ET_REL, EM_68K, 1, 52), ID_OBJECT},
        {"51 bytes are not", elf_header(1, 2, ET_REL, EM_68K, 1, 51), 0},
        {"another class", elf_header(2, 2, ET_REL, EM_68K), 0},
        {"another byte order", elf_header(1, 1, ET_REL, EM_68K), 0},
        {"another machine", elf_header(1, 2, ET_REL, EM_PPC), 0},
        {"another version", elf_header(1, 2, ET_REL, EM_68K, 2), 0},
        {"not ELF at all", std::vector<uint8_t>(100, 'x'), 0},
        {"an archive of objects", archive({{"a.o/", elf_header(1, 2, ET_REL, EM_68K)}}), ID_LIBARCH},
        {"an archive whose first member has another machine",
         archive({{"a.o/", elf_header(1, 2, ET_REL, EM_386)}}), 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(identify(c.file), c.expected) << c.what;
}

TEST(ElfIdentify, EmptyArchiveIsSkippedWithWarning38)
{
    fresh_link(FMT_ELF32M68K);
    // Only a symbol table member: no ordinary member at all.
    auto a = archive({{"/", std::vector<uint8_t>(16, 0)}});
    // The result -1 sets an empty archive apart from 0, a file of another format. Stderr is
    // captured around the call because the warning is the other half of the expected behaviour.
    testing::internal::CaptureStderr();
    EXPECT_EQ(identify(a), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning 38: x.o: Empty archive ignored.\n");
}

TEST(ElfIdentifyDeathTest, WrongFilesInArchivesAndUnknownTypesAreFatal)
{
    struct Case {
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {archive({{"p/", elf_header(1, 2, ET_EXEC, EM_68K)}}),
         "Fatal error 40: x.o: elf32m68k doesn't support executables in library archives"},
        {archive({{"s.so/", elf_header(1, 2, ET_DYN, EM_68K)}}),
         "Fatal error 39: x.o: elf32m68k doesn't support shared objects in library archives"},
        {elf_header(1, 2, 7, EM_68K), "Fatal error 41: x.o \\(elf32m68k\\): Illegal format / file corrupted"},
    };
    // The link state is set up anew for each row, and the fatal exit happens in a child process.
    // The messages are regular expressions, which is why their literal parentheses are escaped.
    for (auto& c : cases) {
        fresh_link(FMT_ELF32M68K);
        EXPECT_EXIT(identify(c.file), testing::ExitedWithCode(1), c.message);
    }
}

TEST(ElfIdentifyDeathTest, ArchiveMemberOfAnotherMachineIsFatal)
{
    fresh_link(FMT_ELF32M68K);
    auto m = elf_header(1, 2, ET_REL, EM_386);
    // The arguments at the end are a count and that many accepted machine numbers: here one, which
    // the 386 member does not match.
    EXPECT_EXIT(elf_check_ar_type(fff[FMT_ELF32M68K], "lib.a", m.data(), m.size(), 1, 2, 1, 1, int(EM_68K)),
                testing::ExitedWithCode(1), "Fatal error 41: lib.a \\(elf32m68k\\)");
    // EM_PPC is 20, the last of the three numbers passed below, so the whole list has to be
    // searched. The call has no expectation around it: the check passes by returning, as a
    // mismatch would end the process.
    auto ok = elf_header(1, 2, ET_REL, EM_PPC);
    // Any of several machine numbers is accepted.
    elf_check_ar_type(fff[FMT_ELF32M68K], "lib.a", ok.data(), ok.size(), 1, 2, 1, 3, 0x9025, 17, 20);
}

TEST(ElfStringTable, StoresEachStringOnceBehindTheEmptyString)
{
    // A zeroed list is a valid empty table. Offset 0 is the empty string, "abc" takes bytes 1 to 4
    // with its terminator and "x" bytes 5 and 6, giving a size of 7.
    StrTabList t = {};
    EXPECT_EQ(elf_addstrlist(&t, "abc"), 1u);
    EXPECT_EQ(elf_addstrlist(&t, "x"), 5u);
    EXPECT_EQ(elf_addstrlist(&t, "abc"), 1u);
    EXPECT_EQ(elf_addstrlist(&t, ""), 0u);
    EXPECT_EQ(t.size, 7u);
    // One byte more than the table, filled with 0xee, shows whether elf_putstrtab writes behind
    // the end.
    uint8_t out[8];
    memset(out, 0xee, sizeof out);
    elf_putstrtab(out, &t);
    EXPECT_EQ(memcmp(out, "\0abc\0x\0", 7), 0);
    EXPECT_EQ(out[7], 0xee);
}

TEST(ElfStringTable, LargeTableKeepsFirstInsertionOrder)
{
    // Past the first buffer and many table growths: the bytes are the
    // distinct strings in the order they were first added, and a repeated
    // string (also a suffix of another) gets its first offset back.
    StrTabList t = {};
    // 7919 shares no factor with 5000, so the products modulo 5000 visit each number once: 0,
    // 2919, 838 and so on. That gives 5000 distinct names in a scattered order, so insertion order
    // cannot be mistaken for sorted order.
    std::vector<std::string> names;
    for (int i = 0; i < 5000; i++)
        names.push_back("f" + std::to_string(i * 7919 % 5000) + "_x");
    std::string expect(1, '\0');
    std::vector<uint32_t> offsets;
    // The expected image is built alongside the table; its length before a name is appended is the
    // offset that name must get.
    for (const std::string& n : names) {
        offsets.push_back(elf_addstrlist(&t, n.c_str()));
        EXPECT_EQ(offsets.back(), expect.size()) << n;
        expect += n + '\0';
    }
    // Adding known names again must return the old offsets without growing the table; the size
    // comparison further down would show any duplicate.
    for (size_t i = 0; i < names.size(); i += 97)
        EXPECT_EQ(elf_addstrlist(&t, names[i].c_str()), offsets[i]) << names[i];
    uint32_t tail = elf_addstrlist(&t, "_x");
    EXPECT_EQ(tail, expect.size()) << "no sharing of tails";
    expect += std::string("_x") + '\0';
    ASSERT_EQ(t.size, expect.size());
    // The buffer takes its size from the table before elf_putstrtab is called, because writing
    // also resets the list.
    std::vector<uint8_t> out(t.size);
    elf_putstrtab(out.data(), &t);
    EXPECT_EQ(memcmp(out.data(), expect.data(), expect.size()), 0);
    EXPECT_EQ(t.bytes, nullptr) << "written tables start afresh";
}

TEST(ElfSymbolTable, ExternalReferencesReuseCommonAndUndefinedEntries)
{
    fresh_link(FMT_ELF32M68K);
    StrTabList strs = {};
    SymTabList l{};
    elf_initsymlist(&l, &strs, ELF32_SYM_SIZE, elf32_initsym);
    EXPECT_EQ(l.count, 1u) << "the null symbol";
    EXPECT_EQ(elf_addsym(&l, nullptr, 0, 0, STB_LOCAL, 0, 0), 0u);
    EXPECT_EQ(l.count, 1u) << "a null name adds nothing";
    // For a common symbol the value field holds the alignment, here 4, and the size field the 64
    // bytes to reserve. It becomes entry 1, behind the null symbol.
    uint32_t com = elf_addsym(&l, "buf", 4, 64, STB_GLOBAL, STT_OBJECT, SHN_COMMON);
    EXPECT_EQ(elf_extsymidx(&l, "buf"), com);
    EXPECT_EQ(l.count, 2u);
    uint32_t und = elf_extsymidx(&l, "printf");
    EXPECT_EQ(und, 2u);
    EXPECT_EQ(elf_extsymidx(&l, "printf"), und);
    EXPECT_EQ(l.count, 3u);
    // A defined entry of the same name does not serve references.
    elf_addsym(&l, "f", 0, 0, STB_GLOBAL, STT_FUNC, 1);
    // The definition took index 3, so the reference gets a new undefined entry, 4, instead of
    // being bound to it.
    EXPECT_EQ(elf_extsymidx(&l, "f"), 4u);
    // Encoded entry of the common symbol: name offset, value, size, info, shndx.
    ASSERT_EQ(elf_findsym(&l, "buf"), com);
    // The entry is read as raw bytes in the ELF32 layout: value at 4, size at 8, info at 12 with
    // the binding in the upper four bits, section index at 14. The byte order follows
    // elf_endianess, the same global the writer uses.
    const uint8_t* e = elf_symentry(&l, com);
    bool be = elf_endianess == 1;
    EXPECT_EQ(read32(be, e + 4), 4u);
    EXPECT_EQ(read32(be, e + 8), 64u);
    EXPECT_EQ(e[12], (STB_GLOBAL << 4) | STT_OBJECT);
    EXPECT_EQ(read16(be, e + 14), SHN_COMMON);
}

namespace {

// Makes an output section as the layout would leave it: address, size and contents set. ST_BSS
// gets the uninitialized flag and no file size, which is what the segment tests look at.
LinkedSection* outsec(GlobalVars* gv, const char* name, uint8_t type, uint32_t base, uint32_t size,
                      uint8_t prot = SP_READ | SP_WRITE)
{
    uint8_t flags = SF_ALLOC | (type == ST_BSS ? SF_UNINITIALIZED : 0);
    LinkedSection* ls = create_lnksect(gv, name, type, flags, prot, 2);
    ls->base = ls->copybase = base;
    ls->size = size;
    ls->filesize = type == ST_BSS ? 0 : size;
    // Contents are allocated for ST_BSS as well, and at least one byte for an empty section.
    ls->data = static_cast<uint8_t*>(alloczero(size ? size : 1));
    return ls;
}

// Appends a segment whose file and memory ends are equal; elf_segmentcheck then works out the real
// file end from the sections. The alignment is an exponent, 16 meaning 64 KB. No access flags are
// set here, as they come from the sections.
Phdr* load_segment(GlobalVars* gv, int64_t lma, int64_t end, uint8_t alignment)
{
    Phdr* p = newrec<Phdr>();
    p->type = PT_LOAD;
    p->flags = PHDR_USED;
    p->start = p->lma = lma;
    p->file_end = p->mem_end = end;
    p->alignment = alignment;
    p->name = "seg";
    // Walking the link fields rather than the records lets an empty list take the same path, and
    // keeps the segments in the order of the calls.
    Phdr** tail = &gv->phdrlist;
    while (*tail)
        tail = &(*tail)->next;
    *tail = p;
    return p;
}

} // namespace

TEST(ElfSegments, FileOffsetIsCongruentToTheLoadAddress)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    // Headers: 52 + 2 * 32 = 0x74 bytes; the first segment fills the file up
    // to 0x1234.
    load_segment(gv, 0x74, 0x1234, 0);
    // The file is filled up to 0x1234, and the next offset that equals 0x10000094 modulo 0x10000
    // is 0x10094. The gap is therefore 0x10094 - 0x1234 = 0xee60. Without this congruence a loader
    // could not map the segment page by page.
    Phdr* second = load_segment(gv, 0x10000094, 0x10000098, 16);
    outsec(gv, ".text", ST_CODE, 0x74, 0x1234 - 0x74, SP_READ | SP_EXEC);
    outsec(gv, ".data", ST_DATA, 0x10000094, 4);
    elf_initoutput(gv, 0x74, 1);
    EXPECT_EQ(elf_segmentcheck(gv, ELF32_EHDR_SIZE), 2);
    EXPECT_EQ(second->offset_gap, 0xee60u);
    EXPECT_EQ(second->offset, 0x10094u);
    EXPECT_EQ(second->offset % 0x10000, 0x10000094u % 0x10000);
    // The flags field also carries internal marks such as PHDR_USED, so only the low four bits are
    // compared.
    EXPECT_EQ(gv->phdrlist->flags & 0xf, PF_R | PF_X);
    EXPECT_EQ(second->flags & 0xf, PF_R | PF_W);
}

TEST(ElfSegments, UninitializedSectionBetweenInitializedOnesBecomesData)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    // The sections lie back to back: .data to 0x1010, .bss to 0x1030, .sdata to 0x1034, then
    // .sbss. As file contents follow .bss, its 0x20 zero bytes have to be stored in the file, or
    // .sdata would be loaded at the wrong address.
    load_segment(gv, 0x1000, 0x2000, 12);
    LinkedSection* data = outsec(gv, ".data", ST_DATA, 0x1000, 0x10);
    LinkedSection* bss = outsec(gv, ".bss", ST_BSS, 0x1010, 0x20);
    LinkedSection* sdata = outsec(gv, ".sdata", ST_DATA, 0x1030, 4);
    LinkedSection* tail = outsec(gv, ".sbss", ST_BSS, 0x1034, 8);
    elf_initoutput(gv, 0x54, 1);
    testing::internal::CaptureStderr();
    elf_segmentcheck(gv, ELF32_EHDR_SIZE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning 82: Intermediate uninitialized sections in ELF segment <seg> (first=<.bss>, last=<.bss>) will "
              "be turned into initialized.\n");
    EXPECT_EQ(bss->type, ST_DATA);
    EXPECT_FALSE(bss->flags & SF_UNINITIALIZED);
    EXPECT_EQ(bss->filesize, 0x20u);
    EXPECT_EQ(data->gapsize, 0u);
    // The uninitialized section at the end takes no file space.
    EXPECT_EQ(tail->type, ST_BSS);
    // The segment was made with a file end of 0x2000; the check pulls it back to the end of
    // .sdata, the last section with contents.
    EXPECT_EQ(gv->phdrlist->file_end, 0x1034);
    (void)sdata;
}

TEST(ElfSegments, GapBetweenSectionsIsRecorded)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    load_segment(gv, 0x1000, 0x2000, 12);
    LinkedSection* a = outsec(gv, ".a", ST_DATA, 0x1000, 0x10);
    outsec(gv, ".b", ST_DATA, 0x1018, 0x10);
    elf_initoutput(gv, 0x54, 1);
    elf_segmentcheck(gv, ELF32_EHDR_SIZE);
    // The first section ends at 0x1010 and the next starts at 0x1018. The 8 bytes between are
    // noted on the section in front of them, and they count towards the file end.
    EXPECT_EQ(a->gapsize, 8u);
    EXPECT_EQ(gv->phdrlist->file_end, 0x1028);
}

TEST(ElfSegmentsDeathTest, OverlappingSectionsInASegmentAreReported)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    // The first section reaches to 0x1010 but the second starts at 0x1008, so 8 bytes would belong
    // to both.
    load_segment(gv, 0x1000, 0x2000, 12);
    outsec(gv, ".a", ST_DATA, 0x1000, 0x10);
    outsec(gv, ".b", ST_DATA, 0x1008, 0x10);
    elf_initoutput(gv, 0x54, 1);
    EXPECT_EXIT(elf_segmentcheck(gv, ELF32_EHDR_SIZE), testing::ExitedWithCode(1),
                "Fatal error 98: Target elf32m68k: Section .a is overlapping .b");
}

TEST(ElfSectionHeaders, ObjectLayoutNumbersSectionsAndSkipsBssInTheFile)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    gv->dest_object = 1;
    LinkedSection* text = outsec(gv, ".text", ST_CODE, 0, 0x10, SP_READ | SP_EXEC);
    LinkedSection* data = outsec(gv, ".data", ST_DATA, 0, 0x8);
    LinkedSection* bss = outsec(gv, ".bss", ST_BSS, 0, 0x40);
    // Created directly, because outsec marks its sections as allocated and this one must not be.
    LinkedSection* comment = create_lnksect(gv, ".comment", ST_DATA, 0, SP_READ, 0);
    comment->size = comment->filesize = 5;
    elf_initoutput(gv, ELF32_EHDR_SIZE, 1);
    elf_initsymtabs(ELF32_SYM_SIZE, elf32_initsym);
    elfshdridx = 1; // the class writer's null header
    struct Seen {
        std::string name;
        bool nobits;
        uint32_t flags, offset;
    };
    // Static, since a lambda that captures nothing can still use it, and only such a lambda
    // converts to a plain function pointer. It is cleared because it would otherwise keep its rows
    // when the test is run more than once in a process.
    static std::vector<Seen> seen;
    seen.clear();
    // The callback plays the part of the class writer: it has to advance elfshdridx itself, as the
    // section numbers are taken from that counter. It sees elfoffset while it still points at the
    // start of the section's contents.
    elf_makeshdrs(gv, [](LinkedSection* ls, bool nobits, uint32_t flags) {
        seen.push_back({ls->name, nobits, flags, elfoffset});
        elfshdridx++;
    });
    EXPECT_EQ(text->index, 1);
    EXPECT_EQ(data->index, 2);
    EXPECT_EQ(bss->index, 3);
    EXPECT_EQ(comment->index, 4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].flags, SHF_ALLOC | SHF_EXECINSTR);
    EXPECT_EQ(seen[1].flags, SHF_ALLOC | SHF_WRITE);
    EXPECT_TRUE(seen[2].nobits);
    EXPECT_EQ(seen[3].flags, 0u) << ".comment is not allocated";
    // Contents back to back from the end of the file header; .bss takes none.
    EXPECT_EQ(seen[0].offset, 52u);
    // .text adds 0x10 bytes and .data 8, so .comment starts at 0x18 behind the file header even
    // though .bss, with 0x40 bytes of memory, comes before it.
    EXPECT_EQ(seen[1].offset, 52u + 0x10);
    EXPECT_EQ(seen[3].offset, 52u + 0x18);
    EXPECT_EQ(elfoffset, 52u + 0x18 + 5);
    // One section symbol per header, at secsyms + header index.
    EXPECT_EQ(secsyms + 4, elfsymlist.count - 1);
}

// A linker symbol is made in two steps. elf_lnksym creates it when a reference asks for a known
// name, marking it SYMF_LNKSYM; elf_setlnksym later ties it to a section, turns it into a
// relocatable symbol and removes the mark. The small data bases start out at 0x8000, so that
// signed 16-bit offsets cover 64 KB from the start of the section.
TEST(ElfLinkerSymbols, SpecialNamesArePlacedInTheirOutputSections)
{
    struct Case {
        const char* name;
        const char* secname;
        uint8_t sectype;
        int64_t value_before;
        uint8_t type_after;
    } cases[] = {
        {"_SDA_BASE_", ".sdata", ST_DATA, 0x8000, SYM_RELOC},
        {"_SDA2_BASE_", ".sbss2", ST_BSS, 0x8000, SYM_RELOC},
        {"__CTOR_LIST__", ".ctors", ST_DATA, 0, SYM_RELOC},
        {"_GLOBAL_OFFSET_TABLE_", ".got", ST_DATA, 0, SYM_RELOC},
    };
    for (auto& c : cases) {
        GlobalVars* gv = fresh_link(FMT_ELF32M68K);
        ObjectUnit* obj = make_module(gv, "a.o");
        Section* s = data_section(obj, c.secname, 16);
        LinkedSection* ls = create_lnksect(gv, c.secname, c.sectype, SF_ALLOC, SP_READ, 2);
        // The input section is put into the output section's list and pointed back at it, because
        // elf_setlnksym finds the output section by name and attaches the symbol to an input
        // section inside it.
        addtail(&ls->sections, &s->n);
        s->lnksec = ls;
        Reloc* x = xref(gv, s, c.name);
        Symbol* sym = elf_lnksym(gv, s, x);
        ASSERT_NE(sym, nullptr) << c.name;
        EXPECT_TRUE(sym->flags & SYMF_LNKSYM);
        EXPECT_EQ(sym->value, c.value_before) << c.name;
        elf_setlnksym(gv, sym);
        EXPECT_EQ(sym->relsect, s) << c.name;
        EXPECT_EQ(sym->type, c.type_after) << c.name;
        EXPECT_FALSE(sym->flags & SYMF_LNKSYM) << c.name;
    }
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    ObjectUnit* obj = make_module(gv, "a.o");
    Section* s = data_section(obj);
    EXPECT_EQ(elf_lnksym(gv, s, xref(gv, s, "other")), nullptr);
    gv->dest_object = 1;
    EXPECT_EQ(elf_lnksym(gv, s, xref(gv, s, "_SDA_BASE_")), nullptr) << "-r makes no linker symbols";
    gv->dest_object = 0;
    // Without a .ctors section the symbol stays as it is (absolute 0).
    Symbol* ctor = elf_lnksym(gv, s, xref(gv, s, "__CTOR_LIST__"));
    elf_setlnksym(gv, ctor);
    EXPECT_EQ(ctor->type, SYM_ABS);
    EXPECT_EQ(ctor->relsect, nullptr);
    // The default name has two leading underscores. A reference to the spelling with one switches
    // the link to that name, so the order of these checks matters.
    EXPECT_EQ(gv->got_base_name, std::string("__GLOBAL_OFFSET_TABLE_"));
    elf_lnksym(gv, s, xref(gv, s, "_GLOBAL_OFFSET_TABLE_"));
    EXPECT_EQ(gv->got_base_name, std::string("_GLOBAL_OFFSET_TABLE_"));
}

TEST(ElfJoining, SmallDataRuleJoinsSbssIntoSdataOfTheSameKind)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    ObjectUnit* obj = make_module(gv, "a.o");
    // The rule works in both directions, but the two names must agree on the 2 at the end, and
    // plain .data takes no small data.
    struct Case {
        const char* out;
        const char* in;
        int expected;
    } cases[] = {
        {".sdata", ".sbss", 1}, {".sdata2", ".sbss2", 1}, {".sdata", ".sbss2", 0},
        {".sbss", ".sdata", 1}, {".sbss2", ".sdata2", 1}, {".data", ".sbss", 0},
    };
    for (auto& c : cases) {
        LinkedSection* ls = create_lnksect(gv, c.out, ST_DATA, SF_ALLOC, SP_READ, 2);
        Section* s = data_section(obj, c.in);
        EXPECT_EQ(elf_sdata_targetlink(gv, ls, s), c.expected) << c.out << " <- " << c.in;
        // The same pair is asked again with only this flag changed, so the flag alone accounts for
        // the refusal; it is reset for the next row.
        gv->use_ldscript = 1;
        EXPECT_EQ(elf_sdata_targetlink(gv, ls, s), 0) << "not with a linker script";
        gv->use_ldscript = 0;
    }
}

TEST(ElfRelocations, ReferencesUseDefinedOrUndefinedEntriesByName)
{
    GlobalVars* gv = fresh_link(FMT_ELF32M68K);
    gv->reloctab_format = RTAB_ADDEND;
    LinkedSection* text = outsec(gv, ".text", ST_CODE, 0, 0x20, SP_READ | SP_EXEC);
    elf_initoutput(gv, ELF32_EHDR_SIZE, 1);
    elf_initsymtabs(ELF32_SYM_SIZE, elf32_initsym);
    // The local symbol is added first under the same name, so a lookup that takes the first match
    // would pick the wrong entry.
    uint32_t local = elf_addsym(&elfsymlist, "handler", 0, 0, STB_LOCAL, STT_FUNC, 1);
    uint32_t weakdef = elf_addsym(&elfsymlist, "handler", 8, 0, STB_WEAK, STT_FUNC, 1);
    RelocList* rl = elf_newreloclist(ELF32_RELA_SIZE, ELF32_RELA_SIZE, elf32_initreloc);
    // Every relocation gets type 1. The type fills the low byte of the info word and is shifted
    // away when the symbol index is read.
    auto conv = [](GlobalVars*, Reloc*) -> uint32_t { return 1; };
    // The rows depend on their order: the three for "hook" share one entry, whose binding goes
    // from weak to global at the first strong reference and must not fall back at the later weak
    // one.
    struct Case {
        const char* name;
        uint8_t flags;
        uint32_t expected_index; // 0: a new undefined entry
        uint8_t expected_bind;
    } cases[] = {
        {"handler", 0, weakdef, STB_WEAK},      // the file's own weak definition, not the local
        {"hook", RELF_WEAK, 0, STB_WEAK},       // only weak references so far
        {"hook", 0, 0, STB_GLOBAL},             // now a strong one: required
        {"hook", RELF_WEAK, 0, STB_GLOBAL},
    };
    // Remembers the index from the first "hook" row, which the later rows have to return again.
    uint32_t hook = 0;
    for (auto& c : cases) {
        Reloc* r = newreloc(gv, nullptr, c.name, nullptr, 0, 4, R_ABS, 0);
        r->flags = c.flags;
        addreloc(nullptr, r, 0, 32, -1);
        ASSERT_EQ(elf_addrela(gv, text, r, true, rl, conv), ELF32_RELA_SIZE);
        uint8_t* e = reinterpret_cast<RelocNode*>(rl->entries.last())->entry;
        // The info word is at offset 4 of the entry, with the symbol index in its upper 24 bits.
        uint32_t idx = read32(true, e + 4) >> 8;
        if (c.expected_index) {
            EXPECT_EQ(idx, c.expected_index) << c.name;
        } else {
            if (!hook)
                hook = idx;
            EXPECT_EQ(idx, hook) << "one undefined entry for all references to " << c.name;
        }
        ASSERT_LT(idx, elfsymlist.count);
        EXPECT_EQ(elf_symentry(&elfsymlist, idx)[12] >> 4, c.expected_bind) << c.name << " flags " << int(c.flags);
    }
    EXPECT_NE(local, weakdef);
}

// Stub groups: runs of members that end within the span of the shortest
// reach from the first one's start, plus the members that end within the
// span behind the run's last, share one stub section placed behind that
// last member.
TEST(ElfStubGroups, MembersWithinTheReachShareTheStubSectionBehindTheLastOfTheRun)
{
    GlobalVars* gv = fresh_link(FMT_ELF32ARMLE);
    // The state lives on the stack while gv only points to it, so the pointer is cleared at the
    // end of the test.
    TargetState state{};
    gv->target_state = &state;
    ObjectUnit* obj = make_module(gv, "a.o");
    LinkedSection* text = outsec(gv, ".text", ST_CODE, 0x10000, 0, SP_READ | SP_EXEC);
    constexpr int64_t reach = 0x1000; // span 0xfe0
    ASSERT_EQ(ElfStubGroups::span(reach), 0xfe0);
    struct Member {
        const char* name;
        uint32_t size;
        bool calls;
    } members[] = {
        {".text.a", 0x800, true},  // the run: from 0x10000 to 0x10fe0, just the span
        {".text.b", 0x7e0, true},
        {".text.c", 0x10, true},   // behind the run, within the span behind it
        {".text.d", 0xfd0, false}, // also, ending 0xfe0 behind the run
        {".text.e", 0x10, true},   // 0xff0 behind: the next group
    };
    std::vector<Section*> secs;
    std::vector<std::pair<Section*, int64_t>> callers;
    uint32_t at = text->base;
    // Does the layout's work by hand: each section leaves the list code_section put it on, joins
    // .text and gets the next address. The grouping relies on these addresses and on lnksec.
    for (const Member& m : members) {
        Section* s = code_section(obj, m.name, m.size);
        remnode(&s->n);
        addtail(&text->sections, &s->n);
        s->lnksec = text;
        s->va = at;
        s->offset = at - text->base;
        at += m.size;
        secs.push_back(s);
        if (m.calls)
            callers.emplace_back(s, reach);
    }
    // Never given an output section or an address, though it is listed among the callers.
    Section* unplaced = code_section(obj, ".text.f", 4);
    callers.emplace_back(unplaced, reach);

    ElfStubGroups groups;
    groups.split(gv, callers);
    ASSERT_TRUE(groups.split_done());
    // Asking for a group's section again returns the same one, which is how members are shown to
    // share it.
    Section* first = groups.section(gv, secs[0], 2);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, ".text");
    EXPECT_EQ(groups.section(gv, secs[1], 2), first);
    EXPECT_EQ(groups.section(gv, secs[2], 2), first);
    Section* second = groups.section(gv, secs[4], 2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(groups.section(gv, secs[3], 2), nullptr) << "a member without calls has no group";
    EXPECT_EQ(groups.section(gv, unplaced, 2), nullptr) << "a section the layout did not place has no group";
    // The key is the last member of the run, not of the group: .text.b, although .text.c belongs
    // to the group as well. Stubs placed there are within reach from both sides. The second group
    // consists of .text.e alone, so that member is its key.
    ASSERT_EQ(state.behind.size(), 2u);
    ASSERT_EQ(state.behind.count(secs[1]), 1u);
    EXPECT_EQ(state.behind[secs[1]], std::vector<Section*>{first});
    ASSERT_EQ(state.behind.count(secs[4]), 1u);
    EXPECT_EQ(state.behind[secs[4]], std::vector<Section*>{second});
    EXPECT_TRUE(first->obj->flags & OUF_BEHIND);

    // stubs are added behind each other, the contents kept as they grow
    EXPECT_EQ(groups.reserve(first, 48), 0u);
    first->data[0] = 0xaa;
    EXPECT_EQ(groups.reserve(first, 40), 48u);
    EXPECT_EQ(first->size, 88u);
    EXPECT_EQ(first->data[0], 0xaa);
    EXPECT_EQ(groups.reserve(second, 8), 0u);

    // with a call of half the reach among them, the run ends sooner
    ElfStubGroups shorter;
    // (span 0x7f0: .text.a alone, .text.b and .text.c just within the span
    // behind it, .text.e in the next group)
    callers[1].second = reach / 2;
    // The shortest reach in the list sets the span. At 0x800 bytes .text.a exceeds 0x7f0 by itself
    // but still forms a run, being its first member. From its end at 0x10800, .text.b ends 0x7e0
    // behind and .text.c exactly 0x7f0 behind, so both can still call back to stubs placed there.
    shorter.split(gv, callers);
    Section* a = shorter.section(gv, secs[0], 2);
    EXPECT_EQ(shorter.section(gv, secs[1], 2), a);
    EXPECT_EQ(shorter.section(gv, secs[2], 2), a);
    EXPECT_NE(shorter.section(gv, secs[4], 2), a);
    // The stub section now goes behind .text.a, a key that the first grouping did not use in the
    // shared state.
    EXPECT_EQ(state.behind[secs[0]], std::vector<Section*>{a});
    gv->target_state = nullptr;
}
