// Wildcard matching of file and section names against script patterns:
// `*` matches any run of characters, `?` exactly one, `[...]` one of a
// class (`[a-z]`, `[!x]` or `[^x]` for all but), everything else itself
// regardless of case.
#include "internal.h"

static inline int lower(const char* p)
{
    int c = static_cast<unsigned char>(*p);
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

static inline int lowerc(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// A class at p (just behind its `[`) against the character c: the position
// behind its `]` when c is in it, null when not. A `[` without its `]` is
// the character `[` itself: *p is then left alone and `[` compared.
static const char* class_match(const char* p, int c, bool* is_class)
{
    const char* q = p;
    bool negate = *q == '!' || *q == '^';
    if (negate)
        q++;
    const char* first = q;
    while (*q && (*q != ']' || q == first))
        q++;
    if (!*q) {
        *is_class = false;
        return nullptr;
    }
    *is_class = true;
    bool in = false;
    c = lowerc(c);
    for (const char* r = first; r < q; r++) {
        int lo = lowerc(static_cast<unsigned char>(*r)), hi = lo;
        if (r + 2 < q && r[1] == '-') {
            hi = lowerc(static_cast<unsigned char>(r[2]));
            r += 2;
        }
        if (c >= lo && c <= hi)
            in = true;
    }
    return in != negate ? q + 1 : nullptr;
}

int portable_pattern_match(const char* pattern, const char* name)
{
    if (!pattern)
        return 1;
    if (!name)
        name = "";
    const char* p = pattern;
    const char* n = name;
    const char* star_p = nullptr; // pattern behind the most recent `*`
    const char* star_n = nullptr; // where that `*` stopped absorbing
    while (*n) {
        if (*p == '*') {
            while (*p == '*')
                p++;
            star_p = p;
            star_n = n;
            continue;
        }
        if (*p == '[') {
            bool is_class;
            const char* behind = class_match(p + 1, static_cast<unsigned char>(*n), &is_class);
            if (is_class && behind) {
                p = behind;
                n++;
                continue;
            }
            if (!is_class && lower(n) == '[') {
                p++;
                n++;
                continue;
            }
        } else if (*p && (*p == '?' || lower(p) == lower(n))) {
            p++;
            n++;
            continue;
        }
        if (!star_p)
            return 1;
        // Let the star take one more character and try again behind it.
        p = star_p;
        n = ++star_n;
    }
    while (*p == '*')
        p++;
    return *p ? 1 : 0;
}

int pattern_match(const char* pattern, const char* name) { return portable_pattern_match(pattern, name) == 0; }

int patternlist_match(char** patterns, const char* name)
{
    if (!patterns)
        return 0;
    for (; *patterns; patterns++)
        if (pattern_match(*patterns, name))
            return 1;
    return 0;
}

static bool any_match(char** patterns, const char* name) { return patternlist_match(patterns, name) != 0; }

// What the model records of a section, as INPUT_SECTION_FLAGS names it.
static uint8_t section_flag_bits(const Section* sec)
{
    return ((sec->protection & SP_WRITE) ? ISF_WRITE : 0) | ((sec->flags & SF_ALLOC) ? ISF_ALLOC : 0) |
           ((sec->protection & SP_EXEC) ? ISF_EXEC : 0) | ((sec->flags & SF_TLS) ? ISF_TLS : 0) |
           (sec->merge ? ISF_MERGE : 0) | ((sec->merge & SECMERGE_STRINGS) ? ISF_STRINGS : 0) |
           (sec->link_order ? ISF_LINK_ORDER : 0);
}

int desc_match(const InputDesc* d, const char* filename, const Section* sec)
{
    if (any_match(d->file_exclude, filename))
        return -1;
    if (d->flags_with | d->flags_without) {
        uint8_t f = section_flag_bits(sec);
        if ((f & d->flags_with) != d->flags_with || (f & d->flags_without))
            return -1;
    }
    for (int i = 0; i < d->nsecs; i++)
        if (pattern_match(d->secs[i].pattern, sec->name) && !any_match(d->secs[i].exclude, filename))
            return i;
    return -1;
}
