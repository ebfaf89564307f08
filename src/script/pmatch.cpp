// Wildcard matching of file and section names against script patterns:
// `*` matches any run of characters, `?` exactly one, everything else
// itself regardless of case.
#include "internal.h"

static inline int lower(const char* p)
{
    int c = static_cast<unsigned char>(*p);
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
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
        if (*p && (*p == '?' || lower(p) == lower(n))) {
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
