// The nork reader: numbers, identification, sections, relocations,
// symbols, archives, and damaged files that must stop with a numbered
// error instead of reading outside the file.
#include "driver/fff.h"
#include "engine_fixture.h"

#include <vector>

using namespace enginetest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Both constants are positions in the fff[] table of target formats. They choose the reader, while
// Obj::be chooses the order code written into the bytes; a test that wants a readable object has
// to keep the two in step.
constexpr uint8_t LE = FMT_NORK_LE, BE = FMT_NORK_BE;

// ---------------------------------------------------------------- a small encoder

std::string unum(uint64_t v)
{
    // A value up to 127 is its own single byte. A larger one becomes a count byte 0x80 + n
    // followed by n bytes, lowest first, whatever the object's byte order: 0x1234 is written as 82
    // 34 12.
    if (v < 0x80)
        return std::string(1, static_cast<char>(v));
    std::string s;
    // The early return has dealt with small values, so the loop runs at least once and stops at
    // the highest non-zero byte. Eight bytes are the most a 64-bit value yields, which makes 0x88
    // the largest count byte written here.
    while (v) {
        s += static_cast<char>(v & 0xff);
        v >>= 8;
    }
    return std::string(1, static_cast<char>(0x80 + s.size())) + s;
}

// Signed counterpart of unum. The bytes behind the count are two's complement, so the top bit of
// the last byte carries the sign: -1 is 81 ff, and 128 needs 82 80 00 because 81 80 would read
// back as -128.
std::string snum(int64_t v)
{
    if (v >= 0 && v < 0x80)
        return std::string(1, static_cast<char>(v));
    int n = 1;
    // Finds the smallest n whose signed range holds v; for n = 1 that range is -128 to 127.
    // Testing n < 8 first also keeps the shift at 55 bits or less, since int64_t has no room for
    // the limit of an eight-byte number.
    while (n < 8 && !(v >= -(int64_t(1) << (8 * n - 1)) && v < (int64_t(1) << (8 * n - 1))))
        n++;
    std::string s;
    // Shifting the unsigned copy works on the plain bit pattern, so negative values give their
    // two's complement bytes from the lowest up.
    for (int i = 0; i < n; i++)
        s += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
    return std::string(1, static_cast<char>(0x80 + n)) + s;
}

// The NUL is added as a character. Adding the string literal "\0" would append nothing, because a
// literal ends at its first NUL.
std::string cstr(const std::string& s) { return s + '\0'; }

// One relocation record, with its members in the order Obj::bytes writes them. The field it
// patches begins bpos bits behind byte offset and is bsiz bits wide.
struct RelDesc {
    int type;
    uint64_t offset;
    int bpos, bsiz;
    // The mask picks the bits of the value that go into the field: -1 takes them all, 0xffff0000
    // the high half. Both members are written with snum, so negative numbers survive.
    int64_t mask, addend;
    // Counts the symbol records from 1, so 1 is the first entry of Obj::syms. With 0 the record
    // names no symbol, which the reader reports as an error.
    uint64_t sym;
};

// One section with its contents and relocations. Setting size above data.size() describes a
// section whose remaining bytes are zero and not stored in the file.
struct SecDesc {
    std::string name, attr;
    // Given in bytes. The reader keeps the exponent instead, so 4 is expected back as 2, 16 as 4,
    // and 0 as 0.
    uint64_t align;
    std::string data;
    int64_t size = -1; // -1: the size of data
    std::vector<RelDesc> relocs = {};
};

// One symbol record. The tests use type 1 for a symbol in a section, 2 for an external one and 3
// for an absolute one. In flags the low three bits tell what the symbol is (1 object, 2 function,
// 3 section, 4 file), 0x08 makes it global, 0x20 common and 0x40 weak.
struct SymDesc {
    std::string name;
    int type;
    int flags;
    // Number of the defining section counted from 1, or 0 for a symbol that lies in none.
    int sec;
    int64_t value = 0;
    uint64_t size = 0;
    // These two let a test supply encodings that unum and snum do not produce, such as a count of
    // zero or of nine bytes. An empty string means that value or size is encoded in the normal
    // way.
    std::string raw_value = {}; // encoded value bytes instead of `value`
    std::string raw_size = {};
};

// Description of a whole object file, which bytes() turns into the file's contents. A default Obj
// has no symbols and no sections and is still a file the reader identifies.
struct Obj {
    bool be = true;
    std::vector<SymDesc> syms;
    std::vector<SecDesc> secs;
    int bits = 8;
    int addrbytes = 4;

    std::string bytes() const
    {
        // The order is fixed: magic, order code, bits per byte, bytes per address, CPU name, the
        // two counts, the symbol records, then the sections. The section count comes before the
        // symbol count although the symbol records come first.
        std::string b = "NORK";
        // This code is the one place where be has an effect. Numbers are stored lowest byte first
        // in both cases, and section data is copied as the test gave it.
        b += static_cast<char>(be ? 1 : 2);
        b += unum(bits) + unum(addrbytes) + cstr("cpu");
        b += unum(secs.size()) + unum(syms.size());
        for (const SymDesc& s : syms) {
            b += cstr(s.name) + unum(s.type) + unum(s.flags) + unum(s.sec);
            b += s.raw_value.empty() ? snum(s.value) : s.raw_value;
            b += s.raw_size.empty() ? unum(s.size) : s.raw_size;
        }
        for (const SecDesc& s : secs) {
            b += cstr(s.name) + cstr(s.attr) + unum(0) + unum(s.align);
            // A negative size stands for the length of data, so that 0 remains usable as a real
            // size.
            b += unum(s.size < 0 ? s.data.size() : static_cast<uint64_t>(s.size));
            // The number of relocations and the length of the data both stand before the data,
            // while the relocation records follow it. The size written above and the data length
            // may differ, which is how a zero tail comes about.
            b += unum(s.relocs.size()) + unum(s.data.size()) + s.data;
            for (const RelDesc& r : s.relocs)
                b += unum(r.type) + unum(r.offset) + unum(r.bpos) + unum(r.bsiz) + snum(r.mask) + snum(r.addend) +
                     unum(r.sym);
        }
        return b;
    }
};

// Builds one archive member: a header of 60 characters, the data, and a filler byte where needed.
// The archive magic is not part of it; callers put "!<arch>\n" in front of the first member.
std::string ar_member(const std::string& name, const std::string& data)
{
    // The field widths 16 + 12 + 6 + 6 + 8 + 10 and the two closing characters add up to 60, and
    // snprintf needs one more for its NUL. Names may have at most 15 characters, as the slash
    // takes the sixteenth column.
    char h[61];
    snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", (name + "/").c_str(), "0", "0", "0", "644",
             data.size());
    std::string m = std::string(h, 60) + data;
    // Members start at even offsets, so data of odd length is followed by a newline. The size in
    // the header does not count that byte.
    if (data.size() & 1)
        m += '\n';
    return m;
}

// The file's bytes in a buffer of exactly their size, so that a read past
// the end is caught by the address sanitizer.
uint8_t* exact_copy(const std::string& b)
{
    // The buffer is not freed here. Sections may point straight into it, as SectionContents
    // checks, so it has to outlive the read.
    uint8_t* p = static_cast<uint8_t*>(alloc(b.size()));
    memcpy(p, b.data(), b.size());
    return p;
}

// Runs the recognition step alone and returns its answer: ID_OBJECT, ID_LIBARCH, 0 for a file that
// is not of this format, or -1 for an archive to be ignored. It does not reset the link state, so
// the caller does that first.
int identify(uint8_t format, const std::string& bytes)
{
    uint8_t* p = exact_copy(bytes);
    return fff[format]->identify(&gvars, "t.o", p, bytes.size(), false);
}

// Identifies and reads one file as the loader would; returns its file.
LinkFile* read_file(uint8_t format, const std::string& bytes, const char* path = "t.o")
{
    GlobalVars* gv = &gvars;
    gv->endianness = fff[format]->endianness;
    uint8_t* p = exact_copy(bytes);
    int type = fff[format]->identify(gv, base_name(path), p, bytes.size(), false);
    // EXPECT is used because ASSERT cannot leave a function that returns a value. After a failed
    // identification the file is read as an object, so the test goes on with the failure recorded.
    EXPECT_GT(type, 0) << "not identified by " << fff[format]->name;
    LinkFile* lf = newrec<LinkFile>();
    lf->pathname = path;
    lf->filename = base_name(path);
    lf->format = format;
    lf->data = p;
    lf->length = static_cast<uint32_t>(bytes.size());
    lf->type = static_cast<uint8_t>(type > 0 ? type : ID_OBJECT);
    // readconv receives nothing but the link state and this record, so path, format, data, length
    // and type have to be filled in before the call.
    fff[format]->readconv(gv, lf);
    return lf;
}

// Reads one object into a fresh link state, so symbols and error counts of an earlier table row
// cannot show up in the next one.
ObjectUnit* read_object(uint8_t format, const Obj& o)
{
    fresh_link();
    read_file(format, o.bytes());
    EXPECT_FALSE(gvars.selobjects.empty());
    // A plain object is appended to selobjects, so the last entry is the one just read. The cast
    // takes the list node for the ObjectUnit itself and relies on the node standing at its start.
    return reinterpret_cast<ObjectUnit*>(gvars.selobjects.last());
}

// Returns the nth section of an object, counted from 1 like the section numbers in symbol records,
// or nullptr if the object has fewer.
Section* section(ObjectUnit* obj, int n)
{
    int i = 1;
    for (Section* s : each<Section>(obj->sections))
        if (i++ == n)
            return s;
    return nullptr;
}

// Built from a count, because a literal made of NULs would turn into an empty string.
const std::string ZERO4(4, '\0');

// ---------------------------------------------------------------- numbers

TEST(Nork, VariableLengthNumbers)
{
    // The same bytes are stored as the value and as the size of a symbol, which the reader takes
    // as signed and as unsigned. So 81 ff has to give -1 and 255. The size is compared in 32 bits,
    // which is why the nine-byte number leaves 0x04030201 there, and its ninth byte is dropped
    // from the value too.
    struct {
        std::string bytes;
        int64_t as_signed;
        uint32_t as_unsigned;
    } rows[] = {
        {"\x05", 5, 5},
        {"\x80", 0, 0},
        {"\x81\xff", -1, 255},
        {"\x82\x34\x12", 0x1234, 0x1234},
        {"\x7f", 127, 127},
        {std::string("\x82\x00\x80", 3), -0x8000, 0x8000},
        {std::string("\x89\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10), 0x0807060504030201, 0x04030201},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.bytes));
        Obj o;
        o.secs = {{".data", "ad", 1, ZERO4}};
        o.syms = {{"n", 3, 0x08, 0, 0, 0, r.bytes, r.bytes}};
        ObjectUnit* obj = read_object(BE, o);
        Symbol* s = findsymbol(&gvars, nullptr, "n");
        ASSERT_NE(s, nullptr);
        // An absolute symbol that names section 0 is still tied to a section of its own object, so
        // the object can be reached from the symbol.
        EXPECT_EQ(s->relsect->obj, obj);
        EXPECT_EQ(s->value, r.as_signed);
        EXPECT_EQ(s->size, r.as_unsigned);
    }
}

// ---------------------------------------------------------------- identify

TEST(Nork, IdentifiesItsOwnByteOrderAndArchives)
{
    fresh_link();
    Obj be, le;
    le.be = false;
    std::string bobj = be.bytes(), lobj = le.bytes();
    std::string arch = "!<arch>\n";
    // Each row is offered to both readers, and at most one may accept it. An archive is judged by
    // the members in it: one big-endian object makes it a big-endian library although junk
    // follows.
    struct {
        const char* what;
        std::string bytes;
        int as_le, as_be;
    } rows[] = {
        {"big-endian object", bobj, 0, ID_OBJECT},
        {"little-endian object", lobj, ID_OBJECT, 0},
        {"only the magic and the code", "NORK\x01", 0, ID_OBJECT},
        {"four bytes are too few", "NORK", 0, 0},
        {"another magic", "NORX\x01\x08\x04", 0, 0},
        {"archive whose first member is big-endian", arch + ar_member("a.o", bobj) + ar_member("x", "junk"), 0,
         ID_LIBARCH},
        {"archive of something else", arch + ar_member("a.o", "ELF..."), 0, 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(identify(LE, r.bytes), r.as_le);
        EXPECT_EQ(identify(BE, r.bytes), r.as_be);
    }
    // The archive magic with no member behind it gives -1 and a warning, which differs from 0, the
    // answer for a file of another format.
    CaptureStderr();
    EXPECT_EQ(identify(LE, arch), -1);
    EXPECT_EQ(GetCapturedStderr(), "Warning 38: t.o: Empty archive ignored.\n");
}

// ---------------------------------------------------------------- sections

TEST(Nork, SectionAttributes)
{
    // The letters add up: a sets SF_ALLOC, w and x add protections, and c, d and u choose the
    // type. Read permission is present without a letter, and upper case counts like lower case.
    struct {
        const char* attr;
        uint8_t type, flags, protection;
    } rows[] = {
        {"acx", ST_CODE, SF_ALLOC, SP_READ | SP_EXEC},
        {"adw", ST_DATA, SF_ALLOC, SP_READ | SP_WRITE},
        {"u", ST_BSS, SF_UNINITIALIZED, SP_READ},
        {"AUW", ST_BSS, SF_ALLOC | SF_UNINITIALIZED, SP_READ | SP_WRITE},
        {"cd", ST_DATA, 0, SP_READ},   // a later type letter wins
        {"zq9", ST_DATA, 0, SP_READ},  // other letters are ignored
        {"", ST_DATA, 0, SP_READ},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.attr);
        Obj o;
        o.secs = {{"s", r.attr, 4, ZERO4}};
        Section* s = section(read_object(BE, o), 1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->type, r.type);
        EXPECT_EQ(s->flags, r.flags);
        EXPECT_EQ(s->protection, r.protection);
        // The alignment of 4 bytes in the record is kept as its exponent, 2.
        EXPECT_EQ(s->alignment, 2);
        EXPECT_EQ(s->id, 1);
    }
}

TEST(Nork, SectionContents)
{
    Obj o;
    o.be = false;
    // Three ways in which the size and the stored bytes relate: 4 of 16 bytes stored, all 4
    // stored, and an uninitialized section that has 2 bytes in the file although it is 32 bytes
    // long.
    o.secs = {
        {".grow", "ad", 16, "\x01\x02\x03\x04", 16},
        {".exact", "ad", 0, "\x05\x06\x07\x08"},
        {".bss", "au", 8, "\x09\x0a", 32},
    };
    ObjectUnit* obj = read_object(LE, o);
    Section* grow = section(obj, 1);
    Section* exact = section(obj, 2);
    Section* bss = section(obj, 3);
    ASSERT_TRUE(grow && exact && bss);
    // Larger than its bytes: it holds those, the other 12 are a zero tail.
    EXPECT_EQ(grow->size, 16u);
    EXPECT_EQ(grow->zerotail, 12u);
    ASSERT_EQ(held_size(grow), 4u);
    EXPECT_EQ(memcmp(grow->data, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(grow->alignment, 4);
    // Exactly as many bytes as the size: the section points into the file.
    LinkFile* lf = obj->lnkfile;
    // The pointer has to lie inside the file buffer, which shows that the contents were not
    // copied.
    EXPECT_GE(exact->data, lf->data);
    EXPECT_LT(exact->data, lf->data + lf->length);
    EXPECT_EQ(memcmp(exact->data, "\x05\x06\x07\x08", 4), 0);
    EXPECT_EQ(exact->alignment, 0);
    // The two bytes stored for the uninitialized section are dropped; what remains is its size.
    EXPECT_EQ(bss->data, nullptr);
    EXPECT_EQ(bss->size, 32u);
    EXPECT_EQ(bss->id, 3);
}

// A relocation in the zero tail: the section comes to hold the bytes up to
// the end of its field (zeros, then the addend), no more.
TEST(Nork, ARelocationInTheZeroTailIsHeld)
{
    Obj o;
    o.be = true;
    o.syms = {{"ext", 2, 0x08, 0}};
    // Two bytes are stored for a section of 256 MiB, and the relocation patches 32 bits at offset
    // 40. The field ends at byte 44, so 44 bytes are what the section must hold.
    o.secs = {{".data", "adw", 4, "\x01\x02", 0x10000000, {{1, 40, 0, 32, -1, 0x11223344, 1}}}};
    ObjectUnit* obj = read_object(BE, o);
    EXPECT_EQ(gvars.errors_seen, 0);
    Section* d = section(obj, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size, 0x10000000u);
    ASSERT_GE(held_size(d), 44u);
    EXPECT_LE(held_size(d), 88u) << "held at most twice what the field needs";
    // The held bytes and the zero tail together make up the size; whoever enlarges the one has to
    // shrink the other by as much.
    EXPECT_EQ(d->size - d->zerotail, held_size(d));
    // 2 stored bytes, 38 zeros up to offset 40 and the 4 addend bytes make 44.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d->data), 44),
              std::string("\x01\x02", 2) + std::string(38, '\0') + "\x11\x22\x33\x44");
}

// ---------------------------------------------------------------- relocations

TEST(Nork, RelocationsAndTheirAddends)
{
    // Both byte orders get the same records, so the checks differ just where the contents are
    // compared.
    for (uint8_t fmt : {BE, LE}) {
        SCOPED_TRACE(fff[fmt]->name);
        Obj o;
        o.be = fmt == BE;
        o.syms = {
            {"local", 1, 0x00, 2, 8},     // 1: a symbol of section 2 at offset 8
            {"ext", 2, 0x08, 0},          // 2
            {"wext", 2, 0x40, 0},         // 3: weak external
        };
        o.secs = {
            {".text", "acx", 4, std::string(16, '\0'),
             -1,
             {
                 {1, 0, 0, 32, -1, 0x12345678, 2},   // absolute 32-bit external
                 {1, 4, 0, 16, 0xffff0000, 4, 1},    // high half of a section address ...
                 {1, 4, 0, 16, 0xffff, 4, 1},        // ... same symbol, offset, bit offset: one more field
                 {2, 8, 0, 16, -1, -2, 3},           // weak PC-relative
                 {0, 12, 0, 32, -1, 99, 2},          // type 0 is skipped
             }},
            {".data", "adw", 4, std::string(16, '\0')},
        };
        ObjectUnit* obj = read_object(fmt, o);
        EXPECT_EQ(gvars.errors_seen, 0);
        Section* text = section(obj, 1);
        Section* data = section(obj, 2);

        // References to external symbols are kept in xrefs, those to a section in relocs. Of the
        // five records one is skipped and two are joined, which leaves two in the first list and
        // one in the second.
        std::vector<Reloc*> xr, sr;
        for (Reloc* r : each<Reloc>(text->xrefs))
            xr.push_back(r);
        for (Reloc* r : each<Reloc>(text->relocs))
            sr.push_back(r);
        ASSERT_EQ(xr.size(), 2u);
        ASSERT_EQ(sr.size(), 1u);

        EXPECT_STREQ(xr[0]->xrefname, "ext");
        EXPECT_TRUE(isstdreloc(xr[0], R_ABS, 32));
        EXPECT_EQ(xr[0]->flags & RELF_WEAK, 0);
        EXPECT_STREQ(xr[1]->xrefname, "wext");
        EXPECT_EQ(xr[1]->rtype, R_PC);
        EXPECT_EQ(xr[1]->flags & RELF_WEAK, RELF_WEAK);
        EXPECT_EQ(xr[1]->addend, -2);

        // Relative to the symbol's section with the addend alone, and the
        // two records share one relocation with two fields.
        Reloc* pair = sr[0];
        EXPECT_EQ(pair->relocsect.ptr, data);
        EXPECT_EQ(pair->addend, 4);
        EXPECT_EQ(pair->offset, 4u);
        ASSERT_NE(pair->insert, nullptr);
        ASSERT_NE(pair->insert->next, nullptr);
        // The fields hang on the relocation in the order of their records, high half first.
        EXPECT_EQ(pair->insert->mask, 0xffff0000);
        EXPECT_EQ(pair->insert->next->mask, 0xffff);
        EXPECT_EQ(pair->insert->next->next, nullptr);

        // Addends are written into the contents in the object's byte order.
        const char* abs_be = "\x12\x34\x56\x78";
        const char* abs_le = "\x78\x56\x34\x12";
        EXPECT_EQ(memcmp(text->data, fmt == BE ? abs_be : abs_le, 4), 0);
        // The addend -2 cut to the 16 bits of its field is 0xfffe.
        EXPECT_EQ(read16(fmt == BE, text->data + 8), 0xfffe);
        EXPECT_EQ(read32(fmt == BE, text->data + 12), 0u); // the skipped record wrote nothing
    }
}

// The addend reaches the contents whatever the field held, and only the
// field's bits change: a field that holds its addend already, one that
// holds something else, a field far behind the relocation's offset (more
// bytes than the reader puts together aside) and a field of 12 bits in the
// middle of a byte pair.
TEST(Nork, AddendsReplaceWhatTheFieldHeld)
{
    // The far field starts 160 bits, or 20 bytes, behind offset 2, so its two bytes are 22 and 23.
    // The inner field skips 2 bits and clears the next 12 of ff ff, which leaves 11000000
    // 00000011, or c0 03.
    struct {
        const char* what;
        std::string data; // 32 bytes, big-endian
        RelDesc r;
        std::string want;
    } cases[] = {
        {"already there", std::string(4, '\xaa') + "\x12\x34\x56\x78" + std::string(24, '\xaa'),
         {1, 4, 0, 32, -1, 0x12345678, 1}, std::string(4, '\xaa') + "\x12\x34\x56\x78" + std::string(24, '\xaa')},
        {"something else", std::string(4, '\xaa') + "\xde\xad\xbe\xef" + std::string(24, '\xaa'),
         {1, 4, 0, 32, -1, 5, 1}, std::string(4, '\xaa') + std::string("\0\0\0\x05", 4) + std::string(24, '\xaa')},
        {"far field", std::string(32, '\xaa'), {1, 2, 160, 16, -1, 0x0102, 1},
         std::string(22, '\xaa') + "\x01\x02" + std::string(8, '\xaa')},
        {"inner bits", std::string(32, '\xff'), {1, 8, 2, 12, -1, 0, 1},
         std::string(8, '\xff') + "\xc0\x03" + std::string(22, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Obj o;
        o.syms = {{"ext", 2, 0x08, 0}};
        o.secs = {{".data", "adw", 4, c.data, -1, {c.r}}};
        ObjectUnit* obj = read_object(BE, o);
        EXPECT_EQ(gvars.errors_seen, 0);
        Section* sec = section(obj, 1);
        ASSERT_NE(sec, nullptr);
        // Comparing the whole section also catches a change to a byte outside the field.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(sec->data), sec->size), c.want);
    }
}

TEST(Nork, UnusableRelocationsAreError115AndSkipped)
{
    // In these records symbol 1 is loc, defined in the section, 2 is the external ext and 3 the
    // absolute abs. The section is 8 bytes long, so a 32-bit field at offset 6 would end at byte
    // 10, and a bit offset of 64 begins right behind the last byte.
    struct {
        const char* what;
        RelDesc reloc;
        const char* section_attr;
        const char* message; // nullptr: only the number is checked
    } rows[] = {
        {"type 17 names no relocation type", {17, 0, 0, 32, -1, 0, 2}, "ad",
         "Error 115: t.o (nork-be): Relocation type 17 (offset=0, bit-offset=0 bit-size=32 mask=0xffffffffffffffff "
         "refering to symbol <ext> (type 2) is not supported.\n"},
        {"a copy relocation is made by the linker, never read", {14, 0, 0, 32, -1, 0, 2}, "ad", nullptr},
        {"a load-relative relocation neither", {13, 0, 0, 32, -1, 0, 1}, "ad", nullptr},
        {"an unaligned absolute field has no computation", {11, 0, 0, 32, -1, 0, 2}, "ad", nullptr},
        {"a field wider than 64 bits", {1, 0, 0, 65, -1, 0, 2}, "ad", nullptr},
        {"a field of no bits", {1, 0, 0, 0, -1, 0, 2}, "ad", nullptr},
        {"symbol number 0", {1, 0, 0, 32, -1, 0, 0}, "ad",
         "Error 115: t.o (nork-be): Relocation type 1 (offset=0, bit-offset=0 bit-size=32 mask=0xffffffffffffffff "
         "refering to symbol <?> (type 0) is not supported.\n"},
        {"symbol number past the records", {1, 0, 0, 32, -1, 0, 9}, "ad", nullptr},
        {"an absolute symbol cannot be a target", {1, 0, 0, 32, -1, 0, 3}, "ad", nullptr},
        {"field ends behind the section", {1, 6, 0, 32, -1, 0, 2}, "ad", nullptr},
        {"field starts far behind the section", {1, 0x7fffffff, 0, 8, -1, 0, 2}, "ad", nullptr},
        {"bit offset behind the section", {1, 0, 64, 8, -1, 0, 2}, "ad", nullptr},
        {"an uninitialized section has no contents to patch", {1, 0, 0, 32, -1, 0, 2}, "au", nullptr},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        Obj o;
        o.syms = {{"loc", 1, 0, 1, 0}, {"ext", 2, 0x08, 0}, {"abs", 3, 0, 0, 5}};
        // The second record is a sound 8-bit reference to ext. It shows whether the reader finds
        // its place again after refusing the first.
        o.secs = {{".s", r.section_attr, 1, std::string(8, '\0'), -1, {r.reloc, {1, 0, 0, 8, -1, 1, 2}}}};
        CaptureStderr();
        ObjectUnit* obj = read_object(BE, o);
        std::string err = GetCapturedStderr();
        // With a full message the comparison also proves that one error was printed. Otherwise the
        // start of the output is checked, since the uninitialized section reports both of its
        // records.
        if (r.message)
            EXPECT_EQ(err, r.message);
        else
            EXPECT_EQ(err.rfind("Error 115: t.o (nork-be): Relocation type ", 0), 0u) << err;
        // The error sets the exit status but does not stop the reader.
        EXPECT_EQ(gvars.return_code, 1);
        // The bad record is dropped; the good one behind it is still read
        // (except in the section without contents, where it is bad too).
        Section* s = section(obj, 1);
        size_t n = 0;
        for (Reloc* x : each<Reloc>(s->xrefs)) {
            (void)x;
            n++;
        }
        EXPECT_EQ(n, strcmp(r.section_attr, "au") ? 1u : 0u);
    }
}

// ---------------------------------------------------------------- symbols

TEST(Nork, SymbolKinds)
{
    Obj o;
    o.secs = {{".text", "acx", 4, std::string(8, '\0')}};
    // Seven records cover the kinds: a global function, a weak object, a local file symbol, a
    // common symbol, an absolute one, an external one and a section symbol. The first five must be
    // entered, the last two must not.
    o.syms = {
        {"gfunc", 1, 0x08 | 2, 1, 4, 2}, {"wobj", 1, 0x48 | 1, 1, 0}, {"lfile", 1, 0x04, 1, 0},
        {"buf", 2, 0x28, 0, 8, 64},      {"lim", 3, 0x08, 0, 100},    {"ext", 2, 0x08, 0},
        {"secsym", 1, 0x03, 1, 0},
    };
    ObjectUnit* obj = read_object(BE, o);
    GlobalVars* gv = &gvars;
    Section* text = section(obj, 1);

    Symbol* g = findsymbol(gv, nullptr, "gfunc");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->bind, SYMB_GLOBAL);
    EXPECT_EQ(g->type, SYM_RELOC);
    EXPECT_EQ(g->info, SYMI_FUNC);
    EXPECT_EQ(g->relsect, text);
    EXPECT_EQ(g->value, 4);
    EXPECT_EQ(g->size, 2u);

    Symbol* w = findsymbol(gv, nullptr, "wobj");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->bind, SYMB_WEAK); // 0x40 wins over 0x08
    EXPECT_EQ(w->info, SYMI_OBJECT);

    Symbol* l = findlocsymbol(gv, obj, "lfile");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->bind, SYMB_LOCAL);
    EXPECT_EQ(l->info, SYMI_FILE);
    EXPECT_EQ(findsymbol(gv, nullptr, "lfile"), nullptr); // locals stay out of the global table

    // The record has the external type, but flag 0x20 turns it into a definition in the object's
    // own COMMON section.
    Symbol* c = findsymbol(gv, nullptr, "buf");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, SYM_COMMON);
    EXPECT_EQ(c->bind, SYMB_GLOBAL);
    EXPECT_EQ(c->relsect, obj->common);
    EXPECT_STREQ(c->relsect->name, "COMMON");
    EXPECT_EQ(c->value, 8);
    EXPECT_EQ(c->size, 64u);

    Symbol* a = findsymbol(gv, nullptr, "lim");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, SYM_ABS);
    EXPECT_EQ(a->value, 100);

    EXPECT_EQ(findlocsymbol(gv, obj, "ext"), nullptr); // external records define nothing
    EXPECT_EQ(findlocsymbol(gv, obj, "secsym"), nullptr); // section symbols are passed over
}

TEST(Nork, IllegalSymbolInfoIsError54)
{
    Obj o;
    o.secs = {{".text", "acx", 4, ZERO4}};
    // The low three bits of the first symbol's flags are 5, which stands for no known kind. The
    // error is not fatal: that symbol is left out, and the one behind it is still entered.
    o.syms = {{"odd", 1, 0x08 | 5, 1, 0}, {"fine", 1, 0x08, 1, 0}};
    CaptureStderr();
    read_object(BE, o);
    EXPECT_EQ(GetCapturedStderr(), "Error 54: t.o: Illegal symbol type 5 for odd in t.o.\n");
    EXPECT_EQ(findsymbol(&gvars, nullptr, "odd"), nullptr);
    EXPECT_NE(findsymbol(&gvars, nullptr, "fine"), nullptr);
}

// ---------------------------------------------------------------- archives

TEST(Nork, ArchiveMembersWaitInTheLibraryList)
{
    fresh_link();
    Obj a, b;
    a.secs = b.secs = {{".text", "acx", 4, ZERO4}};
    a.syms = {{"fa", 1, 0x08, 1, 0}};
    b.syms = {{"fb", 1, 0x08, 1, 0}};
    std::string ar = "!<arch>\n" + ar_member("first.o", a.bytes()) + ar_member("second.o", b.bytes());
    read_file(BE, ar, "lib/libx.a");
    // Members of a library go to libobjects instead of selobjects, in archive order. Their symbols
    // can be looked up all the same, and a member is named by the library's path with its own name
    // in parentheses.
    EXPECT_TRUE(gvars.selobjects.empty());
    EXPECT_EQ(module_order(gvars.libobjects), "first.o second.o");
    Symbol* fb = findsymbol(&gvars, nullptr, "fb");
    ASSERT_NE(fb, nullptr);
    EXPECT_STREQ(getobjname(fb->relsect->obj), "lib/libx.a(second.o)");
}

// ---------------------------------------------------------------- damaged files

TEST(NorkDeathTest, FatalErrorsOfTheReader)
{
    Obj be;
    be.secs = {{".text", "acx", 4, ZERO4}};
    Obj le = be;
    le.be = false;
    // Each copy of the sound object gets a single fault, so the message can be traced to that
    // fault alone.
    Obj bits = be, addr = be, symtype = be, symsec = be, relsec = be;
    bits.bits = 7;
    addr.addrbytes = 9;
    symtype.syms = {{"weird", 5, 0x08, 1, 0}};
    symsec.syms = {{"lost", 1, 0x08, 9, 0}};
    relsec.syms = {{"lost", 1, 0x28, 9, 4, 4}}; // a common symbol: only the relocation uses the number
    relsec.secs[0].relocs = {{1, 0, 0, 32, -1, 0, 1}};
    // The messages are regular expressions, hence the escaped parentheses. In the last row the
    // first member makes the archive big-endian, so the little-endian one behind it is the error.
    struct {
        const char* what;
        std::string bytes;
        const char* message;
    } rows[] = {
        {"7 bits per byte", bits.bytes(), "Fatal error 113: t.o \\(nork-be\\): 7 bits per byte are not supported"},
        {"9 bytes per address", addr.bytes(),
         "Fatal error 114: t.o \\(nork-be\\): 9 bytes per target-address are not supported"},
        {"symbol type 5", symtype.bytes(),
         "Fatal error 116: t.o \\(nork-be\\): Symbol type 5 for <weird> in section .text is not suported"},
        {"symbol in a section that does not exist", symsec.bytes(),
         "Fatal error 53: t.o: Symbol lost, defined in t.o, has an invalid reference to a non-existing section "
         "with index=9"},
        {"relocation against a section that does not exist", relsec.bytes(),
         "Fatal error 52: t.o: .text in t.o defines relocations relative to a non-existing section with index=9"},
        {"archive member of the other byte order", "!<arch>\n" + ar_member("a.o", be.bytes()) +
                                                       ar_member("b.o", le.bytes()),
         "Fatal error 41: t.o \\(nork-be\\): Illegal format / file corrupted"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The statement runs in a child process, which lets the reader end the program without
        // ending the tests. Resetting the state belongs inside, next to the read.
        EXPECT_EXIT(
            {
                fresh_link();
                read_file(BE, r.bytes);
            },
            testing::ExitedWithCode(1), r.message);
    }
}

TEST(NorkDeathTest, EveryTruncationIsReportedAsCorrupted)
{
    Obj o;
    o.syms = {{"main", 1, 0x08 | 2, 1, 0, 4}, {"ext", 2, 0x08, 0}};
    // This section has a zero tail and a relocation, so cuts fall into each kind of record the
    // format has.
    o.secs = {{".text", "acx", 4, std::string(8, '\x4e'), 16, {{1, 0, 0, 32, -1, 0x100, 2}}},
              {".data", "adw", 4, "\x01\x02"}};
    std::string full = o.bytes();
    // Five bytes, the magic and the order code, are the least that is identified. The complete
    // file is left out, as it is sound; the longest cut loses the last data byte.
    for (size_t n = 5; n < full.size(); n++) {
        SCOPED_TRACE(n);
        EXPECT_EXIT(
            {
                fresh_link();
                read_file(BE, full.substr(0, n));
            },
            testing::ExitedWithCode(1), "Fatal error 13: t.o: File format corrupted");
    }
}

TEST(NorkDeathTest, ImpossibleCountsAndSizesAreCorrupted)
{
    std::string head = std::string("NORK\x01", 5) + unum(8) + unum(4) + cstr("cpu");
    // The start of a section record up to its alignment. Each row that uses it goes on with the
    // size, the number of relocations and the data length.
    std::string sec = cstr(".t") + cstr("ad") + unum(0) + unum(1);
    // Most rows claim more than the rest of the file could hold. The section of 2^40 bytes is
    // refused for its size alone, since a section may be larger than its stored data. The last
    // name lacks its NUL because appending a literal does not add one.
    struct {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"2^60 sections", head + unum(uint64_t(1) << 60) + unum(0)},
        {"2^40 symbols", head + unum(0) + unum(uint64_t(1) << 40)},
        {"data size beyond the file", head + unum(1) + unum(0) + sec + unum(4) + unum(0) + unum(1000) + "ab"},
        {"2^40 relocations", head + unum(1) + unum(0) + sec + unum(4) + unum(uint64_t(1) << 40) + unum(0)},
        {"section of 2^40 bytes", head + unum(1) + unum(0) + sec + unum(uint64_t(1) << 40) + unum(0) + unum(0)},
        {"string without its end", head + unum(1) + unum(0) + ".text_without_nul"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EXIT(
            {
                fresh_link();
                read_file(BE, r.bytes);
            },
            testing::ExitedWithCode(1), "Fatal error 13: t.o: File format corrupted");
    }
}

TEST(NorkDeathTest, DamagedArchiveMemberNamesTheMember)
{
    Obj o;
    o.secs = {{".text", "acx", 4, ZERO4}};
    std::string good = o.bytes();
    // The header is made for the shortened data, so the archive itself is well formed and the
    // fault lies inside the member, which lost three of its four data bytes.
    std::string ar = "!<arch>\n" + ar_member("ok.o", good) + ar_member("cut.o", good.substr(0, good.size() - 3));
    EXPECT_EXIT(
        {
            fresh_link();
            read_file(BE, ar, "libz.a");
        },
        testing::ExitedWithCode(1), "Fatal error 13: libz.a\\(cut.o\\): File format corrupted");
}

// ---------------------------------------------------------------- writing

TEST(Nork, WritingIsRefused)
{
    // Pointers to the three writing methods let one loop check them for both formats.
    struct {
        void (*TargetFormat::*op)(GlobalVars*, FILE*);
        const char* message;
    } rows[] = {
        {&TargetFormat::writeobject, "Error 62: Target file format doesn't support relocatable objects.\n"},
        {&TargetFormat::writeexec, "Error 94: Target file format doesn't support executable files.\n"},
        {&TargetFormat::writeshared, "Error 129: Target file format doesn't support shared objects.\n"},
    };
    for (uint8_t fmt : {LE, BE})
        for (auto& r : rows) {
            SCOPED_TRACE(r.message);
            GlobalVars* gv = fresh_link(fmt);
            Capture out;
            CaptureStderr();
            (fff[fmt]->*r.op)(gv, out.f);
            // A refusal is one counted error and leaves the output file empty; the program goes on
            // running.
            EXPECT_EQ(GetCapturedStderr(), r.message);
            EXPECT_EQ(out.text(), "");
            EXPECT_EQ(gv->errors_seen, 1);
        }
}

} // namespace
