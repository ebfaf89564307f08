// The open-addressing name table: lookups of present and absent names
// through growth, names whose hashes collide, and the zero-filled table.
#include "base/hashtab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> names(int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; i++)
        v.push_back("sym_" + std::to_string(i) + "_init");
    return v;
}

TEST(NameTable, KeepsEveryValueThroughGrowth)
{
    NameTable<uint32_t> t = {};
    std::vector<std::string> v = names(20000);
    for (size_t i = 0; i < v.size(); i++) {
        bool added = false;
        t.insert(v[i].c_str(), &added) = static_cast<uint32_t>(i);
        ASSERT_TRUE(added) << v[i];
    }
    EXPECT_EQ(t.count, v.size());
    EXPECT_LE(t.count * 4, (t.mask + 1) * 3) << "at most three quarters full";
    for (size_t i = 0; i < v.size(); i++) {
        uint32_t* p = t.find(v[i].c_str());
        ASSERT_NE(p, nullptr) << v[i];
        EXPECT_EQ(*p, i);
    }
    t.release();
}

TEST(NameTable, SecondInsertionFindsTheFirstValue)
{
    NameTable<int> t = {};
    t.insert("alpha") = 7;
    std::string copy = "alpha"; // equal name at another address
    bool added = true;
    int& again = t.insert(copy.c_str(), &added);
    EXPECT_FALSE(added);
    EXPECT_EQ(again, 7);
    EXPECT_EQ(t.count, 1u);
    t.release();
}

TEST(NameTable, AbsentNamesAreNotFound)
{
    NameTable<int> t = {};
    EXPECT_EQ(t.find("x"), nullptr) << "a zero-filled table is empty";
    std::vector<std::string> v = names(1000);
    for (const std::string& s : v)
        t.insert(s.c_str()) = 1;
    // Prefixes, extensions and the empty name of stored names.
    for (const char* absent : {"", "sym_", "sym_1", "sym_1_ini", "sym_1_init_", "sym_1000_init"})
        EXPECT_EQ(t.find(absent), nullptr) << absent;
    t.release();
    EXPECT_EQ(t.find("sym_1_init"), nullptr) << "release empties the table";
}

TEST(NameTable, NamesWithTheSameHashStayApart)
{
    // Every name under one hash: each probe walks past the others' slots,
    // also across the wrap at the end of the slot array.
    NameTable<int> t = {};
    std::vector<std::string> v = names(100);
    const uint32_t same = 0xffffffffu;
    for (size_t i = 0; i < v.size(); i++)
        t.insert(v[i].c_str(), same) = static_cast<int>(i);
    for (size_t i = 0; i < v.size(); i++) {
        int* p = t.find(v[i].c_str(), same);
        ASSERT_NE(p, nullptr) << v[i];
        EXPECT_EQ(*p, static_cast<int>(i));
    }
    EXPECT_EQ(t.find("other", same), nullptr);
    t.release();
}

TEST(NameHash, LowBitsDependOnEarlyCharacters)
{
    // Names that differ only in their first characters spread over the low
    // bits that pick a slot (the ELF hash's low bits would not).
    std::vector<bool> seen(256);
    int distinct = 0;
    for (int i = 0; i < 64; i++) {
        std::string s = std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i / 26) + "_common_tail";
        uint32_t b = name_hash(s.c_str()) & 255;
        if (!seen[b]) {
            seen[b] = true;
            distinct++;
        }
    }
    EXPECT_GT(distinct, 40);
}

} // namespace
