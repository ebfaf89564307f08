// The ar member iterator: the three ways of storing long names, special
// members, padding, and the checks that stop on damaged archives.
#include "engine/linker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Builds a bare 60-byte member header: 16 + 12 + 6 + 6 + 8 + 10 columns of blank-padded text and
// the 2-byte end marker. The size is written as given, with no contents attached, so a test can
// claim more bytes than follow, and another end marker can be passed to damage the header.
Bytes ar_header(const std::string& name, size_t size, const char* magic = "`\n")
{
    // One byte more than the header, for the terminator snprintf writes; the returned string
    // leaves it out.
    char h[61];
    snprintf(h, sizeof h, "%-16.16s%-12s%-6s%-6s%-8s%-10zu%.2s", name.c_str(), "0", "0", "0", "644", size, magic);
    return Bytes(h, 60);
}

// The header states the size without the padding byte, so a reader has to skip that byte on its
// own account.
Bytes ar_member(const std::string& name, const Bytes& data, bool pad = true)
{
    Bytes m = ar_header(name, data.size()) + data;
    if (pad && (data.size() & 1))
        m += '\n';
    return m;
}

struct Member {
    std::string name;
    Bytes data;
};

// Runs the iterator to its end and copies each name and its contents out of ai, which the next
// ar_extract call reuses. An archive that ar_init rejects gives the same empty result as one
// without members, so rejection has a test of its own.
std::vector<Member> members_of(Bytes& ar)
{
    std::vector<Member> out;
    ArchiveInfo ai;
    auto* p = reinterpret_cast<uint8_t*>(ar.data());
    if (!ar_init(&ai, p, ar.size(), "test.a"))
        return out;
    while (ar_extract(&ai))
        out.push_back({ai.name, Bytes(reinterpret_cast<char*>(ai.data), ai.size)});
    return out;
}

struct Case {
    const char* what;
    Bytes archive;
    std::vector<Member> expected;
};

const Bytes MAGIC = "!<arch>\n";

std::vector<Case> cases()
{
    // The first name takes 20 characters plus slash and newline, so the second starts at offset
    // 22, the number in the member name /22 below.
    Bytes gnu_table = "a_long_member_name.o/\nsecond_long_name.o/\n";
    // Here a newline alone ends a name: 22 characters and the newline put x.o at offset 23.
    Bytes sysv_table = "first_old_style_name.o\nx.o\n";
    // 18 characters and two NULs make the 20 bytes that #1/20 announces. The member's size field
    // counts them too: 20 + 7 = 27 for "payload", of which only the 7 are expected back as
    // contents.
    Bytes bsd_name = std::string("long_module_name.o") + std::string(2, '\0');
    return {
        {"an archive holding only the magic has no member", MAGIC, {}},
        {"a trailing slash and trailing blanks are not part of a short name",
         MAGIC + ar_member("foo.o/", "AB") + ar_member("bar.o", "CD"),
         {{"foo.o", "AB"}, {"bar.o", "CD"}}},
        {"GNU: symbol table skipped, /N names taken from the // table up to the slash",
         MAGIC + ar_member("/", Bytes(4, '\0')) + ar_member("//", gnu_table) + ar_member("/0", "one") +
             ar_member("/22", "two!") + ar_member("s.o/", "x"),
         {{"a_long_member_name.o", "one"}, {"second_long_name.o", "two!"}, {"s.o", "x"}}},
        {"old table: ARFILENAMES/ with blank-offset names ending at the line end",
         MAGIC + ar_member("ARFILENAMES/", sysv_table) + ar_member(" 0", "DATA") + ar_member(" 23", "Z"),
         {{"first_old_style_name.o", "DATA"}, {"x.o", "Z"}}},
        {"BSD: the name is in front of the contents, which start behind it",
         MAGIC + ar_member("__.SYMDEF", Bytes(4, '\0')) + ar_member("#1/20", bsd_name + "payload"),
         {{"long_module_name.o", "payload"}}},
        {"an odd-sized member is followed by one padding byte",
         MAGIC + ar_member("odd.o", "ABC") + ar_member("even.o", "DE"),
         {{"odd.o", "ABC"}, {"even.o", "DE"}}},
        {"a missing padding byte behind the last member is tolerated",
         MAGIC + ar_member("a.o", "AB") + ar_member("last.o", "XYZ", false),
         {{"a.o", "AB"}, {"last.o", "XYZ"}}},
        {"a /digit name before any long-name table is a plain short name",
         MAGIC + ar_member("/5", "q"),
         {{"/5", "q"}}},
        {"a long name is cut to 255 characters",
         MAGIC + ar_member("//", std::string(300, 'n') + "/\n") + ar_member("/0", "D"),
         {{std::string(255, 'n'), "D"}}},
    };
}

// The count is asserted before the loop, because the loop indexes both vectors by the number of
// members found.
TEST(Archive, MembersAndNames)
{
    for (Case& c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<Member> got = members_of(c.archive);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].name, c.expected[i].name);
            EXPECT_EQ(got[i].data, c.expected[i].data);
        }
    }
}

TEST(Archive, InitRejectsWhatIsNoArchive)
{
    struct {
        const char* what;
        Bytes data;
    } rows[] = {
        {"shorter than the magic", "!<arch>"},
        {"another magic", "!<arxh>\nxxxxxxxx"},
        {"empty", ""},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        ArchiveInfo ai;
        EXPECT_FALSE(ar_init(&ai, reinterpret_cast<uint8_t*>(r.data.data()), r.data.size(), "x.a"));
    }
}

// Each row runs in a child process that has to exit with code 1, so the fatal error does not end
// the test program itself. The message is matched as a regular expression against the child's
// stderr.
TEST(ArchiveDeathTest, DamagedArchivesStopTheLink)
{
    struct {
        const char* what;
        Bytes archive;
        const char* message;
    } rows[] = {
        {"header without the end marker", MAGIC + ar_header("a.o", 2, "X\n") + "AB",
         "Fatal error 42: test.a: Consistency check for archive member a.o failed"},
        {"contents run past the end of the file", MAGIC + ar_header("big.o", 100) + "short",
         "Fatal error 37: test.a: Malformatted archive member big.o"},
        {"BSD name longer than the rest of the archive", MAGIC + ar_header("#1/64", 64) + "abc",
         "Fatal error 37: test.a: Malformatted archive member abc"},
        {"long-name offset outside the table", MAGIC + ar_member("//", "ab/\n") + ar_member("/99", "D"),
         "Fatal error 37: test.a: Malformatted archive member /99"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EXIT(members_of(r.archive), testing::ExitedWithCode(1), r.message);
    }
}

TEST(Archive, TruncatedHeaderEndsTheIterationWithoutReading)
{
    // Fewer than 60 bytes behind the last member: no further member, no read.
    Bytes ar = MAGIC + ar_member("a.o", "AB") + Bytes(30, ' ');
    // The first member ends on an even offset, so the 30 blanks start right where the next header
    // would, and are half of one.
    std::vector<Member> got = members_of(ar);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "a.o");
}

} // namespace
