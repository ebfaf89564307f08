// The raw image, hex and segment writers on output sections built by hand:
// exact bytes and records, gaps and file splitting, headers, file names made
// from section and segment names, relocatable segments.
#include "base/model.h"
#include "engine/linker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Links small sets of hand-built sections through the output format writers and compares the
// resulting files and error texts with expected ones. The fixture clears the global link state in
// gvars, a test then adds sections and, where needed, relocations and segments, and run() has the
// chosen format write them into a scratch directory. What lands there is read back and checked
// byte by byte or record by record. All of this passes through gvars and the current directory, so
// a table test must call reset() before it builds each row, and pointers to sections built before
// a reset() belong to a link that is gone.
extern TargetFormat default_rawbin1, default_rawbin2, default_amsdos, default_cbmprg, default_srec19,
    default_srec28, default_srec37, default_ihex, default_oilhex, default_rawseg;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Counts up from `start` and wraps after 0xff, so a byte's value tells its place in the section
// and a shifted or dropped byte shows up in a comparison. pattern(4, 0xb0) gives b0 b1 b2 b3.
Bytes pattern(size_t n, uint8_t start)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(start + i);
    return b;
}
Bytes zeros(size_t n) { return Bytes(n, 0); }
Bytes abc3() { return Bytes{1, 2, 3}; }
// Joins the parts in the order given, which lets an expected file be spelled as contents, gap and
// contents.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes r;
    for (const Bytes& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// One output section of a table row.
struct Sec {
    const char* name;
    // Serves as load address and run address alike, since add() stores it in both copybase and
    // base.
    uint32_t copybase;
    Bytes data;        // the initialized part
    // Counts towards the section's size but not its file size. With no initialized data in front
    // of it, add() makes the whole section ST_BSS.
    uint32_t bss = 0;  // uninitialized bytes behind it
    uint8_t flags = SF_ALLOC;
    uint16_t ld_flags = 0;
    uint8_t alignment = 0; // log2
};

// The link state names the format by its index in the null-terminated table fff, not by pointer,
// so the index is found by comparing addresses. A format that is not in the table gives -1.
int format_index(TargetFormat* tf)
{
    for (int i = 0; fff[i]; i++)
        if (fff[i] == tf)
            return i;
    return -1;
}

// Each run gets fresh link state and an empty directory of its own, which is
// also the current directory (-osec without a base name writes there).
class RawWriter : public testing::Test {
protected:
    // `work` is the output directory and lies alone inside `root`, so a file written one level too
    // high shows up as a second entry of `root`.
    fs::path root, work, oldcwd;

    void SetUp() override
    {
        // Must be saved before reset(), which changes into the work directory.
        oldcwd = fs::current_path();
        const testing::TestInfo* ti = testing::UnitTest::GetInstance()->current_test_info();
        // The test name and the process id keep tests that run at the same time out of each
        // other's directories.
        root = fs::temp_directory_path() / ("quarn_raw_" + std::string(ti->name()) + "_" + std::to_string(getpid()));
        reset();
    }
    void TearDown() override
    {
        // Step out first: the current directory lies inside the tree that is about to be removed.
        fs::current_path(oldcwd);
        fs::remove_all(root);
    }

    // Brings directory and link state back to the start. SetUp() calls it once and table tests
    // call it again for each row, so it has to cope with a tree left by the row before.
    void reset()
    {
        // From the second call on the process still stands in the old work directory, so it leaves
        // before the tree is deleted.
        fs::current_path(oldcwd);
        fs::remove_all(root);
        work = root / "work";
        fs::create_directories(work);
        fs::current_path(work);
        // Turns off whatever an earlier row switched on, such as output_sections, keep_relocs or
        // entry_name, and empties the segment list. It has to come before the lines below, which
        // fill in what must not be zero.
        memset(&gvars, 0, sizeof gvars);
        initlist(&gvars.lnksecs);
        gvars.symbols = reinterpret_cast<Symbol**>(alloc_hashtable(SYMHTABSIZE));
        // Far above the number of errors a test provokes, so the limit plays no part in the
        // results.
        gvars.max_errors = 999999;
        // 1 stands for big-endian and 0 for little-endian. Tests that don't set it expect
        // big-endian words in the image.
        gvars.endianness = 1;
        gvars.dest_name = "out";
    }

    // Appends a section to the link. The order of calls is the list order, which need not be the
    // order of load addresses. The returned pointer is what abs_reloc() needs as source or target.
    LinkedSection* add(const Sec& s)
    {
        // Only a section without any initialized bytes becomes ST_BSS. One with data and a tail
        // stays ST_DATA, and its tail shows only in the two sizes below.
        LinkedSection* ls = create_lnksect(&gvars, s.name, s.bss && s.data.empty() ? ST_BSS : ST_DATA, s.flags, 3, 0);
        ls->ld_flags = s.ld_flags;
        ls->alignment = s.alignment;
        ls->copybase = ls->base = s.copybase;
        // The file size covers the initialized part alone. A row with 4 data bytes and a bss of 8
        // gets a file size of 4 and a size of 12.
        ls->filesize = static_cast<uint32_t>(s.data.size());
        ls->size = ls->filesize + s.bss;
        // The buffer spans the full size and starts out zeroed, so the uninitialized tail reads as
        // zeros once the data is copied to its front.
        ls->data = static_cast<uint8_t*>(alloczero(ls->size));
        if (!s.data.empty())
            memcpy(ls->data, s.data.data(), s.data.size());
        return ls;
    }

    // Runs the format's writer the way the output driver does: with the
    // opened output file, or with no stream under -osec. Returns stderr.
    static void run(TargetFormat* tf)
    {
        // Stored before the writer runs, so that the link state and the writer called below agree
        // on the format.
        gvars.dest_format = static_cast<uint8_t>(format_index(tf));
        // Under -osec there is no single output file, so the writer gets a null stream and makes
        // its files itself.
        FILE* f = gvars.output_sections ? nullptr : create_output(gvars.dest_name);
        tf->writeexec(&gvars, f);
        if (f && !finish_output(f))
            ADD_FAILURE() << "write error";
        // Comes after the output is finished, so the checks in the tests see the directory as a
        // completed link leaves it, with the files of a failed one removed.
        linker_finish(&gvars);
    }
    // For links that return, with or without errors. A fatal error ends the process, so tests of
    // those call run() within EXPECT_EXIT, which reads the child's stderr itself and would get
    // nothing if it were captured here.
    static std::string write(TargetFormat* tf)
    {
        testing::internal::CaptureStderr();
        run(tf);
        return testing::internal::GetCapturedStderr();
    }

    static Bytes read_file(const fs::path& p)
    {
        // Binary mode keeps the bytes unchanged. A file that does not exist reads as empty, so a
        // test that must tell the two apart checks the size or the directory as well.
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string read_text(const fs::path& p)
    {
        Bytes b = read_file(p);
        return std::string(b.begin(), b.end());
    }
    // Every file in the work directory with its contents.
    std::map<std::string, Bytes> files() const
    {
        // Keyed by name, so the order in which the directory is read does not matter, and
        // comparing the whole map also catches a file nobody expected.
        std::map<std::string, Bytes> m;
        for (const auto& e : fs::directory_iterator(work))
            m[e.path().filename().string()] = read_file(e.path());
        return m;
    }
};

// Makes the field at `offset` in `from` refer to `to` plus `addend` and hangs the relocation on
// `from`. The caller may still change the record before the link is written, as the test of
// unsupported types does with rtype.
Reloc* abs_reloc(LinkedSection* from, uint32_t offset, LinkedSection* to, int64_t addend, uint16_t bits)
{
    Reloc* r = newrec<Reloc>();
    r->relocsect.lnk = to;
    r->offset = offset;
    r->addend = addend;
    r->rtype = R_ABS;
    // One field of `bits` bits at bit position 0 with a mask of all ones; the error texts expected
    // further down print these same values.
    addreloc(nullptr, r, 0, bits, -1);
    addtail(&from->relocs, &r->n);
    return r;
}

// ---------------------------------------------------------------- raw images

struct ImageCase {
    const char* what;
    TargetFormat* fmt;
    std::vector<Sec> secs;
    const char* osec; // null: no -osec; "": -osec; else -osec=<name>
    // Compared with the full directory contents, so a file left out here counts as a failure when
    // it turns up.
    std::map<std::string, Bytes> expect; // every file that must exist afterwards
    const char* err;                     // expected stderr
};

TEST_F(RawWriter, ImagesByLoadAddress)
{
    // Different starting values show in a failed comparison which section a byte came from. The
    // lengths 16, 4 and 3 set the gaps: .text at 0x1000 ends at 0x1010, so .data at 0x101f leaves
    // 15 bytes and at 0x1020 leaves 16.
    const Bytes A = pattern(0x10, 0xa0), B = pattern(4, 0xb0), C = pattern(3, 0xc0);
    // Two rows hinge on alignment. In both, .data ends at 0x103 and the .bss is aligned to 4
    // bytes, so its next possible address is 0x104. Placed there it continues the image: 1 byte of
    // padding and 4 of its own make the 5 zeros. At 0x108 the gap is more than alignment explains,
    // so the .bss is left out. For cbmprg, the two bytes in front of each file are the load
    // address with the low byte first, 0x801 as 01 08.
    const std::vector<ImageCase> cases = {
        {"rawbin1 fills a large gap with zeros", &default_rawbin1,
         {{".text", 0x1000, A}, {".data", 0x2000, B}}, nullptr,
         {{"out", cat({A, zeros(0xff0), B})}}, ""},
        {"rawbin2 puts a section behind a large gap into a file of its own", &default_rawbin2,
         {{".text", 0x1000, A}, {".data", 0x2000, B}}, nullptr,
         {{"out", A}, {"out..data", B}}, ""},
        {"rawbin2 fills a gap of exactly 15 bytes", &default_rawbin2,
         {{".text", 0x1000, A}, {".data", 0x101f, B}}, nullptr,
         {{"out", cat({A, zeros(15), B})}}, ""},
        {"rawbin2 splits at a gap of 16 bytes", &default_rawbin2,
         {{".text", 0x1000, A}, {".data", 0x1020, B}}, nullptr,
         {{"out", A}, {"out..data", B}}, ""},
        {"cbmprg starts with the load address", &default_cbmprg,
         {{".text", 0x801, C}}, nullptr,
         {{"out", cat({{0x01, 0x08}, C})}}, ""},
        {"cbmprg fills a gap of 15 bytes", &default_cbmprg,
         {{".text", 0x801, C}, {".data", 0x813, B}}, nullptr,
         {{"out", cat({{0x01, 0x08}, C, zeros(15), B})}}, ""},
        {"cbmprg gives the file after a gap of 16 its own load address", &default_cbmprg,
         {{".text", 0x801, C}, {".data", 0x814, B}}, nullptr,
         {{"out", cat({{0x01, 0x08}, C})}, {"out..data", cat({{0x14, 0x08}, B})}}, ""},
        {"an uninitialized tail is written as zeros", &default_rawbin2,
         {{".data", 0, B, 8}, {".more", 12, C}}, nullptr,
         {{"out", cat({B, zeros(8), C})}}, ""},
        {"NOLOAD, empty and unallocated sections give no bytes and do not move the end", &default_rawbin2,
         {{".text", 0x1000, A},
          {".comment", 0, pattern(4, 1), 0, 0},
          {".noload", 0x1010, {}, 0x100, SF_ALLOC, LSF_NOLOAD},
          {".empty", 0x1010, {}},
          {".data", 0x1010, B}},
         nullptr, {{"out", cat({A, B})}}, ""},
        {"list order does not matter, load addresses do", &default_rawbin1,
         {{".data", 0x1014, B}, {".text", 0x1000, A}}, nullptr,
         {{"out", cat({A, zeros(4), B})}}, ""},
        {"-osec writes one file per section named after it", &default_rawbin1,
         {{".text", 0x1000, A}, {".data", 0x2000, B}}, "",
         {{".text", A}, {".data", B}}, ""},
        {"-osec=img prefixes the file names", &default_rawbin1,
         {{".text", 0x1000, A}, {".data", 0x2000, B}}, "img",
         {{"img..text", A}, {"img..data", B}}, ""},
        {"-osec with cbmprg gives every file its header", &default_cbmprg,
         {{".text", 0x801, C}, {".data", 0x804, B}}, "",
         {{".text", cat({{0x01, 0x08}, C})}, {".data", cat({{0x04, 0x08}, B})}}, ""},
        {"-osec sections may share load addresses", &default_rawbin1,
         {{".a", 0x100, B}, {".b", 0x100, C}}, "",
         {{".a", B}, {".b", C}}, ""},
        // Uninitialized space is written only where it continues the image.
        {"rawbin1 leaves out a .bss in RAM far above the flash image", &default_rawbin1,
         {{".text", 0x08000000, A}, {".bss", 0x20000000, {}, 0x400}}, nullptr,
         {{"out", A}}, ""},
        {"a .bss directly behind the contents is written as zeros", &default_rawbin1,
         {{".data", 0x100, B}, {".bss", 0x104, {}, 8}}, nullptr,
         {{"out", cat({B, zeros(8)})}}, ""},
        {"so is one behind the padding to its alignment", &default_rawbin1,
         {{".data", 0x100, C}, {".bss", 0x104, {}, 4, SF_ALLOC, 0, 2}}, nullptr,
         {{"out", cat({C, zeros(5)})}}, ""},
        {"but not one behind a larger gap", &default_rawbin1,
         {{".data", 0x100, C}, {".bss", 0x108, {}, 4, SF_ALLOC, 0, 2}}, nullptr,
         {{"out", C}}, ""},
        {"nor a .bss that comes first", &default_rawbin1,
         {{".bss", 0x100, {}, 0x10}, {".data", 0x110, B}}, nullptr,
         {{"out", B}}, ""},
        {"rawbin2: data behind a left-out .bss goes into a file of its own", &default_rawbin2,
         {{".text", 0x1000, A}, {".bss", 0x8000, {}, 0x10}, {".data", 0x9000, B}}, nullptr,
         {{"out", A}, {"out..data", B}}, ""},
        {"-osec still writes a file for a .bss", &default_rawbin1,
         {{".text", 0x1000, A}, {".bss", 0x8000, {}, 4}}, "",
         {{".text", A}, {".bss", zeros(4)}}, ""},
        {"an empty section at the same load address is passed over", &default_rawbin1,
         {{".a", 0x100, {}}, {".b", 0x100, C}}, nullptr,
         {{"out", C}}, ""},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        for (const Sec& s : c.secs)
            add(s);
        if (c.osec) {
            gvars.output_sections = 1;
            // An empty string in the table means -osec without a name, which the link state
            // expresses as a null base name.
            gvars.osec_base_name = *c.osec ? c.osec : nullptr;
        }
        EXPECT_EQ(write(c.fmt), c.err);
        auto got = files();
        if (c.osec) {
            EXPECT_EQ(got.count("out"), 0u) << "-osec must not write the output file";
        }
        // Runs for every row. The check above only adds a clearer message for -osec.
        EXPECT_EQ(got, c.expect);
    }
}

// Layout problems that end the link are found before anything is written;
// no output file is left behind.
struct FatalCase {
    const char* what;
    TargetFormat* fmt;
    std::vector<Sec> secs;
    // Dots and parentheses are escaped because the text is matched as a pattern; it may match a
    // part of the output.
    const char* msg; // regular expression for stderr
};

// The link ends in exit status 1, so each one runs in a child process. The child works in the same
// directory as the test, which therefore sees anything it left behind.
TEST_F(RawWriter, FatalLayoutProblemsLeaveNoFiles)
{
    const Bytes B = pattern(4, 0xb0), C = pattern(3, 0xc0);
    // Limits are checked against the end address, one past the last byte. 0xfff0 plus 0x20 bytes
    // gives the reported 0x10010, and for amsdos the uninitialized tail counts too: 0xff00 + 1 +
    // 0x100 = 0x10001. The ihex row ends at 0x100000001, which a 32-bit sum would wrap to 1 and
    // let through. In the row with three sections, .small ends at 0x1008 but still lies within
    // .big, which reaches to 0x1040.
    const std::vector<FatalCase> cases = {
        {"two sections at one load address", &default_rawbin1, {{".a", 0x100, B}, {".b", 0x100, C}},
         "Fatal error 98: Target rawbin1: Section \\.b is overlapping \\.a"},
        {"an overlap after a file was split off", &default_rawbin2,
         {{".text", 0x1000, B}, {".data", 0x2000, B}, {".late", 0x2002, C}},
         "Fatal error 98: Target rawbin2: Section \\.late is overlapping \\.data"},
        {"a section inside the uninitialized tail of another", &default_cbmprg,
         {{".data", 0x1000, B, 0x10}, {".x", 0x1008, C}},
         "Fatal error 98: Target cbmprg: Section \\.x is overlapping \\.data"},
        {"overlapping records", &default_srec37, {{".a", 0x1000, B}, {".b", 0x1002, C}},
         "Fatal error 98: Target srec37: Section \\.b is overlapping \\.a"},
        {"a section inside a larger one, behind a smaller", &default_ihex,
         {{".big", 0x1000, pattern(0x40, 0)}, {".small", 0x1004, B}, {".third", 0x1020, C}},
         "Fatal error 98: Target ihex: Section \\.small is overlapping \\.big"},
        {"a 16-bit format with bytes above 64K", &default_cbmprg, {{".text", 0xfff0, pattern(0x20, 0)}},
         "Fatal error 63: Predefined limits of destination memory region cbmprg for section \\.text were "
         "exceeded \\(0x10010\\)"},
        {"amsdos with bytes above 64K", &default_amsdos, {{"bin", 0xff00, pattern(1, 0), 0x100}},
         "Fatal error 63: .*region amsdos for section bin were exceeded \\(0x10001\\)"},
        {"srec19 with data above 64K", &default_srec19, {{".text", 0xfffe, C}},
         "Fatal error 63: .*region srec19 for section \\.text were exceeded \\(0x10001\\)"},
        {"srec28 with data above 16M", &default_srec28, {{".text", 0xffffff, C}},
         "Fatal error 63: .*region srec28 for section \\.text were exceeded \\(0x1000002\\)"},
        {"ihex with data beyond 4G", &default_ihex, {{".text", 0xfffffffe, C}},
         "Fatal error 63: .*region ihex for section \\.text were exceeded \\(0x100000001\\)"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        for (const Sec& s : c.secs)
            add(s);
        EXPECT_EXIT(run(c.fmt), testing::ExitedWithCode(1), c.msg);
        EXPECT_TRUE(files().empty());
    }
}

// The counterpart to the limit rows above: a section may end exactly at the limit.
TEST_F(RawWriter, NarrowAddressesUpToTheirLimitAreAccepted)
{
    struct Case {
        TargetFormat* fmt;
        uint32_t addr;
    };
    // With three bytes of data each address puts the last byte on the highest one the format can
    // hold. 0xfffd + 3 = 0x10000, so the last byte is at 0xffff. For ihex the end is 0x100000000,
    // which no longer fits into 32 bits although every byte does.
    for (Case c : {Case{&default_srec19, 0xfffd}, Case{&default_srec28, 0xfffffd}, Case{&default_cbmprg, 0xfffd},
                   Case{&default_ihex, 0xfffffffd}}) {
        SCOPED_TRACE(c.fmt->name);
        reset();
        add({".text", c.addr, abc3()});
        EXPECT_EQ(write(c.fmt), "");
    }
}

TEST_F(RawWriter, RelocationsAreResolvedIntoTheImage)
{
    for (int be : {1, 0}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        reset();
        gvars.endianness = static_cast<int8_t>(be);
        LinkedSection* text = add({".text", 0x1000, zeros(8)});
        LinkedSection* data = add({".data", 0x1008, pattern(16, 0)});
        // The target is .data at 0x1008 plus 8, so 0x1010 goes into bytes 4 to 7 of .text, in the
        // byte order under test.
        abs_reloc(text, 4, data, 8, 32);
        EXPECT_EQ(write(&default_rawbin1), "");
        Bytes addr = be ? Bytes{0x00, 0x00, 0x10, 0x10} : Bytes{0x10, 0x10, 0x00, 0x00};
        EXPECT_EQ(read_file("out"), cat({zeros(4), addr, pattern(16, 0)}));
    }
}

// The two sections share one file, but the length fields cover the first alone: they say 0x100
// while 0x120 bytes follow the header.
TEST_F(RawWriter, AmsdosHeaderDescribesTheFirstSectionOfTheFile)
{
    // The entry is given as a number in text form and must reach the header as the address 0x4000.
    gvars.entry_name = "0x4000";
    Bytes code = pattern(0x100, 0);
    add({"bin", 0x4000, code});
    add({"c4", 0x4100, pattern(0x20, 7)}); // follows directly: same file
    EXPECT_EQ(write(&default_amsdos), "");
    Bytes out = read_file("out");
    ASSERT_EQ(out.size(), 128u + 0x120);
    Bytes h(out.begin(), out.begin() + 128);
    // Starts from zeros, so header bytes not set below are required to be zero.
    Bytes expect(128, 0);
    // Bytes 1 to 11 are blanks. They count in the checksum with 11 * 0x20 = 0x160.
    std::fill(expect.begin() + 1, expect.begin() + 12, ' ');
    expect[18] = 2;
    expect[20] = 0x01;                 // data length 0x100
    expect[22] = 0x40;                 // load address 0x4000
    expect[23] = 0xff;
    expect[25] = 0x01;                 // logical length 0x100
    expect[27] = 0x40;                 // entry 0x4000
    expect[65] = 0x01;                 // 24-bit length 0x000100
    // The sum of bytes 0 to 66, low byte first: 0x160 for the blanks, then 0x02 + 0x01 + 0x40 +
    // 0xff + 0x01 + 0x40 + 0x01 = 0x184, together 0x2e4.
    expect[67] = 0xe4, expect[68] = 0x02; // checksum 0x2e4
    EXPECT_EQ(h, expect);
    EXPECT_EQ(Bytes(out.begin() + 128, out.begin() + 128 + 0x100), code);
}

// The gap from 0x4010 to 0x8000 splits the output, and the second file has to describe its own
// section while it repeats the entry address of the link.
TEST_F(RawWriter, AmsdosFileAfterAGapGetsItsOwnHeader)
{
    gvars.entry_name = "0x1234";
    add({"bin", 0x4000, pattern(0x10, 0)});
    add({"c5", 0x8000, pattern(0x1ff, 0)});
    EXPECT_EQ(write(&default_amsdos), "");
    Bytes second = read_file("out.c5");
    ASSERT_EQ(second.size(), 128u + 0x1ff);
    // A length of 0x1ff has two different nonzero bytes, so swapped bytes would not go unnoticed.
    EXPECT_EQ(second[19] | second[20] << 8, 0x1ff);
    EXPECT_EQ(second[21] | second[22] << 8, 0x8000);
    EXPECT_EQ(second[26] | second[27] << 8, 0x1234);
    // Added up from the file itself, over the 67 bytes in front of the checksum field, so this
    // holds for any header contents.
    unsigned sum = 0;
    for (int i = 0; i < 67; i++)
        sum += second[i];
    EXPECT_EQ(second[67] | second[68] << 8, static_cast<int>(sum & 0xffff));
}

// ---------------------------------------------------------------- file names from section names

struct NameCase {
    const char* what;
    const char* secname;
    // A null means the name must be refused, and then the error has to leave the directory empty.
    const char* file;  // the file that must be made, or null
    const char* err;
};

TEST_F(RawWriter, FileNamesFromSectionNamesStayInTheOutputDirectory)
{
    // Slash, backslash and colon each turn into an underscore while dots stay, so "../../evil"
    // becomes ".._.._evil" behind the prefix "out.". A name that is empty or made of dots alone
    // has nothing to replace and is an error.
    const std::vector<NameCase> cases = {
        {"an ordinary name is kept", ".data", "out..data", ""},
        {"a path climbing out is flattened", "../../evil", "out..._.._evil", ""},
        {"both separators are replaced", "a/b\\c", "out.a_b_c", ""},
        {"an absolute path is flattened", "/etc/x", "out._etc_x", ""},
        {"a drive or volume prefix is flattened", "c:x", "out.c_x", ""},
        {"dots only are refused", "..", nullptr,
         "Error 133: Output file name \"out...\" made from a section or segment name is not allowed.\n"},
        {"an empty name is refused", "", nullptr,
         "Error 133: Output file name \"out.\" made from a section or segment name is not allowed.\n"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // This section goes into "out". The next one starts far behind it, so rawbin2 gives it a
        // file of its own, and that is how the section name under test gets into a file name.
        add({".text", 0x1000, pattern(4, 1)});
        add({c.secname, 0x2000, pattern(4, 2)});
        EXPECT_EQ(write(&default_rawbin2), c.err);
        auto got = files();
        if (c.file) {
            EXPECT_EQ(got.size(), 2u);
            EXPECT_EQ(got.count(c.file), 1u);
        } else {
            EXPECT_EQ(got.size(), 0u); // after the error, not even the output the engine opened
        }
        // nothing may appear beside or above the output directory
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    }
}

// Without a base name the section name is the whole file name, so "." and ".." would name
// directories, and a second .text would overwrite the first.
TEST_F(RawWriter, OsecRefusesDirectoryNamesAndDuplicates)
{
    const std::vector<NameCase> cases = {
        {"-osec with a section named ..", "..", nullptr,
         "Error 133: Output file name \"..\" made from a section or segment name is not allowed.\n"},
        {"-osec with a section named .", ".", nullptr,
         "Error 133: Output file name \".\" made from a section or segment name is not allowed.\n"},
        {"-osec with two sections of one name", ".text", nullptr,
         "Error 133: Output file name \".text\" made from a section or segment name is not allowed.\n"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        gvars.output_sections = 1;
        // Added first and with a good name, so its file may exist by the time the second name is
        // refused and has to be removed again.
        add({".text", 0x1000, pattern(4, 1)});
        add({c.secname, 0x2000, pattern(4, 2)});
        EXPECT_EQ(write(&default_rawbin1), c.err);
        EXPECT_TRUE(files().empty()) << "files made before the error are removed";
    }
}

TEST_F(RawWriter, OsecFileThatCannotBeCreatedIsError29)
{
    gvars.output_sections = 1;
    // The directory "missing" does not exist. The slash in the base name is kept, as the expected
    // message shows; only the part taken from the section name is flattened.
    gvars.osec_base_name = "missing/img";
    add({".text", 0x1000, pattern(4, 1)});
    EXPECT_EQ(write(&default_rawbin1), "Error 29: Can't create output file missing/img..text.\n");
}

// ---------------------------------------------------------------- records

// Checks the count and checksum of every S-record or Intel HEX line.
void expect_valid_records(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Lines of other kinds are passed over, so oilhex text can go through here without being
        // checked.
        if (line.empty() || (line[0] != 'S' && line[0] != ':'))
            continue;
        // Hex pairs begin after "S" and the type digit, or right after the colon.
        size_t start = line[0] == 'S' ? 2 : 1;
        Bytes b;
        // The bound makes sure a full pair is left before two characters are taken.
        for (size_t i = start; i + 1 < line.size(); i += 2)
            b.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        unsigned sum = 0;
        for (uint8_t v : b)
            sum += v;
        // An S-record's count covers all that follows it, checksum included, and the checksum
        // brings the low byte of the sum to 0xff. For S1061000010203E3: 0x06 + 0x10 + 0x06 = 0x1c,
        // and 0x1c + 0xe3 = 0xff.
        if (line[0] == 'S') {
            EXPECT_EQ(b[0] + 1u, b.size()) << line;
            EXPECT_EQ(sum & 0xff, 0xffu) << line;
        } else {
            // The count of an Intel HEX line covers the data only; the count itself, two address
            // bytes, the type and the checksum make the other 5. The checksum brings the sum to
            // zero: 0x03 + 0x10 + 0x06 + 0xe7 = 0x100.
            EXPECT_EQ(b[0] + 5u, b.size()) << line;
            EXPECT_EQ(sum & 0xff, 0u) << line;
        }
    }
}

struct RecordCase {
    const char* what;
    TargetFormat* fmt;
    // Also part of the expected text: S-record files open with a header that holds this name, "ab"
    // as 6162.
    const char* dest;
    std::vector<Sec> secs;
    const char* text;
    const char* err;
};

TEST_F(RawWriter, RecordsOfEveryFormat)
{
    const Bytes abc = {1, 2, 3};
    // Here an uninitialized tail is dropped, where the raw images write zeros. The oilhex rows
    // show the word count behind the address, a last word filled up with zeros and an address of
    // at least six digits. In the last row 0x12345 is split: a type 04 record carries the upper
    // half 0001, and the data record the offset 2345.
    const std::vector<RecordCase> cases = {
        {"srec19", &default_srec19, "ab", {{".text", 0x1000, abc}},
         "S0050000616237\nS1061000010203E3\nS9030000FC\n", ""},
        {"srec28", &default_srec28, "ab", {{".text", 0x1000, abc}},
         "S0050000616237\nS207001000010203E2\nS804000000FB\n", ""},
        {"srec37", &default_srec37, "ab", {{".text", 0x1000, abc}},
         "S0050000616237\nS30800001000010203E1\nS70500000000FA\n", ""},
        {"ihex", &default_ihex, "ab", {{".text", 0x1000, abc}}, ":03100000010203E7\n:00000001FF\n", ""},
        {"oilhex", &default_oilhex, "ab", {{".text", 0x1000, {0xaa, 0xbb, 0xcc, 0xdd, 0xee}}},
         "001000 2 AABBCCDD EE000000\n000000 0\n", ""},
        {"oilhex of whole words", &default_oilhex, "ab", {{".text", 0xabcdef12, {1, 2, 3, 4, 5, 6, 7, 8}}},
         "ABCDEF12 2 01020304 05060708\n000000 0\n", ""},
        {"a bss-only section gives no record", &default_srec37, "ab", {{".bss", 0x1000, {}, 0x40}},
         "S0050000616237\nS70500000000FA\n", ""},
        {"only the initialized part of a section gives records", &default_ihex, "ab",
         {{".data", 0x20, {9, 8, 7, 6}, 0x100}}, ":0400200009080706BE\n:00000001FF\n", ""},
        {"gaps give no records and sections go by load address", &default_srec19, "ab",
         {{".data", 0x2000, {0x55}}, {".text", 0x1000, abc}},
         "S0050000616237\nS1061000010203E3\nS10420005586\nS9030000FC\n", ""},
        {"an extended linear address record announces the upper half", &default_ihex, "ab",
         {{".text", 0x12345, {0x42}}}, ":020000040001F9\n:012345004255\n:00000001FF\n", ""},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // Has to follow reset(), which sets the name to "out".
        gvars.dest_name = c.dest;
        for (const Sec& s : c.secs)
            add(s);
        EXPECT_EQ(write(c.fmt), c.err);
        std::string text = read_text(c.dest);
        EXPECT_EQ(text, c.text);
        expect_valid_records(text);
    }
}

// An Intel HEX record has only a 16-bit offset, so data that goes past a 64K boundary must be cut
// there and a new upper half announced.
TEST_F(RawWriter, IhexChunksNeverCrossA64KBoundary)
{
    struct Case {
        uint32_t addr;
        size_t n;
        // Nine characters are the colon, count, address and type, enough to see where each record
        // was cut.
        std::vector<std::string> heads; // first 9 characters of every line
    };
    // From 0xfff0 there are 16 bytes to the boundary, so 40 bytes split into 0x10 and 0x18. 32
    // bytes from 0xffe0 end exactly on it and need neither a cut nor an address record. The last
    // row starts in the second 64K, so an address record comes before the first data as well.
    const std::vector<Case> cases = {
        {0xfff0, 40, {":10FFF000", ":02000004", ":18000000", ":00000001"}},
        {0xffe1, 32, {":1FFFE100", ":02000004", ":01000000", ":00000001"}},
        {0xffe0, 32, {":20FFE000", ":00000001"}},
        {0x1fffe, 4, {":02000004", ":02FFFE00", ":02000004", ":02000000", ":00000001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        reset();
        gvars.dest_name = "ab";
        add({".text", c.addr, pattern(c.n, 0)});
        EXPECT_EQ(write(&default_ihex), "");
        std::string text = read_text("ab");
        std::vector<std::string> heads;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            heads.push_back(l.substr(0, 9));
        EXPECT_EQ(heads, c.heads);
        expect_valid_records(text);
    }
}

TEST_F(RawWriter, LongSectionsAreCutInto32ByteRecords)
{
    struct Case {
        TargetFormat* fmt;
        // The address width differs with the format, and both the place where data starts and the
        // number of data bytes follow from it.
        size_t addr_digits; // characters of the address field
    };
    for (Case c : {Case{&default_srec19, 4}, Case{&default_srec28, 6}, Case{&default_srec37, 8}}) {
        SCOPED_TRACE(c.fmt->name);
        reset();
        gvars.dest_name = "ab";
        // 0x45 is 69 bytes: two full records of 32 and a rest of 5.
        Bytes data = pattern(0x45, 0x10);
        add({".text", 0x8000, data});
        EXPECT_EQ(write(c.fmt), "");
        std::string text = read_text("ab");
        expect_valid_records(text);
        std::istringstream in(text);
        std::vector<std::pair<uint32_t, size_t>> recs; // address, data bytes
        Bytes joined;
        for (std::string l; std::getline(in, l);) {
            // Only types 1 to 3 carry data; the header and the end record are skipped.
            if (l[1] < '1' || l[1] > '3')
                continue;
            size_t count = std::stoul(l.substr(2, 2), nullptr, 16);
            // The count includes address and checksum. A full srec19 record has a count of 35,
            // less 2 address bytes and 1 for the checksum, which leaves 32.
            recs.push_back({static_cast<uint32_t>(std::stoul(l.substr(4, c.addr_digits), nullptr, 16)),
                            count - c.addr_digits / 2 - 1});
            // Stops before the last pair, which is the checksum and not data.
            for (size_t i = 4 + c.addr_digits; i + 2 < l.size(); i += 2)
                joined.push_back(static_cast<uint8_t>(std::stoi(l.substr(i, 2), nullptr, 16)));
        }
        std::vector<std::pair<uint32_t, size_t>> expect = {{0x8000, 32}, {0x8020, 32}, {0x8040, 5}};
        EXPECT_EQ(recs, expect);
        EXPECT_EQ(joined, data);
    }
}

// No section is added, so the header is written for an empty link as well.
TEST_F(RawWriter, HeaderRecordHoldsAtMost38CharactersOfTheName)
{
    std::string name(50, 'n');
    // gvars keeps a pointer into `name`, so the string must stay alive and unchanged until the
    // link is written.
    gvars.dest_name = name.c_str();
    EXPECT_EQ(write(&default_srec19), "");
    std::string text = read_text(name);
    std::string first = text.substr(0, text.find('\n'));
    // The count 0x29 is 41: two address bytes, 38 characters and the checksum.
    std::string expect = "S029" "0000";
    // Starts with the count; the two address bytes are zero and add nothing.
    unsigned sum = 0x29;
    for (int i = 0; i < 38; i++) {
        expect += "6E";
        sum += 'n';
    }
    char cks[3];
    // The low byte of the sum, inverted. 0x29 + 38 * 0x6e = 0x107d, so the record ends in 82.
    snprintf(cks, sizeof cks, "%02X", ~sum & 0xff);
    EXPECT_EQ(first, expect + cks);
}

// ---------------------------------------------------------------- raw segments

class RawSegWriter : public RawWriter {
protected:
    // Describes a loaded segment by its address range alone; no section is attached to it here.
    // `mem_end` is the address behind the last byte, uninitialized space included.
    Phdr* seg(const char* name, int64_t lma, int64_t mem_end)
    {
        Phdr* p = newrec<Phdr>();
        p->name = name;
        p->type = PT_LOAD;
        p->flags = PHDR_USED;
        p->start = lma;
        p->lma = lma;
        p->mem_end = mem_end;
        // Walks to the end of the list so that segments keep the order of the calls, which is also
        // the order of lines in the control file. Going by the address of the link makes the first
        // segment no special case.
        Phdr** tail = &gvars.phdrlist;
        while (*tail)
            tail = &(*tail)->next;
        *tail = p;
        return p;
    }
    // The usual layout of the built-in script: .text in segment text, .data
    // and .bss in segment data.
    void usual_layout(LinkedSection** text, LinkedSection** data)
    {
        *text = add({".text", 0, pattern(0x100, 0)});
        *data = add({".data", 0x100, pattern(0x20, 0x40)});
        // Added last on purpose: the test of kept relocations fetches this section as the last one
        // of the list.
        add({".bss", 0x120, {}, 0x10});
        seg("text", 0, 0x100);
        seg("data", 0x100, 0x130);
    }
};

TEST_F(RawSegWriter, OneImagePerSegmentAndAControlFile)
{
    LinkedSection *text, *data;
    usual_layout(&text, &data);
    seg("unused", -1, -1); // received no section: no file, no line
    EXPECT_EQ(write(&default_rawseg), "");
    // Each line gives the file, its load address and its size in memory. The 0x30 of the data
    // segment are 0x20 bytes of .data and 0x10 of .bss.
    EXPECT_EQ(read_text("out"), "\"out.text\" 0x0 0x100\n\"out.data\" 0x100 0x30\n");
    // The control file was checked just above and is listed with its own contents only so that the
    // comparison covers the whole directory.
    std::map<std::string, Bytes> expect = {
        {"out", read_file("out")},
        {"out.text", pattern(0x100, 0)},
        {"out.data", cat({pattern(0x20, 0x40), zeros(0x10)})},
    };
    EXPECT_EQ(files(), expect);
}

TEST_F(RawSegWriter, GapsInsideASegmentAreZeros)
{
    add({".a", 0x2000, {1, 2}});
    add({".b", 0x2008, {3}});
    Phdr* p = seg("s", 0x1ffc, 0x2009); // the segment starts before its first section
    (void)p;
    EXPECT_EQ(write(&default_rawseg), "");
    // The image runs from 0x1ffc to 0x2009: 4 zeros up to .a, its 2 bytes, 6 zeros up to 0x2008
    // and 1 byte of .b, 0xd in all.
    EXPECT_EQ(read_file("out.s"), cat({zeros(4), {1, 2}, zeros(6), {3}}));
    EXPECT_EQ(read_text("out"), "\"out.s\" 0x1ffc 0xd\n");
}

TEST_F(RawSegWriter, WithoutQRelocationsAreResolved)
{
    LinkedSection *text, *data;
    usual_layout(&text, &data);
    abs_reloc(text, 0x10, data, 8, 32);
    EXPECT_EQ(write(&default_rawseg), "");
    Bytes img = read_file("out.text");
    ASSERT_EQ(img.size(), 0x100u);
    // Without kept relocations the field holds the full address, .data at 0x100 plus 8. With them
    // it would hold just 8, the offset in the segment.
    EXPECT_EQ(Bytes(img.begin() + 0x10, img.begin() + 0x14), (Bytes{0x00, 0x00, 0x01, 0x08}));
    EXPECT_FALSE(fs::exists("out.text.reldata"));
}

TEST_F(RawSegWriter, WithQReferencesBecomeSegmentOffsetsWithRelocationFiles)
{
    for (int be : {1, 0}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        reset();
        gvars.endianness = static_cast<int8_t>(be);
        // This is what -q sets. It must come after reset(), which clears it.
        gvars.keep_relocs = 1;
        LinkedSection *text, *data;
        usual_layout(&text, &data);
        // usual_layout() does not hand out the .bss, so it is taken from the end of the list. That
        // holds only while nothing is added after it.
        LinkedSection* bss = reinterpret_cast<LinkedSection*>(gvars.lnksecs.last());
        abs_reloc(text, 0x10, data, 8, 32);
        // .bss starts 0x20 into segment data, so with the addend of 4 the stored offset is 0x24.
        abs_reloc(text, 0x20, bss, 4, 32);    // 0x24 into segment data
        abs_reloc(text, 0x30, text, 0x80, 32); // into its own segment
        abs_reloc(data, 0x04, text, 0x40, 32); // second section of segment data
        EXPECT_EQ(write(&default_rawseg), "");
        // Words in the byte order of the current round, which the relocation files follow just as
        // the images do.
        auto w32 = [be](uint32_t v) {
            Bytes b(4);
            be ? write32be(b.data(), v) : write32le(b.data(), v);
            return b;
        };
        Bytes img = read_file("out.text");
        ASSERT_EQ(img.size(), 0x100u);
        EXPECT_EQ(Bytes(img.begin() + 0x10, img.begin() + 0x14), w32(8));
        EXPECT_EQ(Bytes(img.begin() + 0x20, img.begin() + 0x24), w32(0x24));
        EXPECT_EQ(Bytes(img.begin() + 0x30, img.begin() + 0x34), w32(0x80));
        // A relocation file is a count followed by the offsets of the fields to adjust. There is
        // one for each pair of source and target segment, so the references to .data and .bss
        // share this one.
        EXPECT_EQ(read_file("out.text.reldata"), cat({w32(2), w32(0x10), w32(0x20)}));
        // A reference into the own segment needs adjusting too, because the image holds just the
        // offset 0x80.
        EXPECT_EQ(read_file("out.text.reltext"), cat({w32(1), w32(0x30)}));
        EXPECT_EQ(read_file("out.data.reltext"), cat({w32(1), w32(0x04)}));
        // The control file, two images and three relocation files. No file is made for a pair
        // without references, such as data to data.
        EXPECT_EQ(files().size(), 6u);
    }
}

TEST_F(RawSegWriter, WithQOnlyPlain32BitAbsoluteReferencesCanBeKept)
{
    struct Case {
        const char* what;
        uint8_t rtype;
        uint16_t bits;
        // Selects a .comment section as the target in place of .data.
        bool to_comment; // target outside every segment
        const char* err;
    };
    const std::vector<Case> cases = {
        {"a 16-bit absolute reference", R_ABS, 16, false,
         "Error 32: Target rawseg: Unsupported relocation type R_ABS (offset=0, size=16, mask=ffffffffffffffff) at "
         ".text+0x10.\n"},
        {"a PC-relative reference to another segment", R_PC, 32, false,
         "Error 32: Target rawseg: Unsupported relocation type R_PC (offset=0, size=32, mask=ffffffffffffffff) at "
         ".text+0x10.\n"},
        {"a reference to a section in no segment", R_ABS, 32, true,
         "Error 32: Target rawseg: Unsupported relocation type R_ABS (offset=0, size=32, mask=ffffffffffffffff) at "
         ".text+0x10.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        gvars.keep_relocs = 1;
        LinkedSection *text, *data;
        usual_layout(&text, &data);
        // Its flags are 0, so it is not allocated and belongs to no segment, even though its
        // address 0 lies within the range of segment text.
        LinkedSection* comment = add({".comment", 0, pattern(8, 0), 0, 0});
        Reloc* r = abs_reloc(text, 0x10, c.to_comment ? comment : data, 8, c.bits);
        // Replaces the R_ABS that abs_reloc() has set; the other fields stay as they are.
        r->rtype = c.rtype;
        EXPECT_EQ(write(&default_rawseg), c.err);
        EXPECT_FALSE(fs::exists("out.text.reldata"));
        EXPECT_FALSE(fs::exists("out.text")) << "files of a failed link are removed";
    }
}

TEST_F(RawSegWriter, SegmentOffsetThatDoesNotFitIsError35)
{
    gvars.keep_relocs = 1;
    LinkedSection* a = add({".a", 0x1000, zeros(4)});
    LinkedSection* b = add({".b", 0x2000, zeros(4)});
    seg("a", 0x1000, 0x1004);
    seg("b", 0x2000, 0x2004);
    // .b is at the start of its segment, so the offset is the addend alone, 0x100000000, one more
    // than 32 bits can hold. The message shows this offset and not an address with 0x2000 in it.
    Reloc* r = abs_reloc(a, 0, b, 0x100000000LL, 32);
    (void)r;
    EXPECT_EQ(write(&default_rawseg),
              "Error 35: out (.a+0x0): Calculated value 0x100000000 doesn't fit into relocation type R_ABS "
              "(offset=0, size=32, mask=0xffffffffffffffff).\n");
}

// .a reaches to 0x108 and .b starts at 0x104. Both lie within the segment, so the overlap is the
// only thing wrong.
TEST_F(RawSegWriter, OverlappingSectionsInASegmentLeaveNoFiles)
{
    add({".a", 0x100, zeros(8)});
    add({".b", 0x104, zeros(8)});
    seg("s", 0x100, 0x10c);
    EXPECT_EXIT(run(&default_rawseg), testing::ExitedWithCode(1),
                "Fatal error 98: Target rawseg: Section \\.b is overlapping \\.a");
    EXPECT_TRUE(files().empty());
}

TEST_F(RawSegWriter, SegmentNamesAreCleanedOrRefused)
{
    add({".a", 0x100, {1}});
    add({".b", 0x200, {2}});
    add({".c", 0x300, {3}});
    // The first name can be cleaned to "out..._up" and the second must be refused, so the error
    // comes after a usable name and before another one.
    seg("../up", 0x100, 0x101);
    seg("..", 0x200, 0x201);
    seg("ok", 0x300, 0x301);
    EXPECT_EQ(write(&default_rawseg),
              "Error 133: Output file name \"out...\" made from a section or segment name is not allowed.\n");
    // the control file is removed by the output driver after an error; the
    // files the writer made itself are gone already
    auto got = files();
    EXPECT_EQ(got.count("out.ok"), 0u);
    EXPECT_EQ(got.count("out..._up"), 0u);
    // The only entry is the work directory, so the name with "../" put nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

} // namespace
