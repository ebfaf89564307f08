// ARM build attributes: the merge copies a lone object's attributes as they
// are, and damaged attributes (cut anywhere, any byte changed) give a
// well-formed section or none, never a read outside the input.
#include "base/support.h"
#include "base/model.h"
#include "targets/elf32arm_attrs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 'A', "aeabi": Tag_CPU_name "Cortex-M3", Tag_CPU_arch v7, profile 'M',
// Tag_THUMB_ISA_use 2, Tag_ABI_PCS_wchar_t 4, Tag_CPU_unaligned_access 1,
// and a tag beyond the table (200 = 1), as the assembler orders them.
std::vector<uint8_t> sample()
{
    std::vector<uint8_t> attrs = {5, 'C', 'o', 'r', 't', 'e', 'x', '-', 'M', '3', 0, 6, 10, 7, 'M', 9, 2,
                                  18, 4, 34, 1, 0xc8, 0x01, 1};
    std::vector<uint8_t> out = {'A'};
    const uint32_t sub = uint32_t(5 + attrs.size()), len = uint32_t(4 + 6 + sub);
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(len >> (8 * i)));
    for (char c : {'a', 'e', 'a', 'b', 'i', '\0'})
        out.push_back(uint8_t(c));
    out.push_back(1);
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(sub >> (8 * i)));
    out.insert(out.end(), attrs.begin(), attrs.end());
    return out;
}

// The section the merge writes: 'A' and vendor subsections that fill it.
void expect_well_formed(const std::vector<uint8_t>& s)
{
    if (s.empty())
        return;
    ASSERT_EQ(s[0], 'A');
    size_t pos = 1;
    while (pos < s.size()) {
        ASSERT_GE(s.size() - pos, 4u);
        const uint32_t len = read32le(s.data() + pos);
        ASSERT_GT(len, 4u);
        ASSERT_LE(len, s.size() - pos);
        pos += len;
    }
}

TEST(ArmAttributes, OneObjectIsCopiedAsItIs)
{
    const std::vector<uint8_t> in = sample();
    EXPECT_EQ(arm_merge_attributes({{"a.o", in.data(), uint32_t(in.size())}}), in);
    // and a second object alike changes nothing
    EXPECT_EQ(arm_merge_attributes({{"a.o", in.data(), uint32_t(in.size())}, {"b.o", in.data(), uint32_t(in.size())}}),
              in);
}

TEST(ArmAttributes, DamagedAttributesNeverReadOutside)
{
    gvars.dont_warn = 1;
    const std::vector<uint8_t> good = sample();
    for (size_t n = 0; n < good.size(); n++) {
        // cut: a copy of exactly n bytes, so that ASan sees a read behind it
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        std::vector<uint8_t> out =
            arm_merge_attributes({{"cut.o", cut.data(), uint32_t(cut.size())}, {"b.o", good.data(), uint32_t(good.size())}});
        expect_well_formed(out);
        for (int v : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
            std::vector<uint8_t> bad = good;
            bad[n] = uint8_t(v);
            expect_well_formed(arm_merge_attributes({{"bad.o", bad.data(), uint32_t(bad.size())}}));
            expect_well_formed(arm_merge_attributes(
                {{"b.o", good.data(), uint32_t(good.size())}, {"bad.o", bad.data(), uint32_t(bad.size())}}));
        }
    }
    gvars.dont_warn = 0;
    gvars.return_code = 0; // the conflicts some changes make are errors
}

} // namespace
