// ARM build attributes: each object's .ARM.attributes is read into one
// value per tag, the objects' values are merged in link order as GNU ld
// merges them (the Addenda to the ABI for the Arm Architecture name the
// tags), and the result is written as the output's .ARM.attributes.
//
// The first object with attributes gives the start values; every further
// one is merged tag by tag: most tags take the larger or the smaller value,
// Tag_CPU_arch the oldest architecture that runs code of both, and a few
// combinations cannot be linked at all (an M-profile object with an
// A-profile one, two architectures without a common successor).
#include "elf32arm_attrs.h"
#include "../base/support.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Tags, in the addenda's order.
enum : uint32_t {
    // Marks a subsection whose attributes hold for the whole object. parse reads attributes from
    // this kind alone, and put_vendor writes no other.
    Tag_File = 1,
    Tag_CPU_raw_name = 4,
    Tag_CPU_name = 5,
    Tag_CPU_arch = 6,
    Tag_CPU_arch_profile = 7,
    Tag_ARM_ISA_use = 8,
    Tag_THUMB_ISA_use = 9,
    Tag_FP_arch = 10,
    Tag_WMMX_arch = 11,
    Tag_Advanced_SIMD_arch = 12,
    Tag_PCS_config = 13,
    Tag_ABI_PCS_R9_use = 14,
    Tag_ABI_PCS_RW_data = 15,
    Tag_ABI_PCS_RO_data = 16,
    Tag_ABI_PCS_GOT_use = 17,
    Tag_ABI_PCS_wchar_t = 18,
    Tag_ABI_FP_rounding = 19,
    Tag_ABI_FP_denormal = 20,
    Tag_ABI_FP_exceptions = 21,
    Tag_ABI_FP_user_exceptions = 22,
    Tag_ABI_FP_number_model = 23,
    Tag_ABI_align_needed = 24,
    Tag_ABI_align_preserved = 25,
    Tag_ABI_enum_size = 26,
    Tag_ABI_HardFP_use = 27,
    Tag_ABI_VFP_args = 28,
    Tag_ABI_WMMX_args = 29,
    Tag_ABI_optimization_goals = 30,
    Tag_ABI_FP_optimization_goals = 31,
    Tag_compatibility = 32,
    Tag_CPU_unaligned_access = 34,
    Tag_FP_HP_extension = 36,
    Tag_ABI_FP_16bit_format = 38,
    Tag_MPextension_use = 42,
    Tag_DIV_use = 44,
    Tag_DSP_extension = 46,
    Tag_MVE_arch = 48,
    Tag_PAC_extension = 50,
    Tag_BTI_extension = 52,
    Tag_nodefaults = 64,
    Tag_also_compatible_with = 65,
    Tag_T2EE_use = 66,
    Tag_conformance = 67,
    Tag_Virtualization_use = 68,
    // Accepted on input only: first and merge_tag carry its value over to Tag_MPextension_use, and
    // the output's own slot stays 0, so put_attr leaves it out.
    Tag_MPextension_use_legacy = 70,
    Tag_BTI_use = 74,
    // The highest tag of the table. NUM_KNOWN has to stay one above it, or Vendor::at would put
    // the tag in the map and merge would treat it as an unknown one.
    Tag_PACRET_use = 76,
};
// Tags below this one are kept in a table and written in a fixed order;
// later ones follow in numerical order.
constexpr uint32_t NUM_KNOWN = 77;

// Tag_CPU_arch values. V4T_PLUS_V6_M stands for v4T code that is also
// v6-M code (Tag_also_compatible_with) while merging.
enum : int {
    // The numbers are the values stored in the attribute, and they also index arch_names,
    // cpu_names and the comb rows, so the order cannot be changed. A new architecture needs an
    // entry in each of those tables and a wider row for every later one.
    PRE_V4, V4, V4T, V5T, V5TE, V5TEJ, V6, V6KZ, V6T2, V6K, V7, V6_M, V6S_M, V7E_M, V8, V8R, V8M_BASE, V8M_MAIN,
    V8_1A, V8_2A, V8_3A, V8_1M_MAIN, V9, V4T_PLUS_V6_M,
    // The largest value accepted from an object. V4T_PLUS_V6_M lies one above it, so a 23 found in
    // an input is refused as unknown and not mistaken for the internal marker.
    MAX_ARCH = V9,
};
// Used in messages only; cpu_names holds the strings that can end up in the output.
const char* const arch_names[] = {
    "Pre v4", "v4",   "v4T",           "v5T",           "v5TE",   "v5TEJ",  "v6",     "v6KZ",
    "v6T2",   "v6K",  "v7",            "v6-M",          "v6S-M",  "v7E-M",  "v8",     "v8-R",
    "v8-M.baseline",  "v8-M.mainline", "v8.1-A",        "v8.2-A", "v8.3-A", "v8.1-M.mainline", "v9"};
// Tag_CPU_name of a merged architecture that is neither object's.
const char* const cpu_names[] = {
    "Pre v4",   "ARM v4",   "ARM v4T",  "ARM v5T",   "ARM v5TE", "ARM v5TEJ",         "ARM v6",
    "ARM v6KZ", "ARM v6T2", "ARM v6K",  "ARM v7",    "ARM v6-M", "ARM v6S-M",         "ARM v7E-M",
    "ARM v8",   "ARM v8-R", "ARM v8-M.baseline",     "ARM v8-M.mainline",             "ARM v8.1-A",
    "ARM v8.2-A",           "ARM v8.3-A",            "ARM v8.1-M.mainline",           "ARM v9"};

// The architecture that runs code of two others (the older below
// the newer: row[older]), -1 where none does. Up to v6KZ every
// architecture contains the ones before it. Rows are indexed from V6T2.
#define N -1
// Read as row[older] with v6T2 as the newer side. v6KZ and v6T2 each have something the other
// lacks, so that pair moves up to v7; all earlier ones are covered by v6T2 itself.
const int comb_v6t2[] = {V6T2, V6T2, V6T2, V6T2, V6T2, V6T2, V6T2, V7, V6T2};
// v6KZ contains v6K although its number is lower, so that pair gives v6KZ. v6T2 with v6K again
// needs v7.
const int comb_v6k[] = {V6K, V6K, V6K, V6K, V6K, V6K, V6K, V6KZ, V7, V6K};
const int comb_v7[] = {V7, V7, V7, V7, V7, V7, V7, V7, V7, V7, V7};
// Pre v4 and v4 have no successor in common with v6-M. From v4T on there is one, at least v6K: v4T
// with v6-M gives v6K, v6T2 with v6-M gives v7.
const int comb_v6_m[] = {N, N, V6K, V6K, V6K, V6K, V6K, V6KZ, V7, V6K, V7, V6_M};
const int comb_v6s_m[] = {N, N, V6K, V6K, V6K, V6K, V6K, V6KZ, V7, V6K, V7, V6S_M, V6S_M};
const int comb_v7e_m[] = {N, N, V7E_M, V7E_M, V7E_M, V7E_M, V7E_M, V7E_M, V7E_M, V7E_M, V7E_M, V7E_M, V7E_M, V7E_M};
const int comb_v8[] = {V8, V8, V8, V8, V8, V8, V8, V8, V8, V8, V8, V8, V8, V8, V8};
// The one entry that is not v8-R is v8, which wins over v8-R when the two meet.
const int comb_v8r[] = {V8R, V8R, V8R, V8R, V8R, V8R, V8R, V8R, V8R, V8R, V8R, V8R, V8R, V8R, V8, V8R};
// Only v6-M, v6S-M and the baseline itself lead here; v7 and v7E-M do not, unlike in the mainline
// row below.
const int comb_v8m_base[] = {N, N, N, N, N, N, N, N, N, N, N, V8M_BASE, V8M_BASE, N, N, N, V8M_BASE};
// v7 is admitted without regard to its profile. Whether that v7 was an M-profile one is settled by
// the Tag_CPU_arch_profile case, which reports 'A' against 'M'.
const int comb_v8m_main[] = {N, N, N, N, N, N, N, N, N, N, V8M_MAIN, V8M_MAIN, V8M_MAIN, V8M_MAIN, N, N, V8M_MAIN,
                             V8M_MAIN};
const int comb_v8_1m_main[] = {N, N, N, N, N, N, N, N, N, N, V8_1M_MAIN, V8_1M_MAIN, V8_1M_MAIN, V8_1M_MAIN, N, N,
                               V8_1M_MAIN, V8_1M_MAIN, N, N, N, V8_1M_MAIN};
const int comb_v9[] = {V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9, V9};
// For code that is both v4T and v6-M, the merge goes on with whichever half suits the other
// object: v4T stays v4T, v6-M stays v6-M, v5T gives v5T. Only against another object of the same
// double kind is the marker kept.
const int comb_v4t_plus_v6_m[] = {N,     N,     V4T, V5T, V5TE,     V5TEJ,    V6, V6KZ, V6T2,       V6K, V7, V6_M,
                                  V6S_M, V7E_M, V8,  N,   V8M_BASE, V8M_MAIN, N,  N,    N, V8_1M_MAIN, V9,  V4T_PLUS_V6_M};
#undef N
// each row holds the architectures up to its own
#define ROW_ENDS_AT(row, arch) static_assert(sizeof row / sizeof row[0] == (arch) + 1)
// combine_arch reads row[lo] with lo no greater than the row's own architecture, so a row needs
// exactly that many entries plus one. An entry left out would otherwise go unnoticed and shift the
// later ones.
ROW_ENDS_AT(comb_v6t2, V6T2);
ROW_ENDS_AT(comb_v6k, V6K);
ROW_ENDS_AT(comb_v7, V7);
ROW_ENDS_AT(comb_v6_m, V6_M);
ROW_ENDS_AT(comb_v6s_m, V6S_M);
ROW_ENDS_AT(comb_v7e_m, V7E_M);
ROW_ENDS_AT(comb_v8, V8);
ROW_ENDS_AT(comb_v8r, V8R);
ROW_ENDS_AT(comb_v8m_base, V8M_BASE);
ROW_ENDS_AT(comb_v8m_main, V8M_MAIN);
ROW_ENDS_AT(comb_v8_1m_main, V8_1M_MAIN);
ROW_ENDS_AT(comb_v9, V9);
ROW_ENDS_AT(comb_v4t_plus_v6_m, V4T_PLUS_V6_M);
#undef ROW_ENDS_AT
// Both name tables have to reach MAX_ARCH, since they are indexed by the architecture after a
// check against that limit alone.
static_assert(sizeof arch_names / sizeof arch_names[0] == MAX_ARCH + 1);
static_assert(sizeof cpu_names / sizeof cpu_names[0] == MAX_ARCH + 1);
// Indexed by the newer architecture minus V6T2: v7 is 10 - 8, so entry 2. The null entries keep
// the later rows at their places.
const int* const comb[] = {comb_v6t2,     comb_v6k,      comb_v7,  comb_v6_m, comb_v6s_m,      comb_v7e_m,
                           comb_v8,       comb_v8r,      comb_v8m_base, comb_v8m_main, nullptr, nullptr,
                           nullptr,       comb_v8_1m_main, comb_v9, comb_v4t_plus_v6_m};
static_assert(sizeof comb / sizeof comb[0] == V4T_PLUS_V6_M - V6T2 + 1);

// A tag that was not given reads as 0 and a null string, and the merge works with those values as
// if they had been stated. The string is not owned: it has to outlive the merge and the writing.
struct Attr {
    bool present = false; // an object gave the tag (so it is written unless it says nothing)
    uint32_t i = 0;
    const char* s = nullptr; // NUL-terminated, in an input or a constant
};

// The array lets the merge address tags directly, while the map keeps the rest sorted, which gives
// the numerical order in the output. at() creates the map entry if the tag is new.
struct Vendor {
    Attr known[NUM_KNOWN];
    std::map<uint32_t, Attr> other;
    Attr& at(uint32_t tag) { return tag < NUM_KNOWN ? known[tag] : other[tag]; }
};

struct Attrs {
    Vendor aeabi, gnu;
};

// Bits of a mask, since Tag_compatibility carries a number followed by a string.
constexpr int INT = 1, STR = 2;

// Tells how an attribute's value is encoded. Reader and writer both rely on it, so a wrong answer
// for one tag would make parse misread everything after it in the subsection.
int arg_type(bool aeabi, uint32_t tag)
{
    if (tag == Tag_compatibility)
        return INT | STR;
    if (aeabi && (tag == Tag_CPU_raw_name || tag == Tag_CPU_name))
        return STR;
    // Below 32 the even and odd rule does not hold for "aeabi": Tag_CPU_arch_profile is 7, odd,
    // yet a number.
    if (aeabi && tag < 32)
        return INT;
    // From here the parity decides, which lets tags without a name be read as well: 67 is a
    // string, 68 a number.
    return (tag & 1) ? STR : INT;
}

// Reads seven bits per byte, lowest first, until a byte without the top bit. It returns false if
// the data ends before that; *v is then untouched, but p has moved to the end.
bool read_uleb(const uint8_t*& p, const uint8_t* end, uint32_t* v)
{
    uint64_t x = 0;
    for (int shift = 0; p < end; shift += 7) {
        const uint8_t b = *p++;
        // Further bytes are still consumed but add nothing, because a shift by 64 or more is
        // undefined. The result is cut to 32 bits.
        if (shift < 64)
            x |= uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) {
            *v = uint32_t(x);
            return true;
        }
    }
    return false;
}

// Hands out a pointer into the input instead of a copy. The NUL has to lie before `end`, so later
// strlen and strcmp calls stay inside the subsection.
bool read_string(const uint8_t*& p, const uint8_t* end, const char** s)
{
    const void* nul = memchr(p, 0, size_t(end - p));
    if (!nul)
        return false;
    *s = reinterpret_cast<const char*>(p);
    p = static_cast<const uint8_t*>(nul) + 1;
    return true;
}

// Reads the file attributes of `in`. Subsections of other vendors and
// attributes of single sections or symbols are passed over. Damage stops
// the reading with warning 195; what was read before it counts.
void parse(const ArmAttrInput& in, Attrs& a)
{
    const uint8_t* d = in.data;
    const uint8_t* const dend = d + in.size;
    // An empty section has no version byte to check and is passed over without a warning.
    if (in.size == 0)
        return;
    const uint8_t* p = d;
    // The reported offset counts from the start of the section, and callers pass the start of the
    // item that failed, not the byte where reading stopped.
    auto damaged = [&](const uint8_t* at) { error(195, in.name, unsigned(at - d)); };
    if (*p++ != 'A')
        return damaged(d);
    while (p < dend) {
        if (dend - p < 4)
            return damaged(p);
        const uint32_t len = read32le(p);
        // The length includes its own four bytes, so 4 or less leaves no room for a vendor name.
        // Comparing in 64 bits avoids trouble with the sign of the pointer difference.
        if (len <= 4 || len > uint64_t(dend - p))
            return damaged(p);
        const uint8_t* const vend = p + len;
        const uint8_t* q = p + 4;
        const char* vendor;
        if (!read_string(q, vend, &vendor))
            return damaged(p);
        const bool aeabi = !strcmp(vendor, "aeabi");
        // The vendor's length is enough to step over it, so nothing in an unfamiliar subsection
        // has to be understood.
        if (!aeabi && strcmp(vendor, "gnu")) {
            p = vend;
            continue;
        }
        Vendor& v = aeabi ? a.aeabi : a.gnu;
        while (q < vend) {
            const uint8_t* const sub = q;
            uint32_t kind;
            if (!read_uleb(q, vend, &kind) || vend - q < 4)
                return damaged(sub);
            const uint32_t size = read32le(q);
            q += 4;
            // The size counts from the kind byte, so it covers at least the kind and the size
            // field. Without the lower bound a size of 0 would set q back to `sub` and the loop
            // would never end.
            if (size < uint64_t(q - sub) || size > uint64_t(vend - sub))
                return damaged(sub);
            const uint8_t* const send = sub + size;
            // For section and symbol attributes this loop does not run, and q goes straight to
            // `send` below.
            while (kind == Tag_File && q < send) {
                const uint8_t* const at = q;
                uint32_t tag;
                if (!read_uleb(q, send, &tag))
                    return damaged(at);
                // A tag that occurs twice uses the same slot, so the later value replaces the
                // earlier one.
                Attr& x = v.at(tag);
                const int type = arg_type(aeabi, tag);
                if ((type & INT) && !read_uleb(q, send, &x.i))
                    return damaged(at);
                if ((type & STR) && !read_string(q, send, &x.s))
                    return damaged(at);
                // Set only once the whole value has been read; put_attr writes nothing for a slot
                // without it.
                x.present = true;
            }
            q = send;
        }
        p = vend;
    }
}

// The secondary architecture Tag_also_compatible_with names ("\x06" and an
// architecture: Tag_CPU_arch's), or -1.
int secondary_arch(const Vendor& v)
{
    const char* s = v.known[Tag_also_compatible_with].s;
    // The tests run left to right and stop at a NUL, so s[2] is read only if s[1] is not the end.
    // A set top bit would mean a number of several bytes, which is not taken here. Pre v4, value
    // 0, cannot be named this way.
    if (s && s[0] == Tag_CPU_arch && !(s[1] & 0x80) && s[1] && s[2] == 0)
        return s[1];
    return -1;
}

// Holds the output while the objects are merged into it one after another. `first` has to run once
// before any `merge`, and `name` has to be set before each, as messages refer to it.
struct Merger {
    Attrs out;
    bool have_out = false;
    const char* name = nullptr; // the object being merged
    // The output's Tag_also_compatible_with may point at this array, so a Merger must not be
    // copied or destroyed before its attributes are written.
    char secondary[3] = {};     // the merged Tag_also_compatible_with

    void conflict(const char* what) { error(193, name, what); }
    template <typename... A> void conflictf(const char* fmt, A... args)
    {
        // Texts can include strings taken from an object, of any length; snprintf cuts them to fit
        // the buffer.
        char text[160];
        snprintf(text, sizeof text, fmt, args...);
        conflict(text);
    }
    template <typename... A> void doubt(const char* fmt, A... args)
    {
        char text[160];
        snprintf(text, sizeof text, fmt, args...);
        error(194, name, text);
    }

    static const char* arch_name(int a) { return a >= 0 && a <= MAX_ARCH ? arch_names[a] : "?"; }

    // The architecture of code for both, or -1 (reported).
    int combine_arch(int oldtag, int* secondary_out, int newtag, int secondary_in)
    {
        if (oldtag > MAX_ARCH || newtag > MAX_ARCH) {
            conflictf("unknown CPU architecture %d", oldtag > MAX_ARCH ? oldtag : newtag);
            return -1;
        }
        // Kept for the message, because V4T_PLUS_V6_M, which may replace either tag below, has no
        // entry in arch_names.
        const int shown_old = oldtag, shown_new = newtag;
        if ((oldtag == V6_M && *secondary_out == V4T) || (oldtag == V4T && *secondary_out == V6_M))
            oldtag = V4T_PLUS_V6_M;
        // The pair means the same whichever of the two is the main tag. The marker is the highest
        // value, so it always ends up as `hi` and selects its own row.
        if ((newtag == V6_M && secondary_in == V4T) || (newtag == V4T && secondary_in == V6_M))
            newtag = V4T_PLUS_V6_M;
        const int lo = oldtag < newtag ? oldtag : newtag;
        const int hi = oldtag > newtag ? oldtag : newtag;
        // Up to here the newer one contains the older: v4T with v5TE gives v5TE. The secondary
        // architecture is left as the caller passed it.
        if (hi <= V6KZ)
            return hi;
        const int* row = comb[hi - V6T2];
        // A missing row counts like an N in a row: no common successor.
        int result = row ? row[lo] : -1;
        // The marker must not leave this function, so it is split again into v4T as the main
        // architecture and v6-M as the secondary one. Every other result drops the secondary.
        if (result == V4T_PLUS_V6_M) {
            result = V4T;
            *secondary_out = V6_M;
        } else {
            *secondary_out = -1;
        }
        if (result == -1)
            conflictf("CPU architectures %s and %s have no common successor", arch_name(shown_old),
                      arch_name(shown_new));
        return result;
    }

    // A tag neither quarn nor GNU ld knows how to merge: kept when both
    // agree; one that code depends on ("mandatory": below 64, modulo 128)
    // cannot be linked.
    void unknown(uint32_t tag, Attr& o, const Attr& in)
    {
        // Reached for the table's unnamed numbers, such as 33 or 71, and silent only if neither
        // side has a value. 33 is below 64 and gives a conflict, 71 only a doubt.
        if (o.i || o.s || in.i || in.s) {
            if ((tag & 127) < 64)
                conflictf("unknown mandatory attribute %u", tag);
            else
                doubt("unknown attribute %u", tag);
        }
        // The negations compare whether each side has a string at all, so strcmp sees two real
        // strings. A value cleared here is not written.
        if (o.i != in.i || !o.s != !in.s || (o.s && in.s && strcmp(o.s, in.s))) {
            o.i = 0;
            o.s = nullptr;
        }
    }

    // Looks at the division tag together with architecture and profile, since 0 leaves the answer
    // to those two. v7 with profile 'R' and 0 accepts division, v7 with 'A' and 0 does not.
    static bool accepts_div(const Attr* a)
    {
        const uint32_t arch = a[Tag_CPU_arch].i, profile = a[Tag_CPU_arch_profile].i;
        switch (a[Tag_DIV_use].i) {
        case 0: // as far as the architecture has the instructions
            return (arch == V7 && (profile == 'R' || profile == 'M')) || arch >= V7E_M;
        case 1: // not to be used
            return false;
        default: // allowed in ARM and Thumb state
            return true;
        }
    }
    static bool forbids_div(const Attr* a) { return a[Tag_DIV_use].i == 1 || !accepts_div(a); }

    void first(Attrs& in)
    {
        // Copies the string pointers, not the text, so they still refer to the first object's
        // data.
        out = in;
        have_out = true;
        Attr* o = out.aeabi.known;
        // The legacy value is moved before anything is merged, so that later objects are compared
        // with a single Tag_MPextension_use.
        if (o[Tag_MPextension_use_legacy].i) {
            if (o[Tag_MPextension_use].i && o[Tag_MPextension_use_legacy].i != o[Tag_MPextension_use].i)
                conflict("Tag_MPextension_use and its legacy form disagree");
            o[Tag_MPextension_use] = o[Tag_MPextension_use_legacy];
            o[Tag_MPextension_use_legacy] = Attr();
        }
    }

    void merge(Attrs& inattrs)
    {
        Attr* in = inattrs.aeabi.known;
        Attr* o = out.aeabi.known;
        // Before Tag_ABI_FP_number_model is merged: objects without
        // floating point, or independent of the FP ABI, go with either.
        if (in[Tag_ABI_VFP_args].i != o[Tag_ABI_VFP_args].i) {
            // With a number model of 0 the output has no floating point yet and takes the object's
            // convention. Output 0 and object 1, both with a nonzero model, is a conflict; if the
            // object's model is 0, the output's value stays.
            if (o[Tag_ABI_FP_number_model].i == 0 || (in[Tag_ABI_FP_number_model].i != 0 && o[Tag_ABI_VFP_args].i == 3))
                o[Tag_ABI_VFP_args].i = in[Tag_ABI_VFP_args].i;
            else if (in[Tag_ABI_FP_number_model].i != 0 && in[Tag_ABI_VFP_args].i != 3)
                conflict("one of them passes floating-point arguments in VFP registers, the other does not");
        }
        // The rising order matters: Tag_CPU_arch (6) and its profile (7) are merged before the
        // division (44) and DSP (46) cases, which read the output's new values, and R9 use (14)
        // before RW data (15). Tags 0 to 3 are never merged.
        for (uint32_t t = 4; t < NUM_KNOWN; t++) {
            merge_tag(t, o, in, inattrs);
            if (in[t].present)
                o[t].present = true;
        }
        // Tag_compatibility: only the "gnu" toolchain's claims can be linked here
        for (Vendor* v : {&out.aeabi, &out.gnu}) {
            // A missing string is compared as an empty one. An object's nonzero claim has to name
            // "gnu" and then equal the output's in number and string; two claims of 0 agree
            // whatever their strings say.
            const Attr& ic = (v == &out.aeabi ? inattrs.aeabi : inattrs.gnu).known[Tag_compatibility];
            const Attr& oc = v->known[Tag_compatibility];
            const char* is = ic.s ? ic.s : "";
            const char* os = oc.s ? oc.s : "";
            if (ic.i > 0 && strcmp(is, "gnu")) {
                conflictf("it has contents only the \"%s\" toolchain can process", is);
                break;
            }
            if (ic.i != oc.i || (ic.i && strcmp(is, os))) {
                conflictf("Tag_compatibility %u, \"%s\" against %u, \"%s\"", ic.i, is, oc.i, os);
                break;
            }
        }
        // Tags beyond the known ones: both must have them alike
        std::map<uint32_t, Attr>& ol = out.aeabi.other;
        std::map<uint32_t, Attr>& il = inattrs.aeabi.other;
        // A tag survives only if this object has it with the same number and string, and it is
        // reported either way. erase returns the next element, so the loop must not advance by
        // itself there.
        for (auto oi = ol.begin(); oi != ol.end();) {
            auto ii = il.find(oi->first);
            if (ii == il.end() || ii->second.i != oi->second.i || !ii->second.s != !oi->second.s ||
                (ii->second.s && strcmp(ii->second.s, oi->second.s))) {
                report_unknown_extra(oi->first);
                oi = ol.erase(oi);
            } else {
                report_unknown_extra(oi->first);
                ++oi;
            }
        }
        // Tags that only this object has are reported but not added to the output.
        for (auto& [tag, a] : il)
            if (!ol.count(tag))
                report_unknown_extra(tag);
    }

    void report_unknown_extra(uint32_t tag)
    {
        // The rule repeats every 128 numbers: 129 leaves 1 and is mandatory, 200 leaves 72 and
        // only raises a doubt.
        if ((tag & 127) < 64)
            conflictf("unknown mandatory attribute %u", tag);
        else
            doubt("unknown attribute %u", tag);
    }

    // Merges one tag of the object into the output. Cases that do nothing but break belong to tags
    // settled elsewhere or left as they are; a tag without a case goes to `unknown`, so a new
    // enumerator also needs one here.
    void merge_tag(uint32_t t, Attr* o, Attr* in, Attrs& inattrs)
    {
        // "the greatest" of 0, 2, 1 (and a larger value above them)
        static const int order_021[3] = {0, 2, 1};
        switch (t) {
        case Tag_CPU_raw_name:
        case Tag_CPU_name:
            break; // with Tag_CPU_arch
        case Tag_ABI_optimization_goals:
        case Tag_ABI_FP_optimization_goals:
            break; // the first object's
        case Tag_CPU_arch: {
            const uint32_t saved = o[t].i;
            int secondary_out = secondary_arch(out.aeabi);
            const int arch = combine_arch(int(o[t].i), &secondary_out, int(in[t].i), secondary_arch(inattrs.aeabi));
            // Without a common successor the output keeps its architecture, secondary and names.
            if (arch < 0)
                break;
            o[t].i = uint32_t(arch);
            if (secondary_out != -1) {
                secondary[0] = char(Tag_CPU_arch);
                secondary[1] = char(secondary_out);
                secondary[2] = 0;
                o[Tag_also_compatible_with].s = secondary;
            } else {
                o[Tag_also_compatible_with].s = nullptr;
            }
            // The CPU names follow the architecture: they stay if the output's was enough, come
            // from the object if its own was chosen, and are dropped if the result is a third one.
            // v6T2 with v6K gives v7, so neither object's name fits.
            if (o[t].i == saved) {
                // the names stay
            } else if (o[t].i == in[t].i) {
                o[Tag_CPU_name].s = in[Tag_CPU_name].s;
                o[Tag_CPU_raw_name].s = in[Tag_CPU_raw_name].s;
            } else {
                o[Tag_CPU_name].s = nullptr;
                o[Tag_CPU_raw_name].s = nullptr;
            }
            // Fills in a generic name, "ARM v7" in that example. put_attr writes it only if some
            // object had a Tag_CPU_name, as `present` is not set here.
            if (!o[Tag_CPU_name].s && o[t].i <= MAX_ARCH)
                o[Tag_CPU_name].s = cpu_names[o[t].i];
            break;
        }
        case Tag_ARM_ISA_use:
        case Tag_THUMB_ISA_use:
        case Tag_WMMX_arch:
        case Tag_Advanced_SIMD_arch:
        case Tag_ABI_FP_rounding:
        case Tag_ABI_FP_exceptions:
        case Tag_ABI_FP_user_exceptions:
        case Tag_ABI_FP_number_model:
        case Tag_FP_HP_extension:
        case Tag_CPU_unaligned_access:
        case Tag_T2EE_use:
        case Tag_MPextension_use:
        case Tag_MVE_arch:
        case Tag_PAC_extension:
        case Tag_BTI_extension:
        case Tag_BTI_use:
        case Tag_PACRET_use:
            // The larger value wins, and an object without the tag counts as 0 and changes
            // nothing.
            if (in[t].i > o[t].i)
                o[t].i = in[t].i;
            break;
        case Tag_ABI_align_preserved:
        case Tag_ABI_PCS_RO_data:
            // Here a missing tag matters: it counts as 0 and takes the output down to 0, which
            // put_attr then leaves out.
            if (in[t].i < o[t].i)
                o[t].i = in[t].i;
            break;
        case Tag_ABI_align_needed:
        case Tag_ABI_FP_denormal:
        case Tag_ABI_PCS_GOT_use:
            if (in[t].i > 2 || o[t].i > 2) {
                // Values above 2 have no place in order_021 and are compared by size. Otherwise
                // the table ranks them: 2 with 1 gives 1, 0 with 2 gives 2, and an output of 1
                // stays.
                if (in[t].i > o[t].i)
                    o[t].i = in[t].i;
            } else if (o[t].i != 1 && order_021[in[t].i] > order_021[o[t].i]) {
                o[t].i = in[t].i;
            }
            break;
        case Tag_Virtualization_use:
            // bit 0: TrustZone, bit 1: the virtualization extensions
            if (o[t].i == 0)
                o[t].i = in[t].i;
            else if (in[t].i != 0 && in[t].i != o[t].i) {
                // Since only 1, 2 and 3 can meet here and they differ, the union of their bits is
                // 3 in each case.
                if (in[t].i <= 3 && o[t].i <= 3)
                    o[t].i = 3;
                else
                    conflict("their uses of the virtualization extensions cannot be merged");
            }
            break;
        case Tag_CPU_arch_profile:
            // none goes with any; 'S' (A or R) merges into A or R
            if (o[t].i != in[t].i) {
                // The values are letters stored as numbers. 'S' with 'A' gives 'A' in either
                // order, while 'M' with 'A' or 'S' is a conflict.
                if (o[t].i == 0 || (o[t].i == 'S' && (in[t].i == 'A' || in[t].i == 'R')))
                    o[t].i = in[t].i;
                else if (!(in[t].i == 0 || (in[t].i == 'S' && (o[t].i == 'A' || o[t].i == 'R'))))
                    conflictf("architecture profiles %c and %c", o[t].i < 128 && o[t].i > 32 ? int(o[t].i) : '?',
                              in[t].i < 128 && in[t].i > 32 ? int(in[t].i) : '?');
            }
            break;
        case Tag_DSP_extension:
            // Uses the object's own architecture but, further down, the output's merged one. If
            // both are v8-M.mainline with profile 'M' and the object has 1, the result is 1,
            // because that architecture does not include the instructions by itself.
            if (in[Tag_CPU_arch].i <= V5T ||
                (in[Tag_CPU_arch_profile].i == 'M' && in[Tag_CPU_arch].i != V7E_M && in[t].i == 0))
                ; // the input has no DSP instructions
            else if (o[Tag_CPU_arch].i >= V5TE &&
                     (o[Tag_CPU_arch_profile].i == 'A' || o[Tag_CPU_arch_profile].i == 'R' ||
                      o[Tag_CPU_arch_profile].i == 'S' || o[Tag_CPU_arch].i == V7E_M))
                o[t].i = 0; // part of the output's architecture
            else
                o[t].i = 1;
            break;
        case Tag_FP_arch:
            merge_fp_arch(o, in);
            break;
        case Tag_PCS_config:
            if (o[t].i == 0)
                o[t].i = in[t].i;
            else if (in[t].i != 0 && o[t].i != in[t].i)
                doubt("platform configuration %u, the output's is %u", in[t].i, o[t].i);
            break;
        case Tag_ABI_PCS_R9_use:
            // An output that leaves R9 unused takes over the object's use; an object that leaves
            // it unused changes nothing.
            if (in[t].i != o[t].i && o[t].i != 3 && in[t].i != 3) // 3: R9 unused
                conflict("they use R9 differently");
            if (o[t].i == 3)
                o[t].i = in[t].i;
            break;
        case Tag_ABI_PCS_RW_data:
            // The R9 value tested is the merged one, as that tag has a lower number and was
            // handled before.
            if (in[t].i == 2 && o[Tag_ABI_PCS_R9_use].i != 1 && o[Tag_ABI_PCS_R9_use].i != 3)
                conflict("SB-relative addressing where R9 has another use");
            if (in[t].i < o[t].i)
                o[t].i = in[t].i;
            break;
        case Tag_ABI_PCS_wchar_t:
            if (o[t].i && in[t].i && o[t].i != in[t].i)
                doubt("%u-byte wchar_t, the output's is %u-byte", in[t].i, o[t].i);
            else if (in[t].i && !o[t].i)
                o[t].i = in[t].i;
            break;
        case Tag_ABI_enum_size:
            // 0: no enums, 3: 32-bit wherever seen (goes with anything)
            if (in[t].i != 0) {
                // An output of 3 gives way to a definite size: 3 with 1 becomes 1, and 1 with 3
                // stays 1. 1 against 2 raises a doubt and keeps the output's.
                if (o[t].i == 0 || o[t].i == 3)
                    o[t].i = in[t].i;
                else if (in[t].i != 3 && o[t].i != in[t].i) {
                    static const char* const kinds[] = {"", "variable-size", "32-bit", ""};
                    doubt("%s enums, the output's are %s", in[t].i < 4 ? kinds[in[t].i] : "unknown",
                          o[t].i < 4 ? kinds[o[t].i] : "unknown");
                }
            }
            break;
        case Tag_ABI_VFP_args:
            break; // before the others
        case Tag_ABI_WMMX_args:
            if (in[t].i != o[t].i)
                conflict("one of them passes arguments in iWMMXt registers, the other does not");
            break;
        case Tag_compatibility:
            break; // after the others
        case Tag_ABI_HardFP_use:
            break; // with Tag_FP_arch
        case Tag_ABI_FP_16bit_format:
            if (in[t].i != 0 && o[t].i != 0 && in[t].i != o[t].i)
                conflict("their half-precision floating-point formats differ");
            if (in[t].i != 0)
                o[t].i = in[t].i;
            break;
        case Tag_DIV_use:
            // Equal values stay. An object with 1 does not undo an output of 2, since that output
            // already needs division; an output of 1 meeting a v7 'R' object with 0 becomes 0. 1
            // results only if neither side accepts division.
            if (in[t].i == o[t].i)
                ;
            else if (forbids_div(in) && !accepts_div(o))
                o[t].i = 1;
            else if (forbids_div(o) && accepts_div(in))
                o[t].i = in[t].i;
            else if (in[t].i == 2)
                o[t].i = in[t].i;
            break;
        case Tag_MPextension_use_legacy:
            // written as Tag_MPextension_use
            if (in[t].i != 0 && in[Tag_MPextension_use].i != 0 && in[Tag_MPextension_use].i != in[t].i)
                conflict("Tag_MPextension_use and its legacy form disagree");
            // The whole Attr is copied so that `present` comes along: the object may have only the
            // legacy tag, and tag 42 was passed earlier in the loop.
            if (in[t].i > o[Tag_MPextension_use].i)
                o[Tag_MPextension_use] = in[t];
            break;
        case Tag_nodefaults:
            break; // written when any object has it
        case Tag_also_compatible_with:
            break; // with Tag_CPU_arch
        case Tag_conformance:
            // a claim to conform that both objects make alike
            if (!in[t].s || !o[t].s || strcmp(in[t].s, o[t].s))
                o[t].s = nullptr;
            break;
        default:
            unknown(t, o[t], in[t]);
        }
    }

    // Settles Tag_FP_arch and Tag_ABI_HardFP_use together, as the second has a meaning only beside
    // the first.
    static void merge_fp_arch(Attr* o, Attr* in)
    {
        const uint32_t t = Tag_FP_arch;
        // {VFP version, registers} of each value
        static const struct {
            int ver, regs;
        } vfp[] = {{0, 0}, {1, 16}, {2, 16}, {3, 32}, {3, 16}, {4, 32}, {4, 16}, {8, 32}, {8, 16}};
        constexpr uint32_t count = sizeof vfp / sizeof vfp[0];
        // The side without FP hardware has no say: the output takes both values from the object,
        // or keeps its own in the opposite case below.
        if (o[t].i == 0) {
            o[t].i = in[t].i;
            o[Tag_ABI_HardFP_use].i = in[Tag_ABI_HardFP_use].i;
            return;
        }
        if (in[t].i == 0)
            return;
        // Both have FP hardware: Tag_ABI_HardFP_use 0 then means "as Tag_FP_arch says"
        if (in[Tag_ABI_HardFP_use].i != o[Tag_ABI_HardFP_use].i)
            o[Tag_ABI_HardFP_use].i = 0;
        // Values outside the table cannot be split into version and registers, so the larger
        // number is taken.
        if (in[t].i >= count || o[t].i >= count) {
            if (in[t].i > o[t].i)
                o[t] = in[t];
            return;
        }
        // the output has the features and the registers of both
        const int ver = std::max(vfp[in[t].i].ver, vfp[o[t].i].ver);
        const int regs = std::max(vfp[in[t].i].regs, vfp[o[t].i].regs);
        uint32_t v = count - 1;
        // Finds the value for the combined pair: 3 (version 3, 32 registers) with 6 (version 4, 16
        // registers) gives version 4 with 32, value 5. A match always exists, because 32 registers
        // occur only from version 3 on and those versions have both sizes.
        while (v > 0 && !(vfp[v].ver == ver && vfp[v].regs == regs))
            v--;
        o[t].i = v;
    }
};

void put_uleb(std::vector<uint8_t>& o, uint32_t v)
{
    // The test comes last so that 0 still yields one byte. 200 becomes 0xc8 0x01.
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        o.push_back(v ? b | 0x80 : b);
    } while (v);
}

void put_attr(std::vector<uint8_t>& o, bool aeabi, uint32_t tag, const Attr& a)
{
    if (!a.present)
        return;
    const int type = arg_type(aeabi, tag);
    // Numbers of 0 and empty strings equal a missing tag and are left out. Tag_nodefaults is the
    // exception: its presence is the statement, even with value 0.
    const bool says = ((type & INT) && a.i) || ((type & STR) && a.s && *a.s) || (aeabi && tag == Tag_nodefaults);
    if (!says)
        return;
    put_uleb(o, tag);
    if (type & INT)
        put_uleb(o, a.i);
    if (type & STR) {
        // A null string can accompany a nonzero number, and then only its terminating NUL is
        // written.
        if (a.s)
            o.insert(o.end(), a.s, a.s + strlen(a.s));
        o.push_back(0);
    }
}

// The written order: Tag_conformance and Tag_nodefaults first (the
// addenda want them in front), then the others by number.
uint32_t written_tag(uint32_t k)
{
    // Maps 4 to 76 onto the same numbers, each once: 4 gives 67, 5 gives 64, 6 to 65 give 4 to 63,
    // 66 and 67 give 65 and 66, and from 68 on nothing moves. Moving another tag to the front
    // means shifting these ranges too.
    if (k == 4)
        return Tag_conformance;
    if (k == 5)
        return Tag_nodefaults;
    if (k - 2 < Tag_nodefaults)
        return k - 2;
    if (k - 1 < Tag_conformance)
        return k - 1;
    return k;
}

void put_vendor(std::vector<uint8_t>& out, const char* name, bool aeabi, Vendor& v)
{
    // Collected separately because both lengths in front of the attributes depend on their size.
    // If nothing is left to say, the vendor gets no header either.
    std::vector<uint8_t> attrs;
    for (uint32_t k = 4; k < NUM_KNOWN; k++) {
        const uint32_t tag = written_tag(k);
        put_attr(attrs, aeabi, tag, v.known[tag]);
    }
    for (auto& [tag, a] : v.other)
        put_attr(attrs, aeabi, tag, a);
    if (attrs.empty())
        return;
    const size_t namelen = strlen(name) + 1;
    uint8_t word[4];
    // Counts this length field, the name with its NUL, five bytes for Tag_File and its size, and
    // the attributes. "aeabi" with two attribute bytes gives 4 + 6 + 5 + 2 = 17, and the inner
    // size below is 7. parse expects the same counting.
    write32le(word, uint32_t(4 + namelen + 5 + attrs.size()));
    out.insert(out.end(), word, word + 4);
    out.insert(out.end(), name, name + namelen);
    out.push_back(Tag_File);
    write32le(word, uint32_t(5 + attrs.size()));
    out.insert(out.end(), word, word + 4);
    out.insert(out.end(), attrs.begin(), attrs.end());
}

} // namespace

std::vector<uint8_t> arm_merge_attributes(const std::vector<ArmAttrInput>& inputs)
{
    Merger m;
    for (const ArmAttrInput& in : inputs) {
        // May go away after each round: what the Merger keeps are pointers into the input data,
        // not into this object. The input data itself must last until put_vendor has copied the
        // strings.
        Attrs a;
        parse(in, a);
        m.name = in.name;
        if (!m.have_out)
            m.first(a);
        else
            m.merge(a);
    }
    std::vector<uint8_t> out;
    if (!m.have_out)
        return out;
    out.push_back('A');
    put_vendor(out, "aeabi", true, m.out.aeabi);
    put_vendor(out, "gnu", false, m.out.gnu);
    // Only the version byte was written, so neither vendor had anything to say, and the result is
    // empty as it is for no inputs.
    if (out.size() == 1)
        out.clear();
    return out;
}
