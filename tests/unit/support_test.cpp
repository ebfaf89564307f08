// The support library: byte order, bit fields, ranges and alignment, paths,
// hashing, lists, allocation, mapped files, output helpers, directory
// listing and the diagnostics routines.
#include "driver/options.h"
#include "base/support.h"
#include "base/model.h"
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first call makes the directory and later calls return the same path, so every test in one
// run shares it. A file written under a name used before replaces the earlier one, so a test
// needing its own file must pick its own name.
std::string scratch_dir()
{
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/quarn_support_XXXXXX";
        const char* d = mkdtemp(tmpl);
        EXPECT_NE(d, nullptr);
        // A failed mkdtemp is recorded as a test failure, but the run goes on in /tmp so that the
        // callers still get a usable path.
        dir = d ? d : "/tmp";
    }
    return dir;
}

// The name may contain a subdirectory, as in "listing/libc.so.1", but that directory must exist
// already because fopen does not create it. The path is returned even when opening failed; the
// failure is then on record through the expectation.
std::string write_file(const std::string& name, const std::string& contents)
{
    std::string path = scratch_dir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
        fwrite(contents.data(), 1, contents.size(), f);
        fclose(f);
    }
    return path;
}

// A file that cannot be opened reads as an empty string, so an empty result alone does not prove
// that the file exists.
std::string read_file(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    // This has to be an int: with a signed char, a data byte of 0xff would compare equal to EOF
    // and end the loop early. The long gap test ends its file with exactly that byte.
    int c;
    while ((c = fgetc(f)) != EOF)
        s.push_back(static_cast<char>(c));
    fclose(f);
    return s;
}

// The options are one global object that many tests change, for example dest_format, dont_warn or
// max_errors. Calling this first keeps a test independent of the order in which the tests run.
void fresh_gvars()
{
    set_default_options(&gvars);
}

// ---------------------------------------------------------------- byte order

struct OrderCase {
    int width;
    bool be;
    uint64_t value;
    // Expected memory contents from the lowest address up. The length is width / 8, and the test
    // also uses it to find the guard byte behind the field.
    std::vector<uint8_t> bytes;
};

const OrderCase order_cases[] = {
    {16, true, 0x1234, {0x12, 0x34}},
    {16, false, 0x1234, {0x34, 0x12}},
    {32, true, 0x89abcdef, {0x89, 0xab, 0xcd, 0xef}},
    {32, false, 0x89abcdef, {0xef, 0xcd, 0xab, 0x89}},
    {64, true, 0x0102030405060788ull, {1, 2, 3, 4, 5, 6, 7, 0x88}},
    {64, false, 0x0102030405060788ull, {0x88, 7, 6, 5, 4, 3, 2, 1}},
    {64, true, 0xffffffff00000001ull, {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1}},
};

// Each value is written and read back through both the flag-driven and the fixed-order functions.
// The raw bytes are compared as well, because a writer and a reader with the same mistake would
// cancel each other out.
TEST(ByteOrder, ReadersAndWritersWorkOnUnalignedAddressesInBothOrders)
{
    for (const OrderCase& c : order_cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.be ? " be " : " le ") << std::hex << c.value);
        uint8_t buf[16];
        // The fill value serves as a guard. The widest field covers buf[1] to buf[8], so there is
        // always an untouched byte on either side to check.
        memset(buf, 0xaa, sizeof buf);
        uint8_t* p = buf + 1; // odd address on purpose
        switch (c.width) {
        case 16:
            c.be ? write16be(p, static_cast<uint16_t>(c.value)) : write16le(p, static_cast<uint16_t>(c.value));
            EXPECT_EQ(read16(c.be, p), c.value);
            EXPECT_EQ(c.be ? read16be(p) : read16le(p), c.value);
            break;
        case 32:
            write32(c.be, p, static_cast<uint32_t>(c.value));
            EXPECT_EQ(read32(c.be, p), c.value);
            EXPECT_EQ(c.be ? read32be(p) : read32le(p), c.value);
            break;
        case 64:
            write64(c.be, p, c.value);
            EXPECT_EQ(read64(c.be, p), c.value);
            EXPECT_EQ(c.be ? read64be(p) : read64le(p), c.value);
            break;
        }
        EXPECT_EQ(std::vector<uint8_t>(p, p + c.bytes.size()), c.bytes);
        EXPECT_EQ(buf[0], 0xaa) << "wrote in front of the field";
        EXPECT_EQ(p[c.bytes.size()], 0xaa) << "wrote behind the field";
    }
}

TEST(ByteOrder, SelectingWritersFollowTheirFlag)
{
    uint8_t b[4];
    write16(true, b, 0xbeef);
    EXPECT_EQ(b[0], 0xbe);
    write16(false, b, 0xbeef);
    EXPECT_EQ(b[0], 0xef);
    // Writes 11 22 33 44 in memory order; reading those bytes as little-endian makes the first one
    // the lowest, which gives 0x44332211.
    write32be(b, 0x11223344);
    EXPECT_EQ(read32(false, b), 0x44332211u);
}

// swap16 takes and returns a 32-bit value: in 0xabcd1234 only the low half 0x1234 turns into
// 0x3412, while 0xabcd passes through unchanged. Callers that want a clean 16-bit result must cut
// it off themselves.
TEST(ByteOrder, SwapsReverseBytesAndSwap16KeepsTheUpperHalf)
{
    EXPECT_EQ(swap16(0xabcd1234u), 0xabcd3412u);
    EXPECT_EQ(swap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(swap64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(ByteOrder, HostByteOrderMatchesMemoryLayout)
{
    uint32_t v = 1;
    uint8_t first;
    memcpy(&first, &v, 1);
    // A little-endian host stores the 1 in the lowest byte and must report 0; a big-endian host
    // has 0 there and must report 1.
    EXPECT_EQ(host_endianess(), first == 1 ? 0 : 1);
}

// ---------------------------------------------------------------- bit fields

struct ReadBfCase {
    bool be;
    uint8_t bytes[4];
    // The offset counts from the most significant bit in a big-endian word and from the least
    // significant bit in a little-endian one. For the branch case the word is 0x48001235: 32 - 6 -
    // 24 = 2 bits lie below the field, so it is shifted right by 2 and masked to 24 bits, giving
    // 0x48d.
    int offset, bits;
    uint32_t expected;
};

const ReadBfCase readbf_cases[] = {
    {true, {0xfc, 0, 0, 0}, 0, 6, 63},  // the six top bits of a big-endian word
    {false, {0xfc, 0, 0, 0}, 0, 6, 60}, // the six low bits of the first byte
    {true, {0x12, 0x34, 0x56, 0x78}, 0, 32, 0x12345678},
    {false, {0x12, 0x34, 0x56, 0x78}, 0, 32, 0x78563412},
    {true, {0x48, 0x00, 0x12, 0x35}, 6, 24, 0x000048d}, // PowerPC branch target field
    {true, {0x00, 0x00, 0x00, 0x01}, 31, 1, 1},
    {false, {0x00, 0x00, 0x00, 0x80}, 31, 1, 1},
    {false, {0xff, 0xff, 0x0f, 0x00}, 16, 8, 0x0f},
};

TEST(BitFields, ReadCountsBitsFromTheWordsByteOrder)
{
    for (const ReadBfCase& c : readbf_cases) {
        SCOPED_TRACE(testing::Message() << (c.be ? "be" : "le") << " off=" << c.offset << " bits=" << c.bits);
        EXPECT_EQ(readbf32(c.be, c.bytes, c.offset, c.bits), c.expected);
    }
}

// Offsets count as in the read cases. In the first row the value 0x100 moves up by 32 - 6 - 24 = 2
// bits to 0x400, which is the 0x04 in the third byte, while the opcode bits and the lowest bit
// stay as they were.
struct WriteBfCase {
    bool be;
    uint8_t before[4];
    int offset, bits;
    uint32_t value;
    uint8_t after[4];
};

const WriteBfCase writebf_cases[] = {
    // a 24-bit branch displacement into a PowerPC "bl" keeps opcode and link bit
    {true, {0x48, 0x00, 0x00, 0x01}, 6, 24, 0x000100, {0x48, 0x00, 0x04, 0x01}},
    // only the field is replaced, surplus value bits are cut off
    {true, {0xff, 0xff, 0xff, 0xff}, 8, 8, 0x1ff, {0xff, 0xff, 0xff, 0xff}},
    {true, {0xff, 0xff, 0xff, 0xff}, 8, 8, 0x00, {0xff, 0x00, 0xff, 0xff}},
    {false, {0xff, 0xff, 0xff, 0xff}, 8, 8, 0x00, {0xff, 0x00, 0xff, 0xff}},
    {false, {0x00, 0x00, 0x00, 0x00}, 0, 12, 0xabc, {0xbc, 0x0a, 0x00, 0x00}},
    {true, {0x00, 0x00, 0x00, 0x00}, 0, 32, 0xdeadbeef, {0xde, 0xad, 0xbe, 0xef}},
    {false, {0x00, 0x00, 0x00, 0x00}, 0, 32, 0xdeadbeef, {0xef, 0xbe, 0xad, 0xde}},
};

TEST(BitFields, WriteReplacesOnlyTheField)
{
    for (const WriteBfCase& c : writebf_cases) {
        SCOPED_TRACE(testing::Message() << (c.be ? "be" : "le") << " off=" << c.offset << " bits=" << c.bits);
        uint8_t b[4];
        // Works on a copy because the case table is const and writebf32 changes the word in place.
        memcpy(b, c.before, 4);
        writebf32(c.be, b, c.offset, c.bits, c.value);
        EXPECT_EQ(std::vector<uint8_t>(b, b + 4), std::vector<uint8_t>(c.after, c.after + 4));
    }
}

// A field must have at least one bit and end within the 32-bit word: 30 + 4 = 34 and 16 + 17 = 33
// are too far, and a size of 0 is refused too. EXPECT_EXIT runs the call in a child process, so
// the exit does not end the test program.
TEST(BitFieldsDeathTest, IllegalArgumentsAreInternalErrors)
{
    uint8_t b[4] = {};
    EXPECT_EXIT(readbf32(true, b, 30, 4), testing::ExitedWithCode(1),
                "INTERNAL ERROR: readbf32\\(\\): Illegal arguments: offset=30 size=4\\.\nAborting\\.");
    EXPECT_EXIT(readbf32(false, b, 0, 0), testing::ExitedWithCode(1), "readbf32\\(\\): Illegal arguments");
    EXPECT_EXIT(writebf32(true, b, 16, 17, 0), testing::ExitedWithCode(1),
                "INTERNAL ERROR: writebf32\\(\\): Illegal arguments: offset=16 size=17");
}

// ---------------------------------------------------------------- ranges

struct RangeCase {
    // Signed fields of n bits hold -2^(n-1) to 2^(n-1) - 1. Unsigned ones share the lower limit
    // but reach up to 2^n - 1, so 8 bits take -128 to 255. The rows sit on both sides of these
    // limits, including widths of 1 and 64, where a careless shift would go wrong.
    int64_t value;
    bool is_signed;
    int bits;
    bool fits;
};

const RangeCase range_cases[] = {
    {-1, false, 8, true},     // unsigned fields accept down to minus half their range
    {255, false, 8, true},
    {256, false, 8, false},
    {-128, false, 8, true},
    {-129, false, 8, false},
    {127, true, 8, true},
    {128, true, 8, false},
    {-128, true, 8, true},
    {-129, true, 8, false},
    {0x7fff, true, 16, true},
    {0x8000, true, 16, false},
    {0xffff, false, 16, true},
    {0x10000, false, 16, false},
    {0xffffffffll, false, 32, true},
    {0x100000000ll, false, 32, false},
    {-0x80000000ll, true, 32, true},
    {-0x80000001ll, true, 32, false},
    {0x1ffffff, false, 25, true},
    {0x2000000, false, 25, false},
    {INT64_MIN, true, 64, true},
    {INT64_MAX, false, 64, true},
    {-1, true, 1, true},
    {1, true, 1, false},
    {1, false, 1, true},
    {2, false, 1, false},
};

TEST(Ranges, CheckrangeAcceptsExactlyTheFieldsValues)
{
    for (const RangeCase& c : range_cases)
        EXPECT_EQ(checkrange(c.value, c.is_signed, c.bits), c.fits)
            << c.value << (c.is_signed ? " signed " : " unsigned ") << c.bits;
}

TEST(RangesDeathTest, ZeroWidthIsAnInternalError)
{
    EXPECT_EXIT(checkrange(5, true, 0), testing::ExitedWithCode(1), "INTERNAL ERROR: checkrange\\(\\): size==0 \\(val=5\\)");
}

// Only the low bits of the input count: 0x1ff in 8 bits is cut to 0xff and becomes -1. With 32
// bits, 0x8000 stays positive because bit 31 is clear, and a width of 64 must leave the value
// alone.
TEST(Ranges, SignExtendCopiesTheTopBitOfTheField)
{
    struct {
        int64_t in;
        int bits;
        int64_t out;
    } cases[] = {
        {0x80, 8, -128}, {0x7f, 8, 127}, {0xffff, 16, -1}, {0x8000, 32, 0x8000},
        {0x80000000ll, 32, -0x80000000ll}, {0x1ff, 8, -1}, {-5, 64, -5},
    };
    for (auto& c : cases)
        EXPECT_EQ(sign_extend(c.in, c.bits), c.out) << std::hex << c.in << " bits " << std::dec << c.bits;
}

// Zero has no set bit to stop at, and both functions define the count as 0 for it. Otherwise the
// count is the position of the lowest set bit: 0xfc is 11111100 in binary, hence 2.
TEST(Ranges, ShiftCountsAreTrailingZeros)
{
    struct {
        uint64_t x;
        int n;
    } cases[] = {{0, 0}, {1, 0}, {8, 3}, {0xfc, 2}, {0x80000000u, 31}, {0x3fffffc, 2}};
    for (auto& c : cases) {
        EXPECT_EQ(shiftcnt(static_cast<uint32_t>(c.x)), c.n) << c.x;
        EXPECT_EQ(lshiftcnt(c.x), c.n) << c.x;
    }
    // These two values do not fit shiftcnt's 32-bit argument, so they are checked with the 64-bit
    // function alone.
    EXPECT_EQ(lshiftcnt(0x100000000ull), 32);
    EXPECT_EQ(lshiftcnt(0x8000000000000000ull), 63);
}

// The result is the padding, not the aligned address, and the alignment is given as a power of
// two. For 0x1234 and 12 the boundary is 0x2000, so the padding is 0xdcc. Near the top of the
// address space, 0xfffffff1 still yields 15 although the boundary itself wraps around to 0.
TEST(Ranges, AlignGivesTheBytesToTheNextBoundary)
{
    struct {
        uint32_t addr;
        int log2;
        uint32_t pad;
    } cases[] = {{0x1001, 4, 15}, {0x1000, 4, 0}, {0, 12, 0}, {1, 0, 0}, {3, 1, 1}, {0xfffffff1, 4, 15},
                 {0x1234, 12, 0xdcc}};
    for (auto& c : cases)
        EXPECT_EQ(align(c.addr, c.log2), c.pad) << std::hex << c.addr << " log2 " << std::dec << c.log2;
}

// Unlike align, the second argument is the alignment itself: 6 to a multiple of 8 needs 2 bytes.
// Passing a log2 value here would silently give a different padding.
TEST(Ranges, ComalignTakesTheAlignmentAsAValue)
{
    struct {
        uint32_t addr, n, pad;
    } cases[] = {{6, 8, 2}, {8, 8, 0}, {0, 4, 0}, {5, 1, 0}, {1, 16, 15}, {0x11, 2, 1}};
    for (auto& c : cases)
        EXPECT_EQ(comalign(c.addr, c.n), c.pad) << c.addr << " to " << c.n;
}

// ---------------------------------------------------------------- names

TEST(Names, BaseNameIsBehindTheLastSlashOrColon)
{
    // Whichever separator comes last decides, so "a:b/c" gives "c". A path that ends in a
    // separator has an empty base name, not a null pointer.
    struct {
        const char* path;
        const char* base;
    } cases[] = {{"dir/sub/file.o", "file.o"}, {"work:file.o", "file.o"}, {"file.o", "file.o"},
                 {"a:b/c", "c"},                 {"dir/", ""},            {"", ""}};
    for (auto& c : cases)
        EXPECT_STREQ(base_name(c.path), c.base) << c.path;
}

TEST(Names, PathAppendAddsOneSeparatorAndRespectsTheSize)
{
    struct {
        const char* dir;
        const char* name;
        // The size includes the terminating NUL. "lib/libc.a" has 3 + 1 + 6 = 10 characters and
        // therefore needs 11 bytes, which is why 10 is refused and 11 accepted.
        size_t size;
        const char* expected; // null: does not fit
    } cases[] = {
        {"lib", "libc.a", 1024, "lib/libc.a"},
        {"", "libc.a", 1024, "libc.a"},
        {"lib", "libc.a", 10, nullptr}, // 3 + 6 + 1 >= 10
        {"lib", "libc.a", 11, "lib/libc.a"},
        {"lib/", "libc.a", 1024, "lib/libc.a"},
        {"work:", "libc.a", 1024, "work:libc.a"},
        {"a/b", "c/d", 1024, "a/b/c/d"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir << " + " << c.name << " size " << c.size);
        char buf[64];
        // Known contents show that a refused append leaves the buffer alone, so a caller can go on
        // using what was in it.
        strcpy(buf, "unchanged");
        char* r = path_append(buf, c.dir, c.name, c.size);
        if (c.expected) {
            EXPECT_EQ(r, buf);
            EXPECT_STREQ(buf, c.expected);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_STREQ(buf, "unchanged");
        }
    }
}

// Destination and directory are the same pointer here, so path_append must not clear or shorten
// the destination before it has used the directory part.
TEST(Names, PathAppendMayWriteIntoTheDirectoryBuffer)
{
    char buf[32] = "lib/m68k";
    EXPECT_EQ(path_append(buf, buf, "libm.a", sizeof buf), buf);
    EXPECT_STREQ(buf, "lib/m68k/libm.a");
}

TEST(Names, CheckNameAndSymNames)
{
    EXPECT_STREQ(check_name(nullptr), "unnamed");
    EXPECT_STREQ(check_name(".text"), ".text");
    // A null head pointer is the empty list. add_symnames takes the address of the head because
    // the first entry has to replace it, and the names must come out in the order they were added.
    SymNames* l = nullptr;
    add_symnames(&l, "one");
    add_symnames(&l, "two");
    add_symnames(&l, "three");
    std::vector<std::string> got;
    for (SymNames* s = l; s; s = s->next)
        got.push_back(s->name);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(Hashing, ElfHashIsTheSystemVFunction)
{
    // The hash shifts by 4 bits for each byte and adds it. For the last row this is 0xff * 16 +
    // 0xfe = 0x10ee; with signed characters the bytes would be negative and the result wrong.
    struct {
        const char* name;
        uint32_t h;
    } cases[] = {
        {"", 0},
        {"a", 0x61},
        {"printf", 0x077905a6},
        {"main", 0x000737fe},
        // long names fold the top nibble back in
        {"_GLOBAL_OFFSET_TABLE_", 0x06186e0f},
        {"abcdefghijklmnopqrstuvwxyz", 0x08d1e00a},
        {"\xff\xfe", 0x10ee}, // bytes are unsigned
    };
    for (auto& c : cases)
        EXPECT_EQ(elf_hash(c.name), c.h) << c.name;
}

// ---------------------------------------------------------------- lists

struct Item {
    // The lists link these embedded nodes, so adding and removing takes &item.n, while each<Item>
    // hands back the whole record. The records live on the stack of the tests and the lists do not
    // own them.
    node n;
    int v;
};

std::vector<int> contents(const list& l)
{
    std::vector<int> r;
    for (Item* it : each<Item>(l))
        r.push_back(it->v);
    return r;
}

TEST(Lists, InsertAndRemoveKeepOrderAndLinks)
{
    list l;
    initlist(&l);
    EXPECT_TRUE(l.empty());
    // Taking the head of an empty list gives null, so callers can drain a list without testing
    // empty() first.
    EXPECT_EQ(remhead(&l), nullptr);
    EXPECT_EQ(contents(l), std::vector<int>{});

    Item a{{}, 1}, b{{}, 2}, c{{}, 3}, d{{}, 4}, e{{}, 5};
    addtail(&l, &b.n);
    addhead(&l, &a.n);
    addtail(&l, &d.n);
    insertbefore(&c.n, &d.n);
    insertbehind(&d.n, &e.n);
    EXPECT_EQ(contents(l), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(l.first(), &a.n);
    EXPECT_EQ(l.last(), &e.n);
    // The last item's next pointer is not null: it leads to an end node whose own next is null.
    // Code that walks the list by hand must test node->next, not node, or it would treat the end
    // node as a record.
    EXPECT_EQ(e.n.next->next, nullptr) << "the last real node's successor ends the chain";

    EXPECT_EQ(remnode(&c.n), &c.n);
    EXPECT_EQ(remhead(&l), &a.n);
    EXPECT_EQ(contents(l), (std::vector<int>{2, 4, 5}));
    remnode(&e.n);
    remnode(&b.n);
    remnode(&d.n);
    EXPECT_TRUE(l.empty());
    // A removed node can be linked in again without being initialised first.
    addtail(&l, &c.n);
    EXPECT_EQ(contents(l), std::vector<int>{3});
}

TEST(Lists, IterationSurvivesMovingTheCurrentRecord)
{
    list from, to;
    initlist(&from);
    initlist(&to);
    Item items[6];
    for (int i = 0; i < 6; i++) {
        items[i].v = i;
        addtail(&from, &items[i].n);
    }
    // The body relinks the current node into another list, which overwrites its next pointer. The
    // iteration must therefore have fetched the successor beforehand; otherwise it would carry on
    // in the other list after the first odd item.
    for (Item* it : each<Item>(from))
        if (it->v % 2) {
            remnode(&it->n);
            addtail(&to, &it->n);
        }
    EXPECT_EQ(contents(from), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(contents(to), (std::vector<int>{1, 3, 5}));
}

// ---------------------------------------------------------------- memory

TEST(Memory, BlocksAreAlignedSeparateAndResizable)
{
    std::vector<uint8_t*> blocks;
    // The sizes mix tiny, medium and very large requests in no order, so that different ways of
    // serving a request follow one another. Size 0 must also give a real, aligned block.
    for (size_t size : {0, 1, 7, 16, 100, 4000, 70000, 3, 200000}) {
        uint8_t* p = static_cast<uint8_t*>(alloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        // Even the block of size 0 gets one byte written, so it must have room for that.
        memset(p, 0x5a, size ? size : 1);
        blocks.push_back(p);
    }
    for (size_t i = 1; i < blocks.size(); i++)
        EXPECT_NE(blocks[i], blocks[i - 1]);

    uint8_t* z = static_cast<uint8_t*>(alloczero(333));
    for (int i = 0; i < 333; i++)
        ASSERT_EQ(z[i], 0) << i;

    // Growing across the small/large boundary keeps the contents.
    uint8_t* r = static_cast<uint8_t*>(alloc(40));
    for (int i = 0; i < 40; i++)
        r[i] = static_cast<uint8_t>(i);
    r = static_cast<uint8_t*>(re_alloc(r, 100000));
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(r[i], i);
    // Marks the last byte of the enlarged block, to show that the next resize copies the full
    // 100000 bytes and not just the part used at the start.
    r[99999] = 1;
    r = static_cast<uint8_t*>(re_alloc(r, 300000));
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(r[i], i);
    EXPECT_EQ(r[99999], 1);
    // With a null pointer re_alloc acts as a plain allocation, as realloc does.
    uint8_t* n = static_cast<uint8_t*>(re_alloc(nullptr, 8));
    EXPECT_NE(n, nullptr);

    char* s = allocstring("text");
    EXPECT_STREQ(s, "text");
    void** h = alloc_hashtable(65536);
    for (int i = 0; i < 65536; i++)
        ASSERT_EQ(h[i], nullptr);
}

// ---------------------------------------------------------------- mapped files

TEST(MappedFiles, HoldTheWholeFileWithLengthInFrontAndNulBehind)
{
    // The page size is asked for at run time so that the "page" case fills its last page exactly
    // on the running system. The NUL then has no slack space in the mapping to fall into.
    long page = sysconf(_SC_PAGESIZE);
    struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"short", "hello"},
        {"page", std::string(static_cast<size_t>(page), 'p')}, // NUL lies in the page behind the file
        {"binary", std::string("\0\x01\xff\0", 4)},
        {"large", std::string(3 * static_cast<size_t>(page) + 17, 'x')},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write_file(c.name, c.contents);
        uint8_t* data = mapfile(path.c_str());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(mapped_length(data), c.contents.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), c.contents.size()), c.contents);
        EXPECT_EQ(data[c.contents.size()], 0);
        // For the empty file this overwrites the terminating NUL, so that byte has to be writable
        // as well.
        data[0] = 'w'; // a private, writable copy
    }
    // Checked after the buffers were changed: the file must still hold its first letter, 'h', and
    // not the 'w' stored through the mapping.
    EXPECT_EQ(read_file(scratch_dir() + "/short"), "hello") << "writing to the buffer changed the file";
}

TEST(MappedFiles, MissingFilesAndDirectoriesCannotBeOpened)
{
    EXPECT_EQ(mapfile((scratch_dir() + "/does-not-exist").c_str()), nullptr);
    EXPECT_EQ(mapfile(scratch_dir().c_str()), nullptr);
}

// ---------------------------------------------------------------- target words

struct TaddrCase {
    const char* format;
    int64_t value;
    std::vector<uint8_t> bytes;
};

// Turns a format name into its index in the null-terminated table fff, the form in which
// gvars.dest_format selects the output format.
int format_index(const char* name)
{
    for (int i = 0; fff[i]; i++)
        if (!strcmp(fff[i]->name, name))
            return i;
    // A non-fatal failure, since the fatal assertions of googletest can only be used in functions
    // that return void. Index 0 lets the caller carry on.
    ADD_FAILURE() << "no format " << name;
    return 0;
}

TEST(TargetWords, WritetaddrUsesTheOutputFormatsWidthAndOrder)
{
    const TaddrCase cases[] = {
        {"amigahunk", 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {"elf32i386", 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {"amsdos", 0x1234, {0x34, 0x12}},
        {"cbmprg", 0x801, {0x01, 0x08}},
        {"rawbin1", 0x11223344, {0x44, 0x33, 0x22, 0x11}}, // no byte order: little-endian
    };
    fresh_gvars();
    for (const TaddrCase& c : cases) {
        SCOPED_TRACE(c.format);
        gvars.dest_format = static_cast<uint8_t>(format_index(c.format));
        uint8_t buf[8] = {};
        // The return value is the number of bytes written, which depends on the format's address
        // size: 4 for amigahunk, 2 for amsdos.
        EXPECT_EQ(writetaddr(&gvars, buf, c.value), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.bytes.size()), c.bytes);
    }
}

// The pattern is tied to the address and not to the start of the fill. With big-endian amigahunk,
// 0x4e belongs on even addresses and 0x71 on odd ones, so a fill from an odd address begins with
// 0x71. A little-endian format swaps the two. Zero or negative counts must write nothing.
TEST(TargetWords, Memset16LaysThePatternOverEvenAddresses)
{
    struct {
        const char* format;
        size_t start;
        long n;
        std::vector<uint8_t> expected; // bytes from start, then one guard byte
    } cases[] = {
        {"amigahunk", 0, 5, {0x4e, 0x71, 0x4e, 0x71, 0x4e, 0xee}},
        {"amigahunk", 1, 4, {0x71, 0x4e, 0x71, 0x4e, 0xee}},
        {"elf32i386", 0, 4, {0x71, 0x4e, 0x71, 0x4e, 0xee}},
        {"elf32i386", 1, 3, {0x4e, 0x71, 0x4e, 0xee}},
        {"amigahunk", 0, 0, {0xee}},
        {"amigahunk", 0, -3, {0xee}},
    };
    fresh_gvars();
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " start " << c.start << " n " << c.n);
        gvars.dest_format = static_cast<uint8_t>(format_index(c.format));
        // The alignment matters: it makes start 0 an even address and start 1 an odd one, which
        // the expected bytes depend on.
        uint8_t* buf = static_cast<uint8_t*>(alloc(16)); // 16-byte aligned
        memset(buf, 0xee, 16);
        memset16(&gvars, buf + c.start, 0x4e71, c.n);
        EXPECT_EQ(std::vector<uint8_t>(buf + c.start, buf + c.start + c.expected.size()), c.expected);
    }
}

// ---------------------------------------------------------------- output helpers

TEST(Output, WritersProduceTheirBytes)
{
    fresh_gvars();
    std::string path = scratch_dir() + "/out.bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwritex(f, "AB", 2);
    fwritex(f, "ignored", 0);
    fwrite8(f, 0x01);
    fwrite16be(f, 0x0203);
    fwrite16le(f, 0x0405);
    fwrite32be(f, 0x06070809);
    fwrite32le(f, 0x0a0b0c0d);
    // 15 bytes so far: pad to 16, then a gap of 3, then nothing for 0 and -1
    fwrite_align(f, 4, 15);
    fwritegap(f, 3);
    fwritegap(f, 0);
    fwritegap(f, -1);
    // 20 is already a multiple of 2^2, so this adds nothing.
    fwrite_align(f, 2, 20);
    fclose(f);
    std::string expected = std::string("AB\x01\x02\x03\x05\x04\x06\x07\x08\x09\x0d\x0c\x0b\x0a", 15) +
                           std::string(1, '\0') + std::string(3, '\0');
    EXPECT_EQ(read_file(path), expected);
}

TEST(Output, LongGapsAreWrittenInFull)
{
    fresh_gvars();
    std::string path = scratch_dir() + "/gap.bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Long enough that a gap written in pieces from a smaller zero buffer would show a wrong piece
    // count or remainder. The 0xff behind it marks where the gap ends.
    fwritegap(f, 2500);
    fwrite8(f, 0xff);
    fclose(f);
    std::string s = read_file(path);
    ASSERT_EQ(s.size(), 2501u);
    EXPECT_EQ(s.find_first_not_of('\0'), 2500u);
}

TEST(OutputDeathTest, FailedWriteIsFatalError31WithTheOutputName)
{
    fresh_gvars();
    // The message must name the output file from the options, not the path of the stream that
    // failed.
    gvars.dest_name = "prog.out";
    std::string path = write_file("readonly", "x");
    EXPECT_EXIT(
        {
            FILE* f = fopen(path.c_str(), "rb"); // writing to a read stream fails
            fwrite32be(f, 1);
        },
        testing::ExitedWithCode(1), "Fatal error 31: Error while writing to prog\\.out\\.\nAborting\\.");
    // The alignment is a log2 value, so 14 asks for 2^14 = 16384 bytes, above the limit of 8192.
    EXPECT_EXIT(
        {
            FILE* f = fopen(path.c_str(), "rb");
            fwrite_align(f, 14, 1);
        },
        testing::ExitedWithCode(1), "INTERNAL ERROR: fwrite_align\\(\\): Alignment > 8192 required");
}

// ---------------------------------------------------------------- directories

TEST(Directories, ListingShowsOnlyPlainVisibleFiles)
{
    // The directories must be made before write_file puts files into them. Symbolic links are
    // judged by their target: libc.so leads to a file and is listed, linkdir leads to a directory
    // and is left out like subdir.
    std::string dir = scratch_dir() + "/listing";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/subdir").c_str(), 0755);
    write_file("listing/libc.so.1", "");
    write_file("listing/libc.so.2", "");
    write_file("listing/.hidden", "");
    symlink("libc.so.2", (dir + "/libc.so").c_str());
    symlink("subdir", (dir + "/linkdir").c_str());

    void* h = open_dir(dir.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<std::string> names;
    while (const char* n = read_dir(h))
        names.push_back(n);
    close_dir(h);
    // A directory is read in no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"libc.so", "libc.so.1", "libc.so.2"}));

    EXPECT_EQ(open_dir((dir + "/none").c_str()), nullptr);
    // Closing a null handle is allowed, so a caller may pass on the result of a failed open_dir.
    close_dir(nullptr);
}

TEST(Directories, SetExecGivesRwxRXRX)
{
    std::string path = write_file("prog", "x");
    // Starts from a mode without any execute bits, so the result cannot come from the way the file
    // was created.
    chmod(path.c_str(), 0600);
    set_exec(path.c_str());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// ---------------------------------------------------------------- diagnostics

TEST(Diagnostics, MessageTableHasALevelForEveryNumber)
{
    // Entry 0 is a placeholder with level 0 and an empty text; real messages start at 1. A new
    // entry needs a text and a level from 1 to 3 to pass.
    EXPECT_STREQ(errors[0].text, "");
    EXPECT_EQ(errors[0].level, 0);
    for (int i = 1; i < NUM_ERRORS; i++) {
        EXPECT_GE(errors[i].level, 1) << i;
        EXPECT_LE(errors[i].level, 3) << i;
        EXPECT_GT(strlen(errors[i].text), 0u) << i;
    }
}

TEST(Diagnostics, WarningsPrintUnlessSuppressedAndChangeNoStatus)
{
    fresh_gvars();
    testing::internal::CaptureStderr();
    error(122, "amigahunk");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning 122: Relocation table format not supported by selected output format - reverting to "
              "amigahunk's standard.\n");
    EXPECT_EQ(gvars.return_code, 0);
    EXPECT_EQ(gvars.errors_seen, 0);

    gvars.dont_warn = 1;
    testing::internal::CaptureStderr();
    error(2, "-zz");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Diagnostics, ErrorsSetTheStatusAndGoOn)
{
    fresh_gvars();
    gvars.dont_warn = 1; // does not silence errors
    testing::internal::CaptureStderr();
    error(21, "a.o", ".text", 0x1c, "printf");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 21: a.o (.text+0x1c): Reference to undefined symbol printf.\n");
    // One error sets three fields: the exit status, the flag that errors occurred and the running
    // count that is compared with max_errors.
    EXPECT_EQ(gvars.return_code, 1);
    EXPECT_EQ(gvars.errors_seen, 1);
    EXPECT_EQ(gvars.error_count, 1);
}

TEST(DiagnosticsDeathTest, FatalErrorsAbortWithStatus1)
{
    fresh_gvars();
    gvars.dont_warn = 1;
    // The anchors make this the complete stderr output, so nothing may be printed before or after
    // the message. Suppressed warnings do not affect it.
    EXPECT_EXIT(error(8, "x.o", "No such file or directory"), testing::ExitedWithCode(1),
                "^Fatal error 8: Cannot open \"x\\.o\": No such file or directory\\.\nAborting\\.\n$");
    EXPECT_EXIT(ierror("%s(): %d things", "probe", 3), testing::ExitedWithCode(1),
                "^\nINTERNAL ERROR: probe\\(\\): 3 things\\.\nAborting\\.\n$");
    // NUM_ERRORS is one past the last valid number and must be caught before the table is read.
    // Number 0 lies inside the table but has no usable level, hence the different message below.
    EXPECT_EXIT(error(NUM_ERRORS), testing::ExitedWithCode(1), "INTERNAL ERROR: error\\(\\)");
    EXPECT_EXIT(error(0), testing::ExitedWithCode(1), "^\nINTERNAL ERROR: Illegal error type 0\\.\nAborting\\.\n$");
}

// fatal() reports exactly as error() does for a fatal message, and refuses
// a message that would not end the program.
TEST(DiagnosticsDeathTest, FatalIsOnlyForFatalMessages)
{
    fresh_gvars();
    EXPECT_EXIT(fatal(8, "x.o", "No such file or directory"), testing::ExitedWithCode(1),
                "^Fatal error 8: Cannot open \"x\\.o\": No such file or directory\\.\nAborting\\.\n$");
    // Covers the placeholder, two messages that do not end the program and the first number past
    // the table. All must be refused, because code after a call to fatal() relies on it not
    // returning.
    for (int number : {0, 21, 64, NUM_ERRORS})
        EXPECT_EXIT(fatal(number, "x.o", "y", "z"), testing::ExitedWithCode(1),
                    "INTERNAL ERROR: fatal\\(\\): message -?[0-9]+ is not a fatal error");
}

// Work kept for later (allow_later, keep_later) is done, and its messages
// reported, before any other message, once; allow_later(false) does what
// is still kept. With one thread nothing may be kept.
namespace {
// kept_work takes no arguments, so the number of its runs is kept in a global that the test resets
// before use.
int kept_runs;
void kept_work()
{
    kept_runs++;
    // Reports from inside the kept work, which itself runs on behalf of another message. The work
    // must be taken off the queue before it runs, or this call would start it again.
    error(21, "kept.o", ".text", 4, "f");
}
} // namespace

TEST(Diagnostics, KeptWorkReportsBeforeTheNextMessage)
{
    fresh_gvars();
    // Keeping work needs more than one thread; with a thread count of 1, as set further down,
    // allow_later(true) has no effect.
    set_thread_count(2);
    allow_later(true);
    EXPECT_TRUE(later_allowed());
    kept_runs = 0;
    keep_later(kept_work);
    testing::internal::CaptureStderr();
    error(21, "next.o", ".data", 8, "g");
    error(21, "last.o", ".data", 12, "h");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error 21: kept.o (.text+0x4): Reference to undefined symbol f.\n"
              "Error 21: next.o (.data+0x8): Reference to undefined symbol g.\n"
              "Error 21: last.o (.data+0xc): Reference to undefined symbol h.\n");
    EXPECT_EQ(kept_runs, 1);

    keep_later(kept_work);
    testing::internal::CaptureStderr();
    // No message follows this time, so switching the permission off is what runs the work and
    // prints its message.
    allow_later(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error 21: kept.o (.text+0x4): Reference to undefined symbol f.\n");
    EXPECT_EQ(kept_runs, 2);
    EXPECT_FALSE(later_allowed());

    set_thread_count(1);
    allow_later(true);
    EXPECT_FALSE(later_allowed());
    allow_later(false);
    set_thread_count(0);
}

// A fatal error of parallel work that logs its messages: with
// stop_at_fatal it is logged and stops the piece (StoppedByFatal), printing
// nothing; replayed, it ends the program after the messages in front of
// it. Without, it is an internal error.
TEST(DiagnosticsDeathTest, FatalOfLoggedWorkStopsThePiece)
{
    fresh_gvars();
    MessageLog log;
    bool stopped = false, went_on = false;
    testing::internal::CaptureStderr();
    // One item in pieces of one: the body runs as parallel work, which is the setting these
    // logging functions are made for, yet the result stays predictable.
    parallel_for(1, 1, [&](size_t, size_t) {
        log_messages(&log);
        stop_at_fatal(true);
        try {
            error(21, "a.o", ".text", 0, "f");
            fatal(8, "x.o", "No such file or directory");
            // Must not be reached: fatal() leaves by throwing StoppedByFatal, so callers never see
            // it return.
            went_on = true;
        } catch (const StoppedByFatal&) {
            stopped = true;
        }
        // Both settings are undone before the piece ends, also after the exception, so that they
        // do not carry over to later work and no pointer to the local log remains in use.
        stop_at_fatal(false);
        log_messages(nullptr);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(went_on);
    // The ordinary error is entry 0 and the fatal one entry 1. The fatal message is logged before
    // the throw, so the replay can print both in their original order.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[1].number, 8);
    EXPECT_EXIT(replay_messages(log), testing::ExitedWithCode(1),
                "^Error 21: a\\.o \\(\\.text\\+0x0\\): Reference to undefined symbol f\\.\n"
                "Fatal error 8: Cannot open \"x\\.o\": No such file or directory\\.\nAborting\\.\n$");

    // Logs its messages but does not call stop_at_fatal, so a fatal message has no way to end the
    // piece and must be reported as an internal error.
    auto unprepared = [] {
        MessageLog l;
        parallel_for(1, 1, [&](size_t, size_t) {
            log_messages(&l);
            fatal(8, "x.o", "No such file or directory");
        });
    };
    EXPECT_EXIT(unprepared(), testing::ExitedWithCode(1), "INTERNAL ERROR: error\\(\\): message 8 cannot be reported");
}

// After max_errors errors the user is asked; 'n' ends the link with status
// 1, anything else goes on.
TEST(DiagnosticsDeathTest, QuestionAfterMaxErrors)
{
    // Covers a lower-case and an upper-case no, the latter without a newline, then yes and an
    // empty input. At end of file there is no answer, and the link goes on.
    for (const char* answer : {"n\n", "N", "y\n", ""}) {
        SCOPED_TRACE(answer);
        std::string in = write_file("answer", answer);
        std::string out = scratch_dir() + "/question";
        // Removes the output of the previous round, so that the final comparison cannot succeed
        // with an old prompt if the child fails early.
        remove(out.c_str());
        bool stops = answer[0] == 'n' || answer[0] == 'N';
        // The exit status tells the outcomes apart: 1 means the user stopped the link, 7 that it
        // went on with errors_seen still set and error_count back at 0, 4 that these fields were
        // wrong, and 3 that a stream could not be redirected. With max_errors at 2, the first
        // error only counts and the second asks.
        EXPECT_EXIT(
            {
                fresh_gvars();
                gvars.max_errors = 2;
                if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout))
                    exit(3);
                error(62);
                error(94); // the second error asks
                exit(gvars.errors_seen && gvars.error_count == 0 ? 7 : 4);
            },
            testing::ExitedWithCode(stops ? 1 : 7), "Error 94");
        // The prompt must appear exactly once for each kind of answer. It is read after the child
        // has ended, since its exit flushes stdout to the file.
        EXPECT_EQ(read_file(out), "Do you want to continue (y/n) ? ");
    }
}

} // namespace

// Known digests of messages around the padding boundaries: 55 bytes leave
// room for the length in the last block, 56 do not, 64 fill one block.
TEST(Digests, Sha1AndMd5MatchKnownValuesAcrossPaddingBoundaries)
{
    struct Case {
        size_t len;
        char fill;
        const char* sha1;
        const char* md5;
    };
    // Both digests append one marker byte and an 8-byte length: 55 + 1 + 8 = 64 fits one block,
    // while 56 + 9 = 65 forces a second. At 64 the padding fills a block of its own, and 1000 runs
    // through several full blocks first.
    static const Case cases[] = {
        {0, 'a', "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
        {55, 'a', "c1c8bbdc22796e28c0e15163d20899b65621d65a", "ef1772b6dff9a122358552954ad0df65"},
        {56, 'a', "c2db330f6083854c99d4b5bfb6e8f29f201be699", "3b0c8ac703f828b04c6c197006d17218"},
        {64, 'a', "0098ba824b5c16427bd7a1122a5a442a25ec644d", "014842d480b571495a4a0363793f7367"},
        {1000, 'a', "291e9a6c66994949b57ba5e650361e98fc36b1ba", "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    auto hex = [](const uint8_t* d, size_t n) {
        std::string s;
        // Room for two hex digits and the NUL that snprintf adds.
        char b[3];
        for (size_t k = 0; k < n; k++) {
            snprintf(b, sizeof b, "%02x", d[k]);
            s += b;
        }
        return s;
    };
    for (const Case& c : cases) {
        std::string m(c.len, c.fill);
        uint8_t s[20], d[16];
        sha1_digest(reinterpret_cast<const uint8_t*>(m.data()), m.size(), s);
        md5_digest(reinterpret_cast<const uint8_t*>(m.data()), m.size(), d);
        EXPECT_EQ(hex(s, 20), c.sha1) << c.len;
        EXPECT_EQ(hex(d, 16), c.md5) << c.len;
    }
    uint8_t s[20], d[16];
    sha1_digest(reinterpret_cast<const uint8_t*>("abc"), 3, s);
    md5_digest(reinterpret_cast<const uint8_t*>("abc"), 3, d);
    EXPECT_EQ(hex(s, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
}
