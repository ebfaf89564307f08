// Shared by the raw image, hex and segment writers: the output files they
// create themselves, whose names are made from section or segment names.
// Those names come from input files and scripts, so they are cleaned before
// they become part of a path: a name never leads into another directory.
#pragma once

#include "../base/model.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace rawout {

// Makes a section or segment name fit to be the last part of a file name:
// path separators become '_'. Returns false for names that are refused: empty
// ones and those that consist of dots only ("." and ".." would name a
// directory).
inline bool clean_name_part(const char* name, std::string& out)
{
    out.clear();
    bool only_dots = true;
    for (const char* p = name ? name : ""; *p; p++) {
        char c = *p;
        // ':' separates a volume or drive from the path on some hosts.
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
        if (c != '.')
            only_dots = false;
        out += c;
    }
    return !out.empty() && !only_dots;
}

// "<base>.<part>" (or "<part>" alone for a null base) with the cleaned part;
// false after reporting error 133 when the part is refused.
inline bool make_file_name(const char* base, const char* part, std::string& path)
{
    std::string clean;
    bool ok = clean_name_part(part, clean);
    path = base ? std::string(base) + "." + clean : clean;
    if (!ok)
        error(133, path.c_str());
    return ok;
}

// Writes n zero bytes; n may exceed what a long holds on some hosts.
inline void write_zeros(FILE* f, uint64_t n)
{
    constexpr uint64_t piece = 1u << 30;
    for (; n > piece; n -= piece)
        fwritegap(f, static_cast<long>(piece));
    fwritegap(f, static_cast<long>(n));
}

// The files one writer creates. Each name can be created once per link, so
// two sections that would get the same file name never overwrite each other
// silently. Like every output they take their names only when the link has
// succeeded.
class FileSet {
public:
    // Opens `path` for binary writing; null after reporting error 133 (a name
    // this writer already used) or error 29 (cannot be created).
    FILE* create(const std::string& path)
    {
        if (!names.insert(path).second) {
            error(133, path.c_str());
            return nullptr;
        }
        FILE* f = create_output(path.c_str());
        if (!f) {
            error(29, path.c_str());
            return nullptr;
        }
        return f;
    }

    // Completes a file of this set; a failure to flush it is a write error.
    static void close(FILE* f, const std::string& path)
    {
        if (!finish_output(f))
            fatal(31, path.c_str());
    }

private:
    std::set<std::string> names;
};

} // namespace rawout
